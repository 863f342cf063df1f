# Cross build for Linux on 64-bit Arm with Debian's GNU cross toolchain
# (g++-aarch64-linux-gnu). Programs are run with qemu-aarch64-static and
# QEMU_LD_PREFIX=/usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_kelvo_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_kelvo_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_kelvo_triple}-g++)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_kelvo_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(_kelvo_qemu qemu-aarch64-static)
if(_kelvo_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_kelvo_qemu} -L /usr/${_kelvo_triple})
endif()
