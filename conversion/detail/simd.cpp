#include "conversion/detail/simd.h"

#include <vector>

namespace vobx::detail::simd {
namespace {

std::vector<Isa> detect() {
    std::vector<Isa> isas{Isa::kPlain};
#if VOBX_SIMD_X86
    isas.push_back(Isa::kSse2);
    __builtin_cpu_init();
    // The AVX2 flag is only reported when the operating system also saves the wide
    // registers.
    if (__builtin_cpu_supports("avx2")) {
        isas.push_back(Isa::kAvx2);
    }
#endif
    return isas;
}

const std::vector<Isa>& available() {
    static const std::vector<Isa> isas = detect();
    return isas;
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
    }
    return "unknown";
}

}  // namespace vobx::detail::simd
