# What makes the shipped executables portable, and what a cross build needs
# beyond them. Included by the top-level CMakeLists.txt after every target exists.

# kelvo and kelvo-json carry their C++ runtime, so that they need nothing but
# glibc on the machine they are copied to. The sanitizer and fuzz runtimes want
# the shared C++ runtime, so those builds keep it.
# That runtime, built against a newer glibc, calls two functions that glibc has
# only since 2.35 and 2.36; native/portable defines them in the executables.
# portability_runtime_probe is linked the same way, for the tests (also under the
# emulator) to show that exceptions and std::random_device work through them.
if(NOT KELVO_SANITIZE AND NOT KELVO_FUZZ)
  add_executable(portability_runtime_probe "${PROJECT_SOURCE_DIR}/tests/portability/runtime_probe.cpp")
  set_target_properties(portability_runtime_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/portability)
  foreach(_kelvo_exe kelvo kelvo-json portability_runtime_probe)
    if(TARGET ${_kelvo_exe})
      # Unused parts of the C++ runtime are dropped: that halves the executables.
      target_link_options(${_kelvo_exe} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
      target_sources(${_kelvo_exe} PRIVATE "${PROJECT_SOURCE_DIR}/native/portable/glibc_compat.c")
      target_link_libraries(${_kelvo_exe} PRIVATE ${CMAKE_DL_LIBS})
    endif()
  endforeach()
endif()

# A cross build runs no tests of its own, but the end-to-end tests run on the
# host against the cross-built launcher need the stand-in JVM libraries built for
# the target. A build with tests gets them from tests/e2e already.
option(KELVO_STANDINS "Build the stand-in JVM libraries without the tests" ${CMAKE_CROSSCOMPILING})
set(_kelvo_standins "${PROJECT_SOURCE_DIR}/tests/e2e/standins.cmake")
if(KELVO_STANDINS AND NOT KELVO_TESTS AND EXISTS "${_kelvo_standins}")
  include("${_kelvo_standins}")
endif()
