# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# programs built run here under qemu-user, which ctest uses as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(KELPIX_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${KELPIX_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's libraries are found through its own dynamic loader rather than
# qemu's -L: with -L every absolute path that also exists under the target
# root is taken from there, so "/" itself would list /usr/aarch64-linux-gnu
# and the program's own file lookups from the root (C:\) would go astray.
find_program(KELPIX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${KELPIX_QEMU_AARCH64} ${KELPIX_TARGET_ROOT}/lib/ld-linux-aarch64.so.1
    --library-path ${KELPIX_TARGET_ROOT}/lib)
