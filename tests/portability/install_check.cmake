# cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
# Installs the build, stripped, into PREFIX and checks that exactly kelvo and
# kelvo-json land in PREFIX/bin, stripped, and that kelvo-json still runs.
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
execute_process(COMMAND "${PREFIX}/bin/kelvo-json" "${PREFIX}/doc.json"
  RESULT_VARIABLE _status OUTPUT_VARIABLE _output)
if(NOT _status EQUAL 0 OR NOT _output STREQUAL "{\"a\":1,\"b\":[true]}\n")
  message(FATAL_ERROR "bin/kelvo-json gave status ${_status} and: ${_output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
