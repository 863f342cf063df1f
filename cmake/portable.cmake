# What makes the shipped executables portable, and what a cross build needs
# beyond them. Included by the top-level CMakeLists.txt after every target exists.

# kelvo and kelvo-json carry their C++ runtime, so that they need nothing but
# glibc on the machine they are copied to. The sanitizer and fuzz runtimes want
# the shared C++ runtime, so those builds keep it.
if(NOT KELVO_SANITIZE AND NOT KELVO_FUZZ)
  foreach(_kelvo_exe kelvo kelvo-json)
    if(TARGET ${_kelvo_exe})
      target_link_options(${_kelvo_exe} PRIVATE -static-libstdc++ -static-libgcc)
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
