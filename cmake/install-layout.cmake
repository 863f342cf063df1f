# What cmake --install lays out under the prefix (the release archives are this layout):
#
#   bin/kelvo, bin/kelvo-json        the executables (native/src, tools)
#   bin/kelvo-bundle                 the bundler (scripts/kelvo-bundle), which finds its
#   share/kelvo/python/kelvo_bundle/   modules (scripts/kelvo_bundle) there
#   share/kelvo/<target>/kelvo       the launcher that kelvo-bundle puts into a bundle for
#                                    <target>, linux-x86_64 or linux-aarch64
#
# The build installs its own kelvo there for its own target. KELVO_OTHER_LAUNCHER names a
# kelvo built for the other target (linux-aarch64 in an x86-64 build, linux-x86_64 in an
# aarch64 one), installed as share/kelvo/<other target>/kelvo byte for byte: --strip does
# not strip it, so give a stripped one (scripts/make-release does).

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KELVO_TARGET linux-x86_64)
  set(KELVO_OTHER_TARGET linux-aarch64)
  set(_kelvo_other_machine b700)   # EM_AARCH64, 183, little-endian
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(KELVO_TARGET linux-aarch64)
  set(KELVO_OTHER_TARGET linux-x86_64)
  set(_kelvo_other_machine 3e00)   # EM_X86_64, 62, little-endian
else()
  message(FATAL_ERROR "no Kelvo target for the processor ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(KELVO_OTHER_LAUNCHER "" CACHE FILEPATH
  "A stripped kelvo built for ${KELVO_OTHER_TARGET}, installed as share/kelvo/${KELVO_OTHER_TARGET}/kelvo")

install(TARGETS kelvo RUNTIME DESTINATION share/kelvo/${KELVO_TARGET})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/kelvo-bundle DESTINATION bin)
# kelvo-bundle --version reads it, as it reads VERSION of the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/VERSION DESTINATION share/kelvo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/kelvo_bundle DESTINATION share/kelvo/python
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
if(KELVO_OTHER_LAUNCHER)
  if(NOT EXISTS "${KELVO_OTHER_LAUNCHER}")
    message(FATAL_ERROR "KELVO_OTHER_LAUNCHER: ${KELVO_OTHER_LAUNCHER} not found")
  endif()
  file(READ "${KELVO_OTHER_LAUNCHER}" _kelvo_elf LIMIT 20 HEX)
  string(SUBSTRING "${_kelvo_elf}" 36 4 _kelvo_machine)
  if(NOT _kelvo_elf MATCHES "^7f454c46" OR NOT _kelvo_machine STREQUAL _kelvo_other_machine)
    message(FATAL_ERROR "KELVO_OTHER_LAUNCHER: ${KELVO_OTHER_LAUNCHER} is no kelvo for ${KELVO_OTHER_TARGET}")
  endif()
  install(PROGRAMS "${KELVO_OTHER_LAUNCHER}" DESTINATION share/kelvo/${KELVO_OTHER_TARGET}
    RENAME kelvo)
endif()
