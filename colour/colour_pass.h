#pragma once

// The colour matrix pass behind ApplyColorMatrix24/32/48, with the form chosen by the
// caller: the tests compare every form with the plain one, the benchmarks time each.

#include <cstddef>
#include <cstdint>

#include "conversion/detail/simd.h"

namespace vobx::colour {

enum class Layout { k24, k32, k48 };

// Output channel c of an 8-bit pixel through the matrix: the floor of the 4.12 sum,
// saturated to a byte. The fourth lane is the pixel's fourth byte in the 32-bit layout and
// 0 in the 24-bit one.
inline std::uint8_t matrixChannel8(const std::int16_t* k, int c, int b, int g, int r, int fourth) {
    const std::int16_t* kr = k + 4 * c;
    const std::int32_t v = (b * kr[0] + g * kr[1] + r * kr[2] + fourth * kr[3]) >> 12;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void applyColorMatrix(Layout layout, detail::simd::Isa isa, const std::int16_t* matrix,
                      std::uint8_t* buffer, int width, int height, std::size_t stride);

// SIMD row bodies: each transforms a run of whole steps from the start of a row (the
// longest run whose loads stay inside the row) and returns how many pixels it did.
#if VOBX_SIMD_X86
int colourRow24Sse2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow32Sse2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow48Sse2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow24Avx2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow32Avx2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow48Avx2(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow24Avx512(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow32Avx512(const std::int16_t* matrix, std::uint8_t* row, int width);
int colourRow48Avx512(const std::int16_t* matrix, std::uint8_t* row, int width);
#endif

}  // namespace vobx::colour
