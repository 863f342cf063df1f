# sajson_bench: parse speed over the benchmark corpora (Google Benchmark from the system).
find_package(benchmark REQUIRED)
add_executable(sajson_bench ${CMAKE_CURRENT_LIST_DIR}/sajson_bench.cpp)
target_link_libraries(sajson_bench PRIVATE sajson benchmark::benchmark)
target_compile_definitions(sajson_bench PRIVATE KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_target_properties(sajson_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
