#pragma once

// The SIMD layer shared by the pixel passes.
//
// Every pass has a plain form that is always built and is the reference. On x86-64, and on
// 32-bit x86 built with -msse2, a pass also has an SSE2 form (always available there) and an
// AVX2 form, compiled per function with VOBX_TARGET_AVX2 so the rest of the library needs no
// -mavx2. The form a call uses is chosen once, by a run-time CPU check, and kept.
//
// A SIMD row body handles the longest run of whole vectors from the start of a row and
// returns how many pixels it did; the plain template finishes the row. In-place passes
// must never re-run a pixel to cover a tail.

#include <span>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#define VOBX_SIMD_X86 1
#define VOBX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VOBX_SIMD_X86 0
#endif

namespace vobx::detail::simd {

enum class Isa { kPlain, kSse2, kAvx2 };

// The widest form this CPU runs; computed on first use and kept.
Isa bestIsa();

// Every form this build holds and this CPU runs, plain first: what the tests compare.
std::span<const Isa> availableIsas();

const char* isaName(Isa isa);

}  // namespace vobx::detail::simd
