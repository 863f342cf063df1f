# Stand-in JVM libraries for the end-to-end tests: one C source built in one
# variant per failure path, written to <build>/standins/libstandin_<variant>.so.
# Needs only a C compiler and the JNI include directories, so that a cross build
# can include this file to build the same variants for its target.

set(KELVO_STANDIN_DIR "${PROJECT_BINARY_DIR}/standins")
set(KELVO_STANDIN_VARIANTS defaults_refused no_default_args no_create_vm create_fails)

add_custom_target(kelvo_standins)
foreach(_variant IN LISTS KELVO_STANDIN_VARIANTS)
  string(TOUPPER "${_variant}" _define)
  add_library(standin_${_variant} SHARED "${CMAKE_CURRENT_LIST_DIR}/standin_jvm.c")
  target_compile_definitions(standin_${_variant} PRIVATE STANDIN_${_define})
  target_include_directories(standin_${_variant} PRIVATE
    "${KELVO_JNI_INCLUDE_DIR}" "${KELVO_JNI_MD_INCLUDE_DIR}")
  set_target_properties(standin_${_variant} PROPERTIES
    C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${KELVO_STANDIN_DIR}")
  add_dependencies(kelvo_standins standin_${_variant})
endforeach()
