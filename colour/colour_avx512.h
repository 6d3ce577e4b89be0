#pragma once

// AVX-512 pieces of the colour matrix arithmetic, shared by the colour pass and the kernels
// whose writers apply the matrix. Pixels enter as two 32-bit lanes each, as pairs of 16-bit
// values times 16: (blue, green) and (red, fourth) in the 24-bit layout, so one pairwise
// multiply-add per lane pair and row of the matrix forms the exact 32-bit sum, whose upper
// 16 bits, as a signed word, are the floor of the plain sum over 4096.

#include "conversion/detail/simd.h"

#if VOBX_SIMD_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

VOBX_AVX512_WARNINGS_BEGIN

namespace vobx::colour::avx512 {

struct Avx512Matrix {
    __m512i first[3];
    __m512i second[3];
};

// The coefficient pairs of output rows blue, green and red, a[r] for the first lane of a
// pixel and b[r] for the second, the first coefficient in the low half of each.
VOBX_TARGET_AVX512 inline Avx512Matrix avx512Matrix(const std::int32_t (&a)[3],
                                                    const std::int32_t (&b)[3]) {
    Avx512Matrix m;
    for (int r = 0; r < 3; ++r) {
        m.first[r] = _mm512_set1_epi32(a[r]);
        m.second[r] = _mm512_set1_epi32(b[r]);
    }
    return m;
}

// The matrix k for pixels held as (b, g) and (r, fourth) lanes; without a fourth lane (the
// 24-bit layout) column 3 takes no part.
VOBX_TARGET_AVX512 inline Avx512Matrix bgrMatrix(const std::int16_t* k, bool fourthLane) {
    const auto pair = [](std::int16_t low, std::int16_t high) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
    };
    Avx512Matrix m;
    for (int r = 0; r < 3; ++r) {
        m.first[r] = _mm512_set1_epi32(pair(k[4 * r], k[4 * r + 1]));
        m.second[r] = _mm512_set1_epi32(pair(k[4 * r + 2], fourthLane ? k[4 * r + 3] : 0));
    }
    return m;
}

VOBX_TARGET_AVX512 inline __m512i sum(const Avx512Matrix& m, int r, __m512i a, __m512i b) {
    return _mm512_add_epi32(_mm512_madd_epi16(a, m.first[r]), _mm512_madd_epi16(b, m.second[r]));
}

// A permute control for the whole vector from the rule that gives, for each destination
// byte, the source byte it takes (indices from 64 name the second source of a two-source
// permute).
using Control = std::array<std::int8_t, 64>;

template <typename Rule>
constexpr Control control(Rule rule) {
    Control c{};
    for (int e = 0; e < 64; ++e) {
        c[static_cast<std::size_t>(e)] = static_cast<std::int8_t>(rule(e));
    }
    return c;
}

VOBX_TARGET_AVX512 inline __m512i load(const Control& c) {
    return _mm512_loadu_si512(c.data());
}

// The low words of each 32-bit lane, and a byte shuffle control that moves the high word of
// each lane to its low word.
inline constexpr __mmask64 kLowWordBytes = 0x3333333333333333;
inline constexpr Control kHighWordDown = control([](int e) { return e % 16 + 2; });

// Pixels as their two word-pair lanes, each value times 16, to saturated bytes, per 128-bit
// quarter b0 g0 b1 g1 b2 g2 b3 g3 and then, with kFourthGreen, r0 g0 r1 g1 r2 g2 r3 g3, else
// r0 as the second of two bytes, r1 the fourth and so on. The upper 16 bits of each sum are
// the floored result; the shuffles put those of blue (and red) into the low words of green's
// lanes, whose high words are already green's; the unsigned pack of words clamps each to a
// byte.
template <bool kFourthGreen>
VOBX_TARGET_AVX512 inline __m512i packBytes(const Avx512Matrix& m, __m512i first, __m512i second) {
    const __m512i down = load(kHighWordDown);
    const __m512i b = sum(m, 0, first, second);
    const __m512i g = sum(m, 1, first, second);
    const __m512i r = sum(m, 2, first, second);
    const __m512i bg = _mm512_mask_shuffle_epi8(g, kLowWordBytes, b, down);
    return _mm512_packus_epi16(
        bg, kFourthGreen ? _mm512_mask_shuffle_epi8(g, kLowWordBytes, r, down) : r);
}

// From the bytes of packBytes<false>, where pixel 4j + k has b, g and r at bytes 16j + 2k,
// 16j + 2k + 1 and 16j + 8 + 2k + 1, to b g r triples in the first 48 bytes.
inline constexpr Control kPacked24 = control([](int e) {
    const int i = e / 3 % 16;
    const int c = e % 3;
    return 16 * (i / 4) + 2 * (i % 4) + (c == 2 ? 9 : c);
});

// Sixteen 24-bit pixels given as (b, 0, g, 0) and (r, 0, 0, 0) byte lanes through the matrix
// (pairs (b, g) and (r, 0)) to their 48 bytes, at the start of the result; packed is
// load(kPacked24).
VOBX_TARGET_AVX512 inline __m512i bgr24Through(const Avx512Matrix& m, __m512i packed, __m512i bg,
                                               __m512i r) {
    return _mm512_permutexvar_epi8(
        packed, packBytes<false>(m, _mm512_slli_epi16(bg, 4), _mm512_slli_epi16(r, 4)));
}

// From the bytes of packBytes<true> to b g r g per pixel within each 128-bit quarter (a
// byte shuffle control).
inline constexpr Control kPacked32 = control([](int e) {
    const int k = e % 16 / 4;
    return 2 * k + (e % 4 >= 2 ? 8 : 0) + e % 2;
});

// Byte 4i + 3 of each pixel to byte 4i + 2 (a byte shuffle control for the third bytes).
inline constexpr Control kFourthToThird = control([](int e) { return e % 16 + 1; });

// Sixteen 32-bit pixels given as (b, 0, g, 0) and (r, 0, fourth, 0) byte lanes through the
// matrix (pairs (b, g) and (r, fourth)) to their 64 bytes, the fourth byte of each the
// green result; packed is load(kPacked32).
VOBX_TARGET_AVX512 inline __m512i bgr32Through(const Avx512Matrix& m, __m512i packed, __m512i bg,
                                               __m512i rx) {
    return _mm512_shuffle_epi8(
        packBytes<true>(m, _mm512_slli_epi16(bg, 4), _mm512_slli_epi16(rx, 4)), packed);
}

// The first 48 bytes of v at p, in plain stores.
VOBX_TARGET_AVX512 inline void store48(std::uint8_t* p, __m512i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(v, 2));
}

}  // namespace vobx::colour::avx512

VOBX_AVX512_WARNINGS_END

#endif
