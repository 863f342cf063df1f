# The JDK of the build: its jni.h and jni_md.h are compiled against (nothing of it is
# linked), and its javac, jar and JVM serve the tests. Included by the top-level
# CMakeLists.txt.
#
# KELVO_JDK_HOME names it. Without it, CMake's FindJNI looks for one: in JAVA_HOME when
# that is set, else in the JDK of the javac on PATH, else in its own list of places. The
# JDK found is cached as KELVO_JDK_HOME. A cross build takes a JDK of the build machine:
# the JNI headers of Linux are the same for every processor.
#
# Sets KELVO_JDK_HOME, KELVO_JNI_INCLUDE_DIR (jni.h) and KELVO_JNI_MD_INCLUDE_DIR (jni_md.h).

set(_kelvo_jdk_doc "JDK whose jni.h the build uses and whose javac and JVM the tests use")
set(KELVO_JDK_HOME "" CACHE PATH "${_kelvo_jdk_doc} (default: the one FindJNI finds)")

if(NOT KELVO_JDK_HOME)
  if(DEFINED ENV{JAVA_HOME})
    set(_kelvo_jdk_search "JAVA_HOME ($ENV{JAVA_HOME})")
  else()
    find_program(KELVO_JAVAC javac NO_DEFAULT_PATH PATHS ENV PATH
      DOC "javac whose JDK FindJNI searches when JAVA_HOME is not set")
    if(KELVO_JAVAC)
      # /usr/bin/javac is a chain of links to <JDK>/bin/javac.
      file(REAL_PATH "${KELVO_JAVAC}" _kelvo_javac)
      get_filename_component(_kelvo_javac_jdk "${_kelvo_javac}" DIRECTORY)
      get_filename_component(JAVA_HOME "${_kelvo_javac_jdk}" DIRECTORY)
      set(_kelvo_jdk_search "the JDK of javac on PATH (${JAVA_HOME})")
    else()
      set(_kelvo_jdk_search "its own places (JAVA_HOME is not set, no javac on PATH)")
    endif()
  endif()
  # The headers are searched on the build machine in a cross build too.
  set(_kelvo_include_mode ${CMAKE_FIND_ROOT_PATH_MODE_INCLUDE})
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE NEVER)
  find_package(JNI QUIET)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ${_kelvo_include_mode})
  if(NOT JAVA_INCLUDE_PATH OR NOT JAVA_INCLUDE_PATH2)
    message(FATAL_ERROR "no JDK found (FindJNI looked in ${_kelvo_jdk_search}): "
      "install openjdk-17-jdk-headless, or name a JDK with -DKELVO_JDK_HOME=DIR")
  endif()
  get_filename_component(_kelvo_jdk "${JAVA_INCLUDE_PATH}" DIRECTORY)
  set(KELVO_JDK_HOME "${_kelvo_jdk}" CACHE PATH "${_kelvo_jdk_doc}" FORCE)
  unset(JAVA_HOME)
endif()

set(KELVO_JNI_INCLUDE_DIR "${KELVO_JDK_HOME}/include")
set(KELVO_JNI_MD_INCLUDE_DIR "${KELVO_JDK_HOME}/include/linux")
if(NOT EXISTS "${KELVO_JNI_INCLUDE_DIR}/jni.h" OR NOT EXISTS "${KELVO_JNI_MD_INCLUDE_DIR}/jni_md.h")
  message(FATAL_ERROR "KELVO_JDK_HOME (${KELVO_JDK_HOME}) is no JDK: "
    "it has no include/jni.h and include/linux/jni_md.h")
endif()
message(STATUS "JDK: ${KELVO_JDK_HOME}")
