// SIMD row bodies of the colour matrix pass for x86-64. Every form gathers each pixel
// into two 32-bit lanes, (blue, green) and (red, fourth), as pairs of 16-bit values, so
// one pairwise multiply-add per lane pair and row of the matrix forms the exact 32-bit
// sum. In the 8-bit layouts SSE2 multiplies the plain channel values and shifts the sum
// right by 12; AVX2 and AVX-512 multiply the values times 16 and take the upper 16 bits
// of the sum (the AVX-512 arithmetic is shared with the kernels whose writers apply the
// matrix, colour/colour_avx512.h). All are the floor of the plain sum over 4096. Column 3
// gets coefficient 0 in the 24- and 48-bit layouts, as in the plain form. Loads and
// stores that reach past a step stay inside the row; a store past a step writes back
// the bytes loaded from there, before anything else has changed them.

#include "colour/colour_pass.h"

#include "colour/colour_avx512.h"

#if VOBX_SIMD_X86

#include <emmintrin.h>
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vobx::colour {
namespace {

// Two coefficients as one 32-bit lane: the first in the low half.
std::int32_t pair(std::int16_t low, std::int16_t high) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

// The coefficients of output rows blue, green and red as pairs for two ways of holding a
// pixel: as (blue, green) and (red, fourth) words, or as its even bytes (blue, red) and
// odd bytes (green, fourth).
struct Pairs {
    std::int32_t bg[3];
    std::int32_t rx[3];
    std::int32_t br[3];
    std::int32_t gx[3];
};

Pairs pairsOf(const std::int16_t* k, bool fourthLane) {
    Pairs p;
    for (int r = 0; r < 3; ++r) {
        const std::int16_t fourth = fourthLane ? k[4 * r + 3] : 0;
        p.bg[r] = pair(k[4 * r], k[4 * r + 1]);
        p.rx[r] = pair(k[4 * r + 2], fourth);
        p.br[r] = pair(k[4 * r], k[4 * r + 2]);
        p.gx[r] = pair(k[4 * r + 1], fourth);
    }
    return p;
}

std::int32_t load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store4(std::uint8_t* p, std::int32_t v) {
    std::memcpy(p, &v, 4);
}

// ---- SSE2: four pixels per step ----

struct Sse2Matrix {
    __m128i first[3];
    __m128i second[3];
    Sse2Matrix(const std::int32_t (&a)[3], const std::int32_t (&b)[3]) {
        for (int r = 0; r < 3; ++r) {
            first[r] = _mm_set1_epi32(a[r]);
            second[r] = _mm_set1_epi32(b[r]);
        }
    }
    __m128i sum(int r, __m128i firstLanes, __m128i secondLanes) const {
        return _mm_add_epi32(_mm_madd_epi16(firstLanes, first[r]),
                             _mm_madd_epi16(secondLanes, second[r]));
    }
};

// Four pixels as 16-bit (b, g, r, x) quadruples in two registers (pixels 0, 1 and 2, 3)
// to their (b, g) and (r, x) lanes.
void splitLanes(__m128i p01, __m128i p23, __m128i& bg, __m128i& rx) {
    const __m128 a = _mm_castsi128_ps(p01);
    const __m128 b = _mm_castsi128_ps(p23);
    bg = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    rx = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Four 8-bit pixels, one per 32-bit lane (b, g, r, x), through the matrix: saturated
// lanes (b, g, r, g). The pixel is split into its even and odd bytes and put together
// again the same way, with masks and shifts rather than shuffles.
__m128i transform8(const Sse2Matrix& m, __m128i pixels) {
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    const __m128i lowWords = _mm_set1_epi32(0xffff);
    const __m128i zero = _mm_setzero_si128();
    const __m128i br = _mm_and_si128(pixels, lowBytes);
    const __m128i gx = _mm_srli_epi16(pixels, 8);
    const __m128i b = _mm_srai_epi32(m.sum(0, br, gx), 12);
    const __m128i g = _mm_srai_epi32(m.sum(1, br, gx), 12);
    const __m128i r = _mm_srai_epi32(m.sum(2, br, gx), 12);
    // The floored values fit in 16 bits: (b, r) and (g, g) as word pairs, saturated.
    __m128i even = _mm_or_si128(_mm_and_si128(b, lowWords), _mm_slli_epi32(r, 16));
    __m128i odd = _mm_or_si128(_mm_and_si128(g, lowWords), _mm_slli_epi32(g, 16));
    even = _mm_min_epi16(_mm_max_epi16(even, zero), lowBytes);
    odd = _mm_min_epi16(_mm_max_epi16(odd, zero), lowBytes);
    return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
}

}  // namespace

int colourRow32Sse2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, true);
    const Sse2Matrix m(pairs.br, pairs.gx);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint8_t* p = row + 4 * x;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), transform8(m, v));
    }
    return x;
}

int colourRow24Sse2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, false);
    const Sse2Matrix m(pairs.br, pairs.gx);
    const __m128i low3 = _mm_set1_epi64x(0xffffff);
    const __m128i high3 = _mm_set1_epi64x(0xffffff000000);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint8_t* p = row + 3 * x;
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_cvtsi32_si128(load4(p + 8)));
        // Pixel i starts at byte 3i: one 32-bit lane per pixel.
        const __m128i l01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        const __m128i l23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        const __m128i q = transform8(m, _mm_unpacklo_epi64(l01, l23));
        // Drop every fourth byte: three bytes per pixel, six per 64-bit half.
        const __m128i c =
            _mm_or_si128(_mm_and_si128(q, low3), _mm_and_si128(_mm_srli_epi64(q, 8), high3));
        const __m128i out =
            _mm_or_si128(_mm_move_epi64(c), _mm_slli_si128(_mm_srli_si128(c, 8), 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out);
        store4(p + 8, _mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
    }
    return x;
}

int colourRow48Sse2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, false);
    const Sse2Matrix m(pairs.bg, pairs.rx);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint8_t* p = row + 6 * x;
        // Twelve words, b g r per pixel, reduced to their upper 12 bits.
        const __m128i w = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 4);
        const __m128i w2 =
            _mm_srli_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)), 4);
        // Pixel i starts at word 3i: one 64-bit quadruple per pixel.
        const __m128i q0 = w;
        const __m128i q1 = _mm_srli_si128(w, 6);
        const __m128i q2 = _mm_or_si128(_mm_srli_si128(w, 12), _mm_slli_si128(w2, 4));
        const __m128i q3 = _mm_srli_si128(w2, 2);
        __m128i bg;
        __m128i rx;
        splitLanes(_mm_unpacklo_epi64(q0, q1), _mm_unpacklo_epi64(q2, q3), bg, rx);
        __m128i s[3];
        for (int r = 0; r < 3; ++r) {
            s[r] = _mm_sub_epi32(_mm_srai_epi32(m.sum(r, bg, rx), 8), bias);
        }
        // Signed saturation of value - 32768 is the clamp of value to 0..65535.
        const __m128i t = _mm_xor_si128(_mm_packs_epi32(s[0], s[1]), flip);  // b0-3 g0-3
        const __m128i tr = _mm_xor_si128(_mm_packs_epi32(s[2], s[2]), flip);
        const __m128i bgw = _mm_unpacklo_epi16(t, _mm_srli_si128(t, 8));
        const __m128i r32 = _mm_unpacklo_epi16(tr, zero);
        const __m128i p01 = _mm_unpacklo_epi32(bgw, r32);  // b g r 0 per pixel
        const __m128i p23 = _mm_unpackhi_epi32(bgw, r32);
        const __m128i o01 =
            _mm_or_si128(_mm_move_epi64(p01), _mm_slli_si128(_mm_srli_si128(p01, 8), 6));
        const __m128i o23 =
            _mm_or_si128(_mm_move_epi64(p23), _mm_slli_si128(_mm_srli_si128(p23, 8), 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(o01, _mm_slli_si128(o23, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(o23, 4));
    }
    return x;
}

// ---- AVX2: eight pixels per step; byte shuffles work within each 128-bit half ----

namespace {

struct Avx2Matrix {
    __m256i first[3];
    __m256i second[3];
};

VOBX_TARGET_AVX2 Avx2Matrix avx2Matrix(const std::int32_t (&a)[3], const std::int32_t (&b)[3]) {
    Avx2Matrix m;
    for (int r = 0; r < 3; ++r) {
        m.first[r] = _mm256_set1_epi32(a[r]);
        m.second[r] = _mm256_set1_epi32(b[r]);
    }
    return m;
}

VOBX_TARGET_AVX2 inline __m256i sum(const Avx2Matrix& m, int r, __m256i a, __m256i b) {
    return _mm256_add_epi32(_mm256_madd_epi16(a, m.first[r]), _mm256_madd_epi16(b, m.second[r]));
}

// A byte shuffle control for both 128-bit halves.
VOBX_TARGET_AVX2 inline __m256i halves(const std::int8_t (&c)[16]) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    return _mm256_broadcastsi128_si256(h);
}

// A byte shuffle control with one part for each 128-bit half.
VOBX_TARGET_AVX2 inline __m256i perHalf(const std::int8_t (&c)[32]) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
}

// Eight 24-bit pixels to (b, g) and (r, 0) lanes: pixels 0-3 at bytes 4 + 3i of the low
// half, pixels 4-7 at bytes 3i of the high half.
constexpr std::int8_t kGather24Bg[32] = {4,  -1, 5,  -1, 7,  -1, 8,  -1, 10, -1, 11,
                                         -1, 13, -1, 14, -1, 0,  -1, 1,  -1, 3,  -1,
                                         4,  -1, 6,  -1, 7,  -1, 9,  -1, 10, -1};
constexpr std::int8_t kGather24R[32] = {6,  -1, -1, -1, 9,  -1, -1, -1, 12, -1, -1,
                                        -1, 15, -1, -1, -1, 2,  -1, -1, -1, 5,  -1,
                                        -1, -1, 8,  -1, -1, -1, 11, -1, -1, -1};
// From b0 g0 b1 g1 b2 g2 b3 g3 r0 g0 r1 g1 r2 g2 r3 g3 to pixels (b, g, r, g) and to
// pixels (b, g, r).
constexpr std::int8_t kScatter32[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
constexpr std::int8_t kScatter24[16] = {0, 1, 8, 2, 3, 10, 4, 5, 12, 6, 7, 14, -1, -1, -1, -1};
// Two 48-bit pixels per half to lanes (b, g) of both, then r of both (the pixels at bytes
// 4-15 of the low half and 0-11 of the high half); and back.
constexpr std::int8_t kGather48[32] = {4, 5, 6, 7, 10, 11, 12, 13, 8, 9, -1, -1, 14, 15, -1, -1,
                                       0, 1, 2, 3, 6,  7,  8,  9,  4, 5, -1, -1, 10, 11, -1, -1};
constexpr std::int8_t kScatter48[16] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1};

// Two halves of 12 bytes each to 24 bytes of memory, each as 16 bytes: the low half's
// last 4 the high half then overwrites; the caller gives the high half's last 4.
VOBX_TARGET_AVX2 inline void storeHalves(std::uint8_t* p, __m256i halvesOf12) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(halvesOf12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(halvesOf12, 1));
}

// The 24 bytes from p as two halves of 12 and 4 bytes before them: 16 bytes from p - 4
// and from p + 12. The first step of a row has no bytes before it; its low half is
// shifted into place.
VOBX_TARGET_AVX2 inline __m256i loadFirstHalves(const std::uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_slli_si128(
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 4)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

VOBX_TARGET_AVX2 inline __m256i loadHalves(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
}

// Bytes times 16 as words: the low byte of each word with kLowTimes16, the high byte
// with kHighTimes16. The multiply-add runs beside the pairwise multiply-adds, not on the
// shuffles and shifts, which limit these loops.
constexpr std::int16_t kLowTimes16 = 0x0010;
constexpr std::int16_t kHighTimes16 = 0x1000;

VOBX_TARGET_AVX2 inline __m256i times16(__m256i bytes, std::int16_t which) {
    return _mm256_maddubs_epi16(bytes, _mm256_set1_epi16(which));
}

// Pixels as the two word-pair lanes of the matrix's pairs, each value times 16, to
// saturated bytes b0 g0 b1 g1 b2 g2 b3 g3 r0 g0 r1 g1 r2 g2 r3 g3 per half (0 in place of
// the green bytes after red without kFourthGreen). The upper 16 bits of each sum, as a
// signed word, are the floored result; the unsigned pack of words clamps it to a byte.
template <bool kFourthGreen>
VOBX_TARGET_AVX2 inline __m256i packBytes(const Avx2Matrix& m, __m256i first, __m256i second) {
    const __m256i b = sum(m, 0, first, second);
    const __m256i g = sum(m, 1, first, second);
    const __m256i r = sum(m, 2, first, second);
    const __m256i bg = _mm256_blend_epi16(_mm256_srli_epi32(b, 16), g, 0xaa);
    const __m256i rr = _mm256_srli_epi32(r, 16);
    return _mm256_packus_epi16(bg, kFourthGreen ? _mm256_blend_epi16(rr, g, 0xaa) : rr);
}

}  // namespace

VOBX_TARGET_AVX2 int colourRow32Avx2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, true);
    const Avx2Matrix m = avx2Matrix(pairs.br, pairs.gx);
    const __m256i scatter = halves(kScatter32);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint8_t* p = row + 4 * x;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Even bytes (b, r) and odd bytes (g, x) of each pixel, times 16, as word pairs.
        const __m256i bytes = packBytes<true>(m, times16(v, kLowTimes16), times16(v, kHighTimes16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(bytes, scatter));
    }
    return x;
}

// One step of eight 24-bit pixels at p, as loaded by loadHalves. The stores end 4 bytes
// past the step with the bytes loaded from there.
VOBX_TARGET_AVX2 inline void step24(const Avx2Matrix& m, const __m256i (&controls)[3],
                                    std::uint8_t* p, __m256i v) {
    const __m256i bytes =
        packBytes<false>(m, times16(_mm256_shuffle_epi8(v, controls[0]), kLowTimes16),
                         times16(_mm256_shuffle_epi8(v, controls[1]), kLowTimes16));
    storeHalves(p, _mm256_blend_epi32(_mm256_shuffle_epi8(bytes, controls[2]), v, 0x80));
}

VOBX_TARGET_AVX2 int colourRow24Avx2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    // Each step reads 4 bytes past its pixels, so two pixels beyond it stay in the row.
    if (width < 10) {
        return 0;
    }
    const Pairs pairs = pairsOf(matrix, false);
    const Avx2Matrix m = avx2Matrix(pairs.bg, pairs.rx);
    const __m256i controls[3] = {perHalf(kGather24Bg), perHalf(kGather24R), halves(kScatter24)};
    __m256i v = loadFirstHalves(row);
    int x = 0;
    // The next step is loaded before this one is stored: its first bytes are the ones
    // this step writes back unchanged, which a load right after the store could not take
    // from the store.
    for (; x + 18 <= width; x += 8) {
        std::uint8_t* p = row + 3 * x;
        const __m256i next = loadHalves(p + 24);
        step24(m, controls, p, v);
        v = next;
    }
    step24(m, controls, row + 3 * x, v);
    return x + 8;
}

// One step of eight 48-bit pixels at p, the first four as loaded by loadHalves.
VOBX_TARGET_AVX2 inline void step48(const Avx2Matrix& m, __m256i gather, __m256i scatter,
                                    std::uint8_t* p, __m256i first) {
    const __m256i second = loadHalves(p + 24);
    // Halves of a: pixels 0-1 and 2-3; of b: 4-5 and 6-7. The lanes below follow the
    // order 0 1 4 5 | 2 3 6 7, undone when the halves are written back.
    const __m256i a = _mm256_shuffle_epi8(_mm256_srli_epi16(first, 4), gather);
    const __m256i b = _mm256_shuffle_epi8(_mm256_srli_epi16(second, 4), gather);
    const __m256i bg = _mm256_unpacklo_epi64(a, b);
    const __m256i rr = _mm256_unpackhi_epi64(a, b);
    const __m256i sb = _mm256_srai_epi32(sum(m, 0, bg, rr), 8);
    const __m256i sg = _mm256_srai_epi32(sum(m, 1, bg, rr), 8);
    const __m256i sr = _mm256_srai_epi32(sum(m, 2, bg, rr), 8);
    // The unsigned packs clamp to a word: per half b b b b r r r r and g g g g twice, then
    // the words of each pixel side by side, (b, g) and (r, g).
    const __m256i br = _mm256_packus_epi32(sb, sr);
    const __m256i gg = _mm256_packus_epi32(sg, sg);
    const __m256i bgw = _mm256_unpacklo_epi16(br, gg);
    const __m256i rgw = _mm256_unpackhi_epi16(br, gg);
    storeHalves(p, _mm256_shuffle_epi8(_mm256_unpacklo_epi32(bgw, rgw), scatter));
    // The stores end 4 bytes past the step with the bytes loaded from there.
    storeHalves(p + 24,
                _mm256_blend_epi32(_mm256_shuffle_epi8(_mm256_unpackhi_epi32(bgw, rgw), scatter),
                                   second, 0x80));
}

VOBX_TARGET_AVX2 int colourRow48Avx2(const std::int16_t* matrix, std::uint8_t* row, int width) {
    // Each step reads 4 bytes past its pixels, so one pixel beyond it stays in the row.
    if (width < 9) {
        return 0;
    }
    const Pairs pairs = pairsOf(matrix, false);
    const Avx2Matrix m = avx2Matrix(pairs.bg, pairs.rx);
    const __m256i gather = perHalf(kGather48);
    const __m256i scatter = halves(kScatter48);
    __m256i v = loadFirstHalves(row);
    int x = 0;
    // The first half of the next step is loaded before this one is stored, as in the
    // 24-bit rows.
    for (; x + 17 <= width; x += 8) {
        std::uint8_t* p = row + 6 * x;
        const __m256i next = loadHalves(p + 48);
        step48(m, gather, scatter, p, v);
        v = next;
    }
    step48(m, gather, scatter, row + 6 * x, v);
    return x + 8;
}

// ---- AVX-512: sixteen pixels per step; byte permutes reach across the whole vector ----

VOBX_AVX512_WARNINGS_BEGIN

namespace {

using avx512::Avx512Matrix;
using avx512::avx512Matrix;
using avx512::control;
using avx512::Control;
using avx512::load;
using avx512::packBytes;

VOBX_TARGET_AVX512 inline __m512i transform32(const Avx512Matrix& m, __m512i scatter, __m512i v) {
    const __m512i bytes =
        packBytes<true>(m, _mm512_maddubs_epi16(v, _mm512_set1_epi16(kLowTimes16)),
                        _mm512_maddubs_epi16(v, _mm512_set1_epi16(kHighTimes16)));
    return _mm512_shuffle_epi8(bytes, scatter);
}

// Sixteen 24-bit pixels (bytes 3i) to (b, 0, g, 0) and (r, 0, 0, 0) lanes, the zero places
// cleared by the masks below.
constexpr Control kPermute24Bg =
    control([](int e) { return e % 4 == 2 ? 3 * (e / 4) + 1 : 3 * (e / 4); });
constexpr Control kPermute24R = control([](int e) { return 3 * (e / 4) + 2; });
constexpr __mmask64 kEvenBytes = 0x5555555555555555;
constexpr __mmask64 kFirstBytes = 0x1111111111111111;

struct Controls24 {
    __m512i bg;
    __m512i r;
    __m512i packed;
};

VOBX_TARGET_AVX512 inline __m512i transform24(const Avx512Matrix& m, const Controls24& c,
                                              __m512i v) {
    return avx512::bgr24Through(m, c.packed, _mm512_maskz_permutexvar_epi8(kEvenBytes, c.bg, v),
                                _mm512_maskz_permutexvar_epi8(kFirstBytes, c.r, v));
}

// Sixteen 48-bit pixels from 96 bytes in two vectors (words 3i) to (b, g) and (r, 0) lanes,
// the zero places cleared by the mask below; and from the per-quarter word packs of the
// sums, b b b b r r r r and g g g g, back to b g r words: output byte o of pixel 4j + k
// takes byte 16j + 2k of the blue and red pack (8 on for red), or of the green pack.
constexpr Control kPermute48Bg = control([](int e) { return 6 * (e / 4) + e % 4; });
constexpr Control kPermute48R = control([](int e) { return 6 * (e / 4) + 4 + e % 2; });
constexpr __mmask64 kLowWords = 0x3333333333333333;
constexpr int permute48Out(int o) {
    const int i = o / 6 % 16;
    const int c = o / 2 % 3;
    return 16 * (i / 4) + 2 * (i % 4) + o % 2 + (c == 0 ? 0 : c == 1 ? 64 : 8);
}
constexpr Control kPermute48Low = control([](int e) { return permute48Out(e); });
constexpr Control kPermute48High = control([](int e) { return permute48Out(64 + e); });

struct Controls48 {
    __m512i bg;
    __m512i r;
    __m512i low;
    __m512i high;
};

VOBX_TARGET_AVX512 inline void transform48(const Avx512Matrix& m, const Controls48& c, __m512i& low,
                                           __m512i& high) {
    const __m512i bg = _mm512_srli_epi16(_mm512_permutex2var_epi8(low, c.bg, high), 4);
    const __m512i rr =
        _mm512_srli_epi16(_mm512_maskz_permutex2var_epi8(kLowWords, low, c.r, high), 4);
    const __m512i sb = _mm512_srai_epi32(sum(m, 0, bg, rr), 8);
    const __m512i sg = _mm512_srai_epi32(sum(m, 1, bg, rr), 8);
    const __m512i sr = _mm512_srai_epi32(sum(m, 2, bg, rr), 8);
    // The unsigned packs clamp to a word.
    const __m512i br = _mm512_packus_epi32(sb, sr);
    const __m512i gg = _mm512_packus_epi32(sg, sg);
    low = _mm512_permutex2var_epi8(br, c.low, gg);
    high = _mm512_permutex2var_epi8(br, c.high, gg);
}

}  // namespace

VOBX_TARGET_AVX512 int colourRow32Avx512(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, true);
    const Avx512Matrix m = avx512Matrix(pairs.br, pairs.gx);
    const __m512i scatter =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kScatter32)));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* p = row + 4 * x;
        _mm512_storeu_si512(p, transform32(m, scatter, _mm512_loadu_si512(p)));
    }
    if (x < width) {
        // One pixel a 32-bit lane: the masks keep the last step inside the row.
        std::uint8_t* p = row + 4 * x;
        const __mmask16 k = static_cast<__mmask16>((1u << (width - x)) - 1);
        _mm512_mask_storeu_epi32(p, k, transform32(m, scatter, _mm512_maskz_loadu_epi32(k, p)));
    }
    return width;
}

// Whole steps load and store exactly their bytes, in pieces of 64, 32 and 16 bytes; the
// last, shorter step of a row goes through masks. (Masked loads and stores on every step,
// each masked load of a step right behind the masked store of the one before, measured 0.84
// against 0.14 ms for the 24-bit pass.)
VOBX_TARGET_AVX512 int colourRow24Avx512(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, false);
    const Avx512Matrix m = avx512Matrix(pairs.bg, pairs.rx);
    const Controls24 c{load(kPermute24Bg), load(kPermute24R), load(avx512::kPacked24)};
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* p = row + 3 * x;
        const __m512i v = _mm512_inserti32x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
        avx512::store48(p, transform24(m, c, v));
    }
    if (x < width) {
        const __mmask64 k = ~std::uint64_t{0} >> (64 - 3 * (width - x));
        std::uint8_t* p = row + 3 * x;
        _mm512_mask_storeu_epi8(p, k, transform24(m, c, _mm512_maskz_loadu_epi8(k, p)));
    }
    return width;
}

VOBX_TARGET_AVX512 int colourRow48Avx512(const std::int16_t* matrix, std::uint8_t* row, int width) {
    const Pairs pairs = pairsOf(matrix, false);
    const Avx512Matrix m = avx512Matrix(pairs.bg, pairs.rx);
    const Controls48 c{load(kPermute48Bg), load(kPermute48R), load(kPermute48Low),
                       load(kPermute48High)};
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* p = row + 6 * x;
        __m512i low = _mm512_loadu_si512(p);
        __m512i high =
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
        transform48(m, c, low, high);
        _mm512_storeu_si512(p, low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm512_castsi512_si256(high));
    }
    if (x < width) {
        // Three words a pixel, the first 32 in the low vector, the rest in the high one.
        const int words = 3 * (width - x);
        const __mmask32 kLow = words >= 32 ? ~__mmask32{0} : (__mmask32{1} << words) - 1;
        const __mmask32 kHigh = words > 32 ? (__mmask32{1} << (words - 32)) - 1 : 0;
        std::uint8_t* p = row + 6 * x;
        __m512i low = _mm512_maskz_loadu_epi16(kLow, p);
        __m512i high = _mm512_maskz_loadu_epi16(kHigh, p + 64);
        transform48(m, c, low, high);
        _mm512_mask_storeu_epi16(p, kLow, low);
        _mm512_mask_storeu_epi16(p + 64, kHigh, high);
    }
    return width;
}

VOBX_AVX512_WARNINGS_END

}  // namespace vobx::colour

#endif