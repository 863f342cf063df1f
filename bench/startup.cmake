# The start-up benchmark: a stand-in JVM library that reports when the launcher calls
# JNI_CreateJavaVM, and the driver that spawns launchers and collects the times.
add_library(startup_probe_jvm MODULE ${CMAKE_CURRENT_LIST_DIR}/startup_probe_jvm.c)
target_include_directories(startup_probe_jvm PRIVATE ${KELVO_JNI_INCLUDE_DIR} ${KELVO_JNI_MD_INCLUDE_DIR})
set_target_properties(startup_probe_jvm PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)

add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.c)
set_target_properties(startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)

add_executable(startup_floor ${CMAKE_CURRENT_LIST_DIR}/startup_floor.c)
set_target_properties(startup_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
