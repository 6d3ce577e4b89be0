# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. Test programs run under
# qemu-user with the target's libraries from the cross sysroot, so ctest and gtest_discover_tests
# work as on a native build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VOBX_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VOBX_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VOBX_ARM64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VOBX_ARM64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VOBX_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOBX_QEMU} -L /usr/${VOBX_ARM64_TRIPLE})
