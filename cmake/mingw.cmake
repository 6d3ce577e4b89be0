# What both MinGW-w64 cross builds share; the toolchain files set VOBX_MINGW_TRIPLE and the
# processor first. The posix thread variant is the one whose standard library has std::thread
# and std::mutex. Test programs run through Wine, so ctest and gtest_discover_tests work as on a
# native build.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VOBX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOBX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VOBX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOBX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything statically linked: the module and the test programs import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(VOBX_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOBX_WINE})
