# cmake -DBUILD_DIR=... -DPREFIX=... -DTARGET=... [-DOTHER_TARGET=...] [-DREADELF=...]
#       [-DEMULATOR=...] [-DKEEP=ON] -P install_check.cmake
# Installs the build, stripped, into PREFIX and checks that exactly kelvo and
# kelvo-json land in PREFIX/bin, stripped, with kelvo-bundle beside them and its modules
# (scripts/kelvo_bundle/*.py) in PREFIX/share/kelvo/python/kelvo_bundle, and the
# launcher for TARGET (the build's own) and for OTHER_TARGET (when the build names
# one in KELVO_OTHER_LAUNCHER) in PREFIX/share/kelvo/<target>/kelvo; that kelvo-json
# still runs (under EMULATOR, for a cross build) and kelvo-bundle answers --help and
# --version.
# PREFIX is removed afterwards unless KEEP is set (scripts/make-release packs it).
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
if(NOT TARGET)
  message(FATAL_ERROR "install_check.cmake needs -DTARGET=linux-x86_64 or linux-aarch64")
endif()
set(_launchers "share/kelvo/${TARGET}/kelvo")
if(OTHER_TARGET)
  list(APPEND _launchers "share/kelvo/${OTHER_TARGET}/kelvo")
endif()
file(GLOB _modules RELATIVE "${CMAKE_CURRENT_LIST_DIR}/../../scripts"
  "${CMAKE_CURRENT_LIST_DIR}/../../scripts/kelvo_bundle/*.py")
list(TRANSFORM _modules PREPEND share/kelvo/python/)
set(_expected bin/kelvo bin/kelvo-bundle bin/kelvo-json share/kelvo/VERSION ${_launchers} ${_modules})
list(SORT _expected)
if(NOT _files STREQUAL _expected)
  message(FATAL_ERROR "installed files: ${_files}, expected ${_expected}")
endif()
# The other target's launcher is installed as given; make-release gives a stripped one.
foreach(_exe bin/kelvo bin/kelvo-json ${_launchers})
  execute_process(COMMAND "${READELF}" -S "${PREFIX}/${_exe}" OUTPUT_VARIABLE _sections)
  if(_sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${_exe} is not stripped")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/kelvo-bundle" --help
  RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _status EQUAL 0 OR NOT _output MATCHES "^usage: kelvo-bundle ")
  message(FATAL_ERROR "bin/kelvo-bundle --help gave status ${_status} and: ${_output}")
endif()
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../VERSION" _version LIMIT_COUNT 1)
execute_process(COMMAND "${PREFIX}/bin/kelvo-bundle" --version
  RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _status EQUAL 0 OR NOT _output STREQUAL "kelvo-bundle ${_version}\n")
  message(FATAL_ERROR "bin/kelvo-bundle --version gave status ${_status} and: ${_output}")
endif()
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
