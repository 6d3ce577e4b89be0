#pragma once

// The SIMD layer shared by the pixel passes.
//
// Every pass has a plain form that is always built and is the reference. On x86-64, and on
// 32-bit x86 built with -msse2, a pass also has an SSE2 form (always available there), an AVX2
// form and, where it pays, an AVX-512 form, each compiled per function with VOBX_TARGET_AVX2 or
// VOBX_TARGET_AVX512 so the rest of the library needs no -mavx2. The form a call uses is chosen
// once, by a run-time CPU check, and kept.
//
// A SIMD row body handles the longest run of whole vectors from the start of a row and
// returns how many pixels it did; the plain template finishes the row. In-place passes
// must never re-run a pixel to cover a tail.

#include <span>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#define VOBX_SIMD_X86 1
#define VOBX_TARGET_AVX2 __attribute__((target("avx2")))
// F, BW and VL for 16-bit lanes and masked stores at every width, VBMI for byte permutes.
#define VOBX_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define VOBX_SIMD_X86 0
#endif

// Around AVX-512 code: GCC 12's intrinsics without a mask pass a self-initialised "undefined"
// vector as the masked-off source, which its own uninitialised-value warnings report once
// inlined. Clang has neither the warning nor the need.
#if defined(__GNUC__) && !defined(__clang__)
#define VOBX_AVX512_WARNINGS_BEGIN                                                       \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VOBX_AVX512_WARNINGS_END _Pragma("GCC diagnostic pop")
#else
#define VOBX_AVX512_WARNINGS_BEGIN
#define VOBX_AVX512_WARNINGS_END
#endif

namespace vobx::detail::simd {

// Ordered: a CPU that runs a level runs every level below it, so a pass without a form of its
// own for a level takes the widest one it has below (isa >= Isa::kAvx2).
enum class Isa { kPlain, kSse2, kAvx2, kAvx512 };

// The widest form this CPU runs; computed on first use and kept.
Isa bestIsa();

// Every form this build holds and this CPU runs, plain first: what the tests compare.
std::span<const Isa> availableIsas();

const char* isaName(Isa isa);

}  // namespace vobx::detail::simd
