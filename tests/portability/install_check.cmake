# cmake -DBUILD_DIR=... -DPREFIX=... [-DREADELF=...] [-DEMULATOR=...] [-DKEEP=ON] -P install_check.cmake
# Installs the build, stripped, into PREFIX and checks that exactly kelvo and
# kelvo-json land in PREFIX/bin, stripped, and that kelvo-json still runs (under
# EMULATOR, for a cross build). PREFIX is removed afterwards unless KEEP is set
# (scripts/make-release packs it).
if(NOT READELF)
  set(READELF readelf)
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
  RESULT_VARIABLE _status OUTPUT_QUIET)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${_status}")
endif()
file(GLOB_RECURSE _files RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT _files)
if(NOT _files STREQUAL "bin/kelvo;bin/kelvo-json")
  message(FATAL_ERROR "installed files: ${_files}")
endif()
foreach(_exe kelvo kelvo-json)
  execute_process(COMMAND "${READELF}" -S "${PREFIX}/bin/${_exe}" OUTPUT_VARIABLE _sections)
  if(_sections MATCHES "\\.symtab")
    message(FATAL_ERROR "bin/${_exe} is not stripped")
  endif()
endforeach()
# Stripped, they still run.
file(WRITE "${PREFIX}/doc.json" "{\"b\": [true], \"a\": 1}")
separate_arguments(_emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${_emulator} "${PREFIX}/bin/kelvo-json" "${PREFIX}/doc.json"
  RESULT_VARIABLE _status OUTPUT_VARIABLE _output)
file(REMOVE "${PREFIX}/doc.json")
if(NOT _status EQUAL 0 OR NOT _output STREQUAL "{\"a\":1,\"b\":[true]}\n")
  message(FATAL_ERROR "bin/kelvo-json gave status ${_status} and: ${_output}")
endif()
if(NOT KEEP)
  file(REMOVE_RECURSE "${PREFIX}")
endif()
