#include "conversion/detail/simd.h"

#include <array>
#include <cstddef>

namespace vobx::detail::simd {
namespace {

// Fixed storage: the first conversion runs the check, and conversions never allocate.
struct Available {
    std::array<Isa, 4> isas{};
    std::size_t count = 0;
};

Available detect() {
    Available a;
    a.isas[a.count++] = Isa::kPlain;
#if VOBX_SIMD_X86
    a.isas[a.count++] = Isa::kSse2;
    __builtin_cpu_init();
    // The AVX2 flag is only reported when the operating system also saves the wide
    // registers.
    if (__builtin_cpu_supports("avx2")) {
        a.isas[a.count++] = Isa::kAvx2;
        // The same holds for the mask and 512-bit registers. A CPU without VBMI (the first
        // AVX-512 generation) stays on AVX2 rather than adding a level of its own.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")) {
            a.isas[a.count++] = Isa::kAvx512;
        }
    }
#endif
    return a;
}

std::span<const Isa> available() {
    static const Available a = detect();
    return {a.isas.data(), a.count};
}

}  // namespace

Isa bestIsa() {
    static const Isa best = available().back();
    return best;
}

std::span<const Isa> availableIsas() {
    return available();
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::kPlain:
            return "plain";
        case Isa::kSse2:
            return "sse2";
        case Isa::kAvx2:
            return "avx2";
        case Isa::kAvx512:
            return "avx512";
    }
    return "unknown";
}

}  // namespace vobx::detail::simd
