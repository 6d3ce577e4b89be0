#pragma once

// AVX2 pieces shared by the edge-sensing and block rows: 32 output pixels given as three
// registers of channel bytes (the low lane holds pixels 0 to 15, the high lane 16 to 31)
// stored as 24-bit or 32-bit pixels, in order or mirrored, and the placed samples of a
// buffer row gathered into bytes.

#include "conversion/detail/simd.h"

#if VOBX_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// For the writers and the matrix steps: larger than the inliner's limit, but a call per
// block of 32 pixels, with its registers passed through memory, costs more than they do.
#define VOBX_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace vobx::detail::avx2 {

VOBX_TARGET_AVX2 inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VOBX_TARGET_AVX2 inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VOBX_TARGET_AVX2 inline void store128(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

VOBX_TARGET_AVX2 inline void store256(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Byte shuffles that turn the 16 pixels of one lane into 48 bytes of blue-green-red
// triples: output register v takes byte m from the channel of byte 16v + m, from pixel
// (16v + m) / 3, counted from the right end of the lane when mirrored.
struct Interleave24 {
    alignas(32) std::uint8_t pick[3][3][32];  // [output register][channel][byte]
};

template <bool kMirror>
constexpr Interleave24 makeInterleave24() {
    Interleave24 t{};
    for (int v = 0; v < 3; ++v) {
        for (int c = 0; c < 3; ++c) {
            for (int m = 0; m < 32; ++m) {
                const int n = 16 * v + m % 16;
                const int pixel = kMirror ? 15 - n / 3 : n / 3;
                t.pick[v][c][m] = n % 3 == c ? static_cast<std::uint8_t>(pixel) : 0x80;
            }
        }
    }
    return t;
}

template <bool kMirror>
alignas(32) inline constexpr Interleave24 kInterleave24 = makeInterleave24<kMirror>();

VOBX_TARGET_AVX2 inline __m256i pickBytes(__m256i v, const std::uint8_t* control) {
    return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(control)));
}

// 32 pixels at dst as 24-bit triples; mirrored, pixel 31 comes first.
template <bool kMirror>
VOBX_INLINE_AVX2 void storeBgr24(std::uint8_t* dst, __m256i b, __m256i g, __m256i r) {
    constexpr const Interleave24& kPick = kInterleave24<kMirror>;
    std::uint8_t* low = dst + (kMirror ? 48 : 0);
    std::uint8_t* high = dst + (kMirror ? 0 : 48);
    for (int v = 0; v < 3; ++v) {
        const __m256i t = _mm256_or_si256(
            _mm256_or_si256(pickBytes(b, kPick.pick[v][0]), pickBytes(g, kPick.pick[v][1])),
            pickBytes(r, kPick.pick[v][2]));
        store128(low + 16 * v, _mm256_castsi256_si128(t));
        store128(high + 16 * v, _mm256_extracti128_si256(t, 1));
    }
}

// Pixels 8k to 8k + 7 of 32 at dst, from the right end when mirrored, the fourth bytes
// kept.
template <bool kMirror>
VOBX_INLINE_AVX2 void storeEight(std::uint8_t* dst, int k, __m256i pixels) {
    if constexpr (kMirror) {
        pixels = _mm256_permutevar8x32_epi32(pixels, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    std::uint8_t* p = dst + 32 * (kMirror ? 3 - k : k);
    const __m256i keepFourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    store256(p, _mm256_blendv_epi8(pixels, load256(p), keepFourth));
}

// 32 pixels at dst as 32-bit pixels whose fourth byte keeps what the buffer held.
template <bool kMirror>
VOBX_INLINE_AVX2 void storeBgr32(std::uint8_t* dst, __m256i b, __m256i g, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLow = _mm256_unpacklo_epi8(b, g);
    const __m256i bgHigh = _mm256_unpackhi_epi8(b, g);
    const __m256i rLow = _mm256_unpacklo_epi8(r, zero);
    const __m256i rHigh = _mm256_unpackhi_epi8(r, zero);
    // Quarter k holds pixels 4k to 4k + 3 in its low lane and 16 + 4k on in its high lane.
    const __m256i q0 = _mm256_unpacklo_epi16(bgLow, rLow);
    const __m256i q1 = _mm256_unpackhi_epi16(bgLow, rLow);
    const __m256i q2 = _mm256_unpacklo_epi16(bgHigh, rHigh);
    const __m256i q3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
    storeEight<kMirror>(dst, 0, _mm256_permute2x128_si256(q0, q1, 0x20));
    storeEight<kMirror>(dst, 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    storeEight<kMirror>(dst, 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    storeEight<kMirror>(dst, 3, _mm256_permute2x128_si256(q2, q3, 0x31));
}

template <int kBytes, bool kMirror>
VOBX_INLINE_AVX2 void storeBgr(std::uint8_t* dst, __m256i b, __m256i g, __m256i r) {
    if constexpr (kBytes == 3) {
        storeBgr24<kMirror>(dst, b, g, r);
    } else {
        storeBgr32<kMirror>(dst, b, g, r);
    }
}

// The colour matrix for 32 pixels held as channel bytes: output channel c is
// floor((b k[4c] + g k[4c + 1] + r k[4c + 2]) / 4096) saturated to a byte, exactly as the
// 24-bit colour pass computes it (column 3 has no lane there). The values enter times 16 as
// words, so the upper 16 bits of each 32-bit sum are the floored result.
struct ColourMatrix {
    __m256i bg[3];     // (k0, k1) of output channel c in every 32-bit lane
    __m256i rLow[3];   // (k2, 0): red of the word in the low half of a lane
    __m256i rHigh[3];  // (0, k2): red of the word in the high half
};

// Two coefficients in every 32-bit lane, the first in the low half.
VOBX_TARGET_AVX2 inline __m256i coefficientPair(std::int16_t low, std::int16_t high) {
    return _mm256_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16)));
}

VOBX_TARGET_AVX2 inline ColourMatrix colourMatrix(const std::int16_t* k) {
    ColourMatrix m;
    for (int c = 0; c < 3; ++c) {
        m.bg[c] = coefficientPair(k[4 * c], k[4 * c + 1]);
        m.rLow[c] = coefficientPair(k[4 * c + 2], 0);
        m.rHigh[c] = coefficientPair(0, k[4 * c + 2]);
    }
    return m;
}

// Output channel c of the pixels in the low and high words of each 32-bit lane, given as
// (b, g) pairs of their own and red in place (values times 16): the upper halves of the
// 32-bit sums as words, in the places of the pixels.
VOBX_INLINE_AVX2 __m256i matrixChannel(const ColourMatrix& m, int c, __m256i lowPixel,
                                       __m256i highPixel, __m256i r) {
    const __m256i low =
        _mm256_add_epi32(_mm256_madd_epi16(lowPixel, m.bg[c]), _mm256_madd_epi16(r, m.rLow[c]));
    const __m256i high =
        _mm256_add_epi32(_mm256_madd_epi16(highPixel, m.bg[c]), _mm256_madd_epi16(r, m.rHigh[c]));
    return _mm256_blend_epi16(_mm256_srli_epi32(low, 16), high, 0xAA);
}

// The pixels of one parity of 32 pixels of channel bytes through the matrix: their values
// times 16 as words (times16 picks the low or the high byte of each word); each 32-bit lane
// then holds two pixels, whose (b, g) pairs are taken apart into lanes of their own, while
// red multiplies in place with the coefficient on its half. The results are words in the
// places of the pixels.
VOBX_INLINE_AVX2 void matrixParity(const ColourMatrix& m, __m256i times16, __m256i b, __m256i g,
                                   __m256i r, __m256i& ob, __m256i& og, __m256i& orr) {
    const __m256i pb = _mm256_maddubs_epi16(b, times16);
    const __m256i pg = _mm256_maddubs_epi16(g, times16);
    const __m256i pr = _mm256_maddubs_epi16(r, times16);
    const __m256i lowPixel = _mm256_blend_epi16(pb, _mm256_slli_epi32(pg, 16), 0xAA);
    const __m256i highPixel = _mm256_blend_epi16(_mm256_srli_epi32(pb, 16), pg, 0xAA);
    ob = matrixChannel(m, 0, lowPixel, highPixel, pr);
    og = matrixChannel(m, 1, lowPixel, highPixel, pr);
    orr = matrixChannel(m, 2, lowPixel, highPixel, pr);
}

// 32 pixels of channel bytes through the matrix, in place.
VOBX_INLINE_AVX2 void applyMatrix(const ColourMatrix& m, __m256i& b, __m256i& g, __m256i& r) {
    __m256i eb, eg, er, ob, og, orr;
    matrixParity(m, _mm256_set1_epi16(0x0010), b, g, r, eb, eg, er);
    matrixParity(m, _mm256_set1_epi16(0x1000), b, g, r, ob, og, orr);
    // The unsigned pack saturates each lane to eight even pixels, then eight odd ones.
    const __m256i interleave =
        _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                         11, 4, 12, 5, 13, 6, 14, 7, 15);
    b = _mm256_shuffle_epi8(_mm256_packus_epi16(eb, ob), interleave);
    g = _mm256_shuffle_epi8(_mm256_packus_epi16(eg, og), interleave);
    r = _mm256_shuffle_epi8(_mm256_packus_epi16(er, orr), interleave);
}

// 32 pixels at dst as 24-bit triples through the matrix, as storeBgr24 and the colour pass
// after it leave them.
template <bool kMirror>
VOBX_INLINE_AVX2 void storeBgr24Matrix(std::uint8_t* dst, __m256i b, __m256i g, __m256i r,
                                       const ColourMatrix& m) {
    applyMatrix(m, b, g, r);
    storeBgr24<kMirror>(dst, b, g, r);
}

// The placed samples of a buffer row of kBytes pixels that alternate between holding
// channel kEvenChannel and kOddChannel: 16 pixels lie in kBytes loads, each shuffled to
// the bytes of its pixels.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedPicks {
    alignas(16) std::uint8_t pick[kBytes][16];
};

template <int kBytes, int kEvenChannel, int kOddChannel>
constexpr PlacedPicks<kBytes, kEvenChannel, kOddChannel> makePlacedPicks() {
    PlacedPicks<kBytes, kEvenChannel, kOddChannel> picks{};
    for (int i = 0; i < 16; ++i) {
        const int byte = kBytes * i + (i % 2 ? kOddChannel : kEvenChannel);
        for (int l = 0; l < kBytes; ++l) {
            picks.pick[l][i] = byte / 16 == l ? static_cast<std::uint8_t>(byte % 16) : 0x80;
        }
    }
    return picks;
}

template <int kBytes, int kEvenChannel, int kOddChannel>
alignas(16) inline constexpr PlacedPicks<kBytes, kEvenChannel, kOddChannel> kPlacedPicks =
    makePlacedPicks<kBytes, kEvenChannel, kOddChannel>();

// Placed samples of the 16 pixels from pixel x; x, x + 2 and so on hold kEvenChannel.
template <int kBytes, int kEvenChannel, int kOddChannel>
VOBX_TARGET_AVX2 inline __m128i placed16(const std::uint8_t* row, int x) {
    constexpr const auto& kPicks = kPlacedPicks<kBytes, kEvenChannel, kOddChannel>;
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * kBytes;
    __m128i v = _mm_setzero_si128();
    for (int l = 0; l < kBytes; ++l) {
        v = _mm_or_si128(
            v, _mm_shuffle_epi8(load128(p + 16 * l),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(kPicks.pick[l]))));
    }
    return v;
}

// Placed samples of the 32 pixels from pixel x; x, x + 2 and so on hold kEvenChannel.
template <int kBytes, int kEvenChannel, int kOddChannel>
VOBX_TARGET_AVX2 inline __m256i placed32(const std::uint8_t* row, int x) {
    return _mm256_set_m128i(placed16<kBytes, kEvenChannel, kOddChannel>(row, x + 16),
                            placed16<kBytes, kEvenChannel, kOddChannel>(row, x));
}

// The 32 bytes of v in reverse order.
VOBX_TARGET_AVX2 inline __m256i reversed(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
}

// Byte kOffset of each of the 32 16-bit samples from p, in order. The pack works per lane
// and leaves the quarters in the order 0, 2, 1, 3.
template <int kOffset>
VOBX_TARGET_AVX2 inline __m256i highBytes32(const std::uint8_t* p) {
    __m256i a = load256(p);
    __m256i b = load256(p + 32);
    if constexpr (kOffset == 1) {
        a = _mm256_srli_epi16(a, 8);
        b = _mm256_srli_epi16(b, 8);
    } else {
        a = _mm256_and_si256(a, _mm256_set1_epi16(0x00FF));
        b = _mm256_and_si256(b, _mm256_set1_epi16(0x00FF));
    }
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// An 8-bit row as shown in output order, read from its right end when mirrored:
// at(x) is the 32 samples of columns x to x + 31 as shown. last is the row's last column.
template <bool kMirror>
struct ShownBytes {
    const std::uint8_t* row;
    int last;
    VOBX_TARGET_AVX2 __m256i at(int x) const {
        if constexpr (kMirror) {
            return reversed(load256(row + last - x - 31));
        } else {
            return load256(row + x);
        }
    }
};

// A 16-bit row as shown, one byte a sample: the byte at kOffset within each sample (the
// most significant one).
template <bool kMirror, int kOffset>
struct ShownHighBytes {
    const std::uint8_t* row;
    int last;
    VOBX_TARGET_AVX2 __m256i at(int x) const {
        if constexpr (kMirror) {
            return reversed(
                highBytes32<kOffset>(row + 2 * static_cast<std::ptrdiff_t>(last - x - 31)));
        } else {
            return highBytes32<kOffset>(row + 2 * static_cast<std::ptrdiff_t>(x));
        }
    }
};

}  // namespace vobx::detail::avx2

#endif
