#pragma once

// AVX-512 pieces shared by rows that end in 24- or 32-bit pixels: 64 output pixels given as
// three registers of channel bytes, stored as 24-bit or 32-bit pixels in order or mirrored, the
// colour matrix applied to them on the way, and the samples such rows read. The stores are byte
// permutes (VBMI) from the channel registers, so the bytes come in whatever order the rows
// leave them at no cost: here the order that the unsigned pack of the even and the odd pixels'
// words leaves (in each 16-byte lane the eight even pixels, then the eight odd ones).

#include "conversion/detail/simd.h"

#if VOBX_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// For the writers and the matrix steps, as VOBX_INLINE_AVX2: a call per block with its
// registers passed through memory costs more than the inlined bodies.
#define VOBX_INLINE_AVX512 \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

namespace vobx::detail::avx512 {

VOBX_INLINE_AVX512 __m512i load512(const std::uint8_t* p) {
    return _mm512_loadu_si512(p);
}

VOBX_INLINE_AVX512 void store512(std::uint8_t* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

// A permute's 64 byte indices.
struct BytePicks {
    alignas(64) std::uint8_t index[64];
};

// The byte of pixel p in a channel register: what _mm512_packus_epi16(even pixels' words, odd
// pixels' words) leaves.
constexpr int positionOf(int p) {
    return 16 * (p / 16) + 8 * (p % 2) + (p % 16) / 2;
}

// The permutes of a store: output register v takes byte m from the blue register (index below
// 64) or the green one (64 and up), and the bytes in `red` from the red register with the
// same index; `keep` marks the bytes a store writes.
struct StorePicks {
    alignas(64) std::uint8_t index[4][64];
    std::uint64_t red[4];
    std::uint64_t keep;
};

// kFourth: what a 32-bit store puts in the fourth byte: nothing (-1, the buffer keeps it) or
// the green channel (kGreenFourth), as the 32-bit colour pass leaves it.
inline constexpr int kKeepFourth = -1;
inline constexpr int kGreenFourth = 1;

template <int kBytes, bool kMirror, int kFourth>
constexpr StorePicks makeStorePicks() {
    StorePicks t{};
    t.keep = kBytes == 4 && kFourth == kKeepFourth ? 0x7777777777777777u : ~std::uint64_t{0};
    for (int v = 0; v < kBytes; ++v) {
        for (int m = 0; m < 64; ++m) {
            const int n = 64 * v + m;
            const int pixel = kMirror ? 63 - n / kBytes : n / kBytes;
            const int channel = n % kBytes == 3 ? (kFourth < 0 ? 0 : kFourth) : n % kBytes;
            const int position = positionOf(pixel);
            t.index[v][m] = static_cast<std::uint8_t>(channel == 1 ? 64 + position : position);
            if (channel == 2) {
                t.red[v] |= std::uint64_t{1} << m;
            }
        }
    }
    return t;
}

template <int kBytes, bool kMirror, int kFourth>
alignas(64) inline constexpr StorePicks kStorePicks = makeStorePicks<kBytes, kMirror, kFourth>();

// 64 pixels at dst as kBytes-byte pixels; mirrored, pixel 63 comes first.
template <int kBytes, bool kMirror, int kFourth = kKeepFourth>
VOBX_INLINE_AVX512 void storeBgr(std::uint8_t* dst, __m512i b, __m512i g, __m512i r) {
    static_assert(kBytes == 3 || kBytes == 4);
    constexpr const StorePicks& kPicks = kStorePicks<kBytes, kMirror, kFourth>;
#pragma GCC unroll 4
    for (int v = 0; v < kBytes; ++v) {
        const __m512i index = _mm512_load_si512(kPicks.index[v]);
        __m512i t = _mm512_permutex2var_epi8(b, index, g);
        t = _mm512_mask_permutexvar_epi8(t, kPicks.red[v], index, r);
        if constexpr (kPicks.keep == ~std::uint64_t{0}) {
            store512(dst + 64 * v, t);
        } else {
            _mm512_mask_storeu_epi8(dst + 64 * v, kPicks.keep, t);
        }
    }
}

// The colour matrix for pixels held as words times 16 (values 0 to 4080), one pixel a word:
// output channel c is floor((b k[4c] + g k[4c + 1] + r k[4c + 2] + x k[4c + 3]) / 4096)
// saturated to a byte, exactly as the colour pass computes it, x being the fourth byte of a
// 32-bit pixel (kFourth) or absent (24-bit pixels have no fourth lane). With the values times
// 16 the upper halves of the exact 32-bit sums are the floored results.
struct ColourMatrix {
    __m512i bg[3];     // (k0, k1) of output channel c in every 32-bit lane
    __m512i rLow[3];   // (k2, k3): red and the fourth byte; (k2, 0) without the fourth byte
    __m512i rHigh[3];  // (0, k2) without the fourth byte, where red stays in place
};

VOBX_INLINE_AVX512 __m512i coefficientPair(std::int16_t low, std::int16_t high) {
    return _mm512_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16)));
}

template <bool kFourth>
VOBX_INLINE_AVX512 ColourMatrix colourMatrix(const std::int16_t* k) {
    ColourMatrix m;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        m.bg[c] = coefficientPair(k[4 * c], k[4 * c + 1]);
        m.rLow[c] = coefficientPair(k[4 * c + 2], kFourth ? k[4 * c + 3] : 0);
        m.rHigh[c] = coefficientPair(0, k[4 * c + 2]);
    }
    return m;
}

// Whether column 3 of the matrix contributes anything.
inline bool usesFourth(const std::int16_t* k) {
    return k[3] != 0 || k[7] != 0 || k[11] != 0;
}

// A permute of the words of two registers a and b into 32-bit lanes: lane i pairs word
// 2i + kHalf of a (low half) with word 2i + kHalf of b (high half).
struct WordPicks {
    alignas(64) std::uint16_t index[32];
};

template <int kHalf>
constexpr WordPicks makeWordPicks() {
    WordPicks t{};
    for (int i = 0; i < 16; ++i) {
        t.index[2 * i] = static_cast<std::uint16_t>(2 * i + kHalf);
        t.index[2 * i + 1] = static_cast<std::uint16_t>(32 + 2 * i + kHalf);
    }
    return t;
}

template <int kHalf>
alignas(64) inline constexpr WordPicks kWordPicks = makeWordPicks<kHalf>();

// The low (kHalf 0) or the high words (1) of the lanes of a and b, paired lane by lane.
template <int kHalf>
VOBX_INLINE_AVX512 __m512i pairWords(__m512i a, __m512i b) {
    return _mm512_permutex2var_epi16(a, _mm512_load_si512(kWordPicks<kHalf>.index), b);
}

// One set of pixels through the matrix: b, g, r (and x, the fourth bytes, with kFourth) as
// words times 16. Each 32-bit lane holds two pixels, whose (b, g) pairs are taken apart into
// lanes of their own; red multiplies in place with the coefficient on its half, or pairs with
// the fourth byte likewise. The upper halves of the two pixels' sums, paired again, are the
// results as words in the places of the pixels.
template <bool kFourth>
VOBX_INLINE_AVX512 void matrixWords(const ColourMatrix& m, const __m512i (&in)[3], __m512i x,
                                    __m512i (&out)[3]) {
    const __m512i lowPixel = pairWords<0>(in[0], in[1]);
    const __m512i highPixel = pairWords<1>(in[0], in[1]);
    __m512i lowRed = in[2];
    __m512i highRed = in[2];
    if constexpr (kFourth) {
        lowRed = pairWords<0>(in[2], x);
        highRed = pairWords<1>(in[2], x);
    }
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const __m512i low = _mm512_add_epi32(_mm512_madd_epi16(lowPixel, m.bg[c]),
                                             _mm512_madd_epi16(lowRed, m.rLow[c]));
        const __m512i high =
            _mm512_add_epi32(_mm512_madd_epi16(highPixel, m.bg[c]),
                             _mm512_madd_epi16(highRed, kFourth ? m.rLow[c] : m.rHigh[c]));
        out[c] = pairWords<1>(low, high);
    }
}

template <bool kMirror, bool kOdd>
constexpr BytePicks makeFourthPicks() {
    BytePicks t{};
    for (int w = 0; w < 32; ++w) {
        const int pixel = 2 * w + (kOdd ? 1 : 0);
        const int slot = kMirror ? 63 - pixel : pixel;
        // Each permute reads the two registers of one half of the slots: the even bytes of
        // words 0 to 15 take pixels 0 to 31, those of words 16 to 31 pixels 32 to 63.
        t.index[2 * w] = static_cast<std::uint8_t>(4 * (slot % 32) + 3);
    }
    return t;
}

template <bool kMirror, bool kOdd>
alignas(64) inline constexpr BytePicks kFourthPicks = makeFourthPicks<kMirror, kOdd>();

// The fourth bytes of the 64 32-bit pixels at dst, placed as a store of kMirror places them,
// as words times 16: those of the even pixels (kOdd false) or the odd ones.
template <bool kMirror, bool kOdd>
VOBX_INLINE_AVX512 __m512i fourthWords(const std::uint8_t* dst) {
    const __m512i index = _mm512_load_si512(kFourthPicks<kMirror, kOdd>.index);
    const __m512i first = _mm512_permutex2var_epi8(load512(dst), index, load512(dst + 64));
    const __m512i second = _mm512_permutex2var_epi8(load512(dst + 128), index, load512(dst + 192));
    // The words of pixels 0 to 31 lie in the first 128 bytes, unless mirrored.
    constexpr __mmask64 kLowBytes = 0x5555555555555555u;
    constexpr __mmask64 kFirstHalf = 0x00000000FFFFFFFFu;
    const __mmask64 fromFirst = kLowBytes & (kMirror ? ~kFirstHalf : kFirstHalf);
    const __mmask64 fromSecond = kLowBytes & ~fromFirst;
    const __m512i words = _mm512_or_si512(_mm512_maskz_mov_epi8(fromFirst, first),
                                          _mm512_maskz_mov_epi8(fromSecond, second));
    return _mm512_slli_epi16(words, 4);
}

constexpr BytePicks makeReverse() {
    BytePicks t{};
    for (int i = 0; i < 64; ++i) {
        t.index[i] = static_cast<std::uint8_t>(63 - i);
    }
    return t;
}

alignas(64) inline constexpr BytePicks kReverse = makeReverse();

// The 64 bytes of v in reverse order. Written with a full mask: GCC 12's unmasked form merges
// into an undefined register, which its -Wmaybe-uninitialized reports once inlined.
VOBX_INLINE_AVX512 __m512i reversed(__m512i v) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(kReverse.index), v);
}

// An 8-bit row as shown in output order, read from its right end when mirrored: at(x) is the
// 64 samples of columns x to x + 63 as shown. last is the row's last column.
template <bool kMirror>
struct ShownBytes {
    const std::uint8_t* row;
    int last;
    VOBX_INLINE_AVX512 __m512i at(int x) const {
        if constexpr (kMirror) {
            return reversed(load512(row + last - x - 63));
        } else {
            return load512(row + x);
        }
    }
};

// An 8-bit row as shown, through a table of 256 bytes: each sample picks its entry from the
// table's four 64-byte quarters by two permutes over pairs of them, the sample's top bit
// choosing between their results.
template <bool kMirror>
struct ShownTableBytes {
    const std::uint8_t* row;
    int last;
    const std::uint8_t* table;
    VOBX_INLINE_AVX512 __m512i at(int x) const {
        const __m512i v = ShownBytes<kMirror>{row, last}.at(x);
        const __m512i low = _mm512_permutex2var_epi8(load512(table), v, load512(table + 64));
        const __m512i high =
            _mm512_permutex2var_epi8(load512(table + 128), v, load512(table + 192));
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    }
};

// Byte kOffset of each of 64 16-bit samples, in order or reversed.
template <bool kReverse, int kOffset>
constexpr BytePicks makeHighBytePicks() {
    BytePicks t{};
    for (int i = 0; i < 64; ++i) {
        t.index[i] = static_cast<std::uint8_t>(2 * (kReverse ? 63 - i : i) + kOffset);
    }
    return t;
}

template <bool kReverse, int kOffset>
alignas(64) inline constexpr BytePicks kHighBytePicks = makeHighBytePicks<kReverse, kOffset>();

// A 16-bit row as shown, one byte a sample: the byte at kOffset within each sample (the most
// significant one), picked from two loads by one permute.
template <bool kMirror, int kOffset>
struct ShownHighBytes {
    const std::uint8_t* row;
    int last;
    VOBX_INLINE_AVX512 __m512i at(int x) const {
        const std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(kMirror ? last - x - 63 : x);
        return _mm512_permutex2var_epi8(
            load512(p), _mm512_load_si512(kHighBytePicks<kMirror, kOffset>.index), load512(p + 64));
    }
};

// The placed samples of a buffer row of kBytes pixels that alternate between holding channel
// kEvenChannel and kOddChannel. The 64 pixels from pixel x lie in kBytes loads; a permute
// over the first two picks the bytes that lie there, one over the last two the rest.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedPicks {
    BytePicks first;
    BytePicks last;
    std::uint64_t fromLast;
};

template <int kBytes, int kEvenChannel, int kOddChannel>
constexpr PlacedPicks<kBytes, kEvenChannel, kOddChannel> makePlacedPicks() {
    PlacedPicks<kBytes, kEvenChannel, kOddChannel> t{};
    constexpr int kLastOffset = 64 * (kBytes - 2);
    for (int i = 0; i < 64; ++i) {
        const int byte = kBytes * i + (i % 2 ? kOddChannel : kEvenChannel);
        if (byte < 128) {
            t.first.index[i] = static_cast<std::uint8_t>(byte);
        } else {
            t.last.index[i] = static_cast<std::uint8_t>(byte - kLastOffset);
            t.fromLast |= std::uint64_t{1} << i;
        }
    }
    return t;
}

template <int kBytes, int kEvenChannel, int kOddChannel>
alignas(64) inline constexpr PlacedPicks<kBytes, kEvenChannel, kOddChannel> kPlacedPicks =
    makePlacedPicks<kBytes, kEvenChannel, kOddChannel>();

// Placed samples of the 64 pixels from pixel x; x, x + 2 and so on hold kEvenChannel.
template <int kBytes, int kEvenChannel, int kOddChannel>
VOBX_INLINE_AVX512 __m512i placed64(const std::uint8_t* row, int x) {
    static_assert(kBytes == 3 || kBytes == 4);
    constexpr const auto& kPicks = kPlacedPicks<kBytes, kEvenChannel, kOddChannel>;
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * kBytes;
    const __m512i first = _mm512_permutex2var_epi8(
        load512(p), _mm512_load_si512(kPicks.first.index), load512(p + 64));
    const __m512i last = _mm512_permutex2var_epi8(load512(p + 64 * (kBytes - 2)),
                                                  _mm512_load_si512(kPicks.last.index),
                                                  load512(p + 64 * (kBytes - 1)));
    return _mm512_mask_blend_epi8(kPicks.fromLast, first, last);
}

}  // namespace vobx::detail::avx512

#endif
