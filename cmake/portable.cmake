# What makes the shipped executables portable. Included by the top-level
# CMakeLists.txt before the directories that define executables.

# kelvo_portable_executable(target)
# Links an executable so that it needs nothing but glibc (2.34 or older) on the
# machine it is copied to: it carries its C++ runtime, of which the unused parts
# are dropped (that halves the executables). That runtime, built against a newer
# glibc, calls two functions that glibc has only since 2.35 and 2.36;
# native/portable defines them in the executable. The sanitizer and fuzz runtimes
# want the shared C++ runtime, so those builds link it as usual.
function(kelvo_portable_executable target)
  if(KELVO_SANITIZE OR KELVO_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/native/portable/glibc_compat.c")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
