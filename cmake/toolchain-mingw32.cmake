# Cross build for 32-bit Windows with Debian's MinGW-w64, for 32-bit host applications.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VOBX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# 32-bit x86 code uses the x87 unit by default, whose 80-bit intermediates change the composed
# colour matrix in its last 4.12 unit. SSE2 arithmetic (with the library's own no-contraction
# flag) gives the bytes of every other build; SSE2 is then also a baseline the SIMD forms can
# rely on.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
