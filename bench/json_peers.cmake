# json_peers: Kelvo's JSON parser next to the parsers it is measured against, and
# json_peers_heap, the same program with a counting allocator for the memory figures
# (apart, so that the timed parses run on the plain allocator). The peers come from
# the system's packages; a missing one is left out of both programs.
find_path(KELVO_RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
find_package(simdjson QUIET)
find_package(nlohmann_json QUIET)

if(NOT KELVO_RAPIDJSON_INCLUDE_DIR)
  message(STATUS "json_peers: RapidJSON not found (rapidjson-dev), left out")
endif()
if(NOT simdjson_FOUND)
  message(STATUS "json_peers: simdjson not found (libsimdjson-dev), left out")
endif()
if(NOT nlohmann_json_FOUND)
  message(STATUS "json_peers: nlohmann/json not found (nlohmann-json3-dev), left out")
endif()

foreach(_target json_peers json_peers_heap)
  add_executable(${_target} ${CMAKE_CURRENT_LIST_DIR}/json_peers.cpp ${CMAKE_CURRENT_LIST_DIR}/json_peers_kelvo.cpp)
  target_link_libraries(${_target} PRIVATE sajson)
  set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  if(KELVO_RAPIDJSON_INCLUDE_DIR)
    target_include_directories(${_target} SYSTEM PRIVATE ${KELVO_RAPIDJSON_INCLUDE_DIR})
    target_compile_definitions(${_target} PRIVATE KELVO_BENCH_HAVE_RAPIDJSON=1)
  endif()
  if(simdjson_FOUND)
    target_link_libraries(${_target} PRIVATE simdjson::simdjson)
    target_compile_definitions(${_target} PRIVATE KELVO_BENCH_HAVE_SIMDJSON=1)
  endif()
  if(nlohmann_json_FOUND)
    target_link_libraries(${_target} PRIVATE nlohmann_json::nlohmann_json)
    target_compile_definitions(${_target} PRIVATE KELVO_BENCH_HAVE_NLOHMANN=1)
  endif()
endforeach()
target_compile_definitions(json_peers_heap PRIVATE KELVO_BENCH_COUNT_HEAP=1)
# Built when scripts/run-bench asks for it, so that an ordinary build compiles the
# peers' headers once.
set_target_properties(json_peers_heap PROPERTIES EXCLUDE_FROM_ALL ON)
