// Four-plane bilinear demosaic. Plane of a site: 0 blue, 1 green of a blue row, 2 red,
// 3 green of a red row. Around a site of plane p the other planes lie the same way
// whatever p is:
//
//   d c d      r = p ^ 1, the other plane of the row: left and right
//   r p r      c = 3 - p, the plane of the same column in the next rows: above and below
//   d c d      d = p ^ 2: the diagonals
//
// so byte r of the pixel is the mean of its horizontal neighbours, byte c of its vertical
// ones and byte d of its diagonal ones, each over the neighbours inside the frame (one,
// two or four, truncated). The fill reads only placed bytes and writes only missing ones,
// so its walk order does not matter, and the result equals the same interpolation done on
// the source grid and then placed.

#include "conversion/four_plane.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/detail/simd.h"
#include "conversion/placement.h"

#if VOBX_SIMD_X86
#include <immintrin.h>
#endif

namespace vobx {
namespace {

using namespace detail;
using Offset = std::ptrdiff_t;

constexpr Offset kPixel = 4;

int planeOf(const RowSites& sites, bool evenColumn) {
    const bool green = evenColumn == sites.evenGreen;
    if (sites.rowColour == kBlue) {
        return green ? 1 : 0;
    }
    return green ? 3 : 2;
}

// Mean of the values at a and b; only those marked present are read.
template <bool kA, bool kB, class A, class B>
std::uint8_t meanOfPresent(const A& a, const B& b) {
    if constexpr (kA && kB) {
        return static_cast<std::uint8_t>((a() + b()) >> 1);
    } else if constexpr (kA) {
        return a();
    } else {
        return b();
    }
}

// The three missing bytes of pixel p of plane kOwn; at(dy, dx, plane) is the placed
// value of the neighbour (dx, dy) away, which carries that plane, and the flags say which
// neighbours lie inside the frame.
template <int kOwn, bool kLeft, bool kRight, bool kUp, bool kDown, class At>
void fillPixel(const At& at, std::uint8_t* p) {
    constexpr int kRow = kOwn ^ 1;
    constexpr int kColumn = 3 - kOwn;
    constexpr int kDiagonal = kOwn ^ 2;
    p[kRow] = meanOfPresent<kLeft, kRight>([&] { return at(0, -1, kRow); },
                                           [&] { return at(0, 1, kRow); });
    p[kColumn] = meanOfPresent<kUp, kDown>([&] { return at(-1, 0, kColumn); },
                                           [&] { return at(1, 0, kColumn); });
    int sum = 0;
    if constexpr (kUp && kLeft) {
        sum += at(-1, -1, kDiagonal);
    }
    if constexpr (kUp && kRight) {
        sum += at(-1, 1, kDiagonal);
    }
    if constexpr (kDown && kLeft) {
        sum += at(1, -1, kDiagonal);
    }
    if constexpr (kDown && kRight) {
        sum += at(1, 1, kDiagonal);
    }
    constexpr int kShift = (kUp && kDown ? 1 : 0) + (kLeft && kRight ? 1 : 0);
    p[kDiagonal] = static_cast<std::uint8_t>(sum >> kShift);
}

// A pixel of a placed buffer (s is the row stride) reads its neighbours' bytes.
template <int kOwn, bool kLeft, bool kRight, bool kUp, bool kDown>
void fillPixel(std::uint8_t* p, Offset s) {
    fillPixel<kOwn, kLeft, kRight, kUp, kDown>(
        [p, s](int dy, int dx, int plane) { return p[dy * s + dx * kPixel + plane]; }, p);
}

// A row body completes the inner pixels of an interior row from pixel 1 on, whose plane
// is second (the plane of pixel 2 is second ^ 1), over the longest run of whole vectors
// within the n inner pixels, and returns how many it did; the plain pairs finish the row.
using RowBody = int (*)(std::uint8_t* p, Offset s, int n, int second);

#if VOBX_SIMD_X86

// Byte masks of pixel pairs: for each byte, whether it takes the row mean, the column
// mean or the diagonal mean; the pair's own bytes take none.
struct PairMasks {
    alignas(16) std::uint8_t row[16];
    alignas(16) std::uint8_t column[16];
    alignas(16) std::uint8_t diagonal[16];
};

inline PairMasks pairMasks(int second) {
    PairMasks m{};
    for (int pixel = 0; pixel < 4; ++pixel) {
        const int own = pixel % 2 == 0 ? second : second ^ 1;
        m.row[4 * pixel + (own ^ 1)] = 0xff;
        m.column[4 * pixel + (3 - own)] = 0xff;
        m.diagonal[4 * pixel + (own ^ 2)] = 0xff;
    }
    return m;
}

inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// (a + b) >> 1 of every byte.
inline __m128i meanBytes(__m128i a, __m128i b) {
    return _mm_add_epi8(_mm_and_si128(a, b),
                        _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7f)));
}
// (a + b + c + d) >> 2 of every byte, in 16-bit lanes.
inline __m128i meanBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i z = _mm_setzero_si128();
    const auto half = [&](auto unpack) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(unpack(a, z), unpack(b, z)),
                                            _mm_add_epi16(unpack(c, z), unpack(d, z))),
                              2);
    };
    return _mm_packus_epi16(half([](__m128i x, __m128i y) { return _mm_unpacklo_epi8(x, y); }),
                            half([](__m128i x, __m128i y) { return _mm_unpackhi_epi8(x, y); }));
}

int fillRowSse2(std::uint8_t* p, Offset s, int n, int second) {
    const PairMasks m = pairMasks(second);
    const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(m.row));
    const __m128i column = _mm_load_si128(reinterpret_cast<const __m128i*>(m.column));
    const __m128i diagonal = _mm_load_si128(reinterpret_cast<const __m128i*>(m.diagonal));
    const __m128i own =
        _mm_xor_si128(_mm_or_si128(_mm_or_si128(row, column), diagonal), _mm_set1_epi8(-1));
    // The left neighbours come from the pixels loaded before the last store, not from a
    // load across that store, which could not be forwarded.
    std::uint32_t first;
    std::memcpy(&first, p - kPixel, 4);
    __m128i previous = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(first)), 12);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint8_t* q = p + i * kPixel;
        const __m128i c = load128(q);
        const __m128i left = _mm_or_si128(_mm_srli_si128(previous, 12), _mm_slli_si128(c, 4));
        previous = c;
        const __m128i h = meanBytes(left, load128(q + kPixel));
        const __m128i v = meanBytes(load128(q - s), load128(q + s));
        const __m128i d = meanBytes(load128(q - s - kPixel), load128(q - s + kPixel),
                                    load128(q + s - kPixel), load128(q + s + kPixel));
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(own, c), _mm_and_si128(row, h)),
                         _mm_or_si128(_mm_and_si128(column, v), _mm_and_si128(diagonal, d)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), out);
    }
    return i;
}

VOBX_TARGET_AVX2 inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VOBX_TARGET_AVX2 inline __m256i meanBytes(__m256i a, __m256i b) {
    return _mm256_add_epi8(
        _mm256_and_si256(a, b),
        _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(a, b), 1), _mm256_set1_epi8(0x7f)));
}
VOBX_TARGET_AVX2 inline __m256i meanBytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z)),
                         _mm256_add_epi16(_mm256_unpacklo_epi8(c, z), _mm256_unpacklo_epi8(d, z)));
    const __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z)),
                         _mm256_add_epi16(_mm256_unpackhi_epi8(c, z), _mm256_unpackhi_epi8(d, z)));
    // Unpacking and packing both work within 128-bit halves, so the bytes return in order.
    return _mm256_packus_epi16(_mm256_srli_epi16(lo, 2), _mm256_srli_epi16(hi, 2));
}

VOBX_TARGET_AVX2 int fillRowAvx2(std::uint8_t* p, Offset s, int n, int second) {
    const PairMasks m = pairMasks(second);
    const __m256i row =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.row)));
    const __m256i column =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.column)));
    const __m256i diagonal =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.diagonal)));
    std::uint32_t first;
    std::memcpy(&first, p - kPixel, 4);
    __m256i previous = _mm256_inserti128_si256(
        _mm256_setzero_si256(), _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(first)), 12), 1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint8_t* q = p + i * kPixel;
        const __m256i c = load256(q);
        // Pixels -1 .. 6: each half shifted by one pixel, taking the pixel before it from
        // the half below (the last pixel of the previous vector for the low half).
        const __m256i left =
            _mm256_alignr_epi8(c, _mm256_permute2x128_si256(c, previous, 0x03), 12);
        previous = c;
        const __m256i h = meanBytes(left, load256(q + kPixel));
        const __m256i v = meanBytes(load256(q - s), load256(q + s));
        const __m256i d = meanBytes(load256(q - s - kPixel), load256(q - s + kPixel),
                                    load256(q + s - kPixel), load256(q + s + kPixel));
        __m256i out = _mm256_blendv_epi8(c, h, row);
        out = _mm256_blendv_epi8(out, v, column);
        out = _mm256_blendv_epi8(out, d, diagonal);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), out);
    }
    return i;
}

#endif

RowBody rowBody(simd::Isa isa) {
#if VOBX_SIMD_X86
    switch (isa) {
        case simd::Isa::kSse2:
            return fillRowSse2;
        case simd::Isa::kAvx2:
        case simd::Isa::kAvx512:
            return fillRowAvx2;
        case simd::Isa::kPlain:
            break;
    }
#endif
    (void)isa;
    return nullptr;
}

// One row whose pixel 0 has plane kFirst: the first pixel, pairs of inner pixels (one of
// each plane of the row), the last pixel. Interior rows may hand the inner pixels to a
// row body first.
template <int kFirst, bool kUp, bool kDown>
void fillRow(RowBody body, std::uint8_t* row, Offset s, int width) {
    constexpr int kSecond = kFirst ^ 1;
    fillPixel<kFirst, false, true, kUp, kDown>(row, s);
    int done = 0;
    if constexpr (kUp && kDown) {
        done = body ? body(row + kPixel, s, width - 2, kSecond) : 0;
    }
    for (int x = 1 + done; x < width - 1; x += 2) {
        std::uint8_t* p = row + x * kPixel;
        fillPixel<kSecond, true, true, kUp, kDown>(p, s);
        fillPixel<kFirst, true, true, kUp, kDown>(p + kPixel, s);
    }
    fillPixel<kSecond, true, false, kUp, kDown>(row + (width - 1) * kPixel, s);
}

template <bool kUp, bool kDown>
void fillRowOfPlane(RowBody body, int firstPlane, std::uint8_t* row, Offset s, int width) {
    switch (firstPlane) {
        case 0:
            fillRow<0, kUp, kDown>(body, row, s, width);
            break;
        case 1:
            fillRow<1, kUp, kDown>(body, row, s, width);
            break;
        case 2:
            fillRow<2, kUp, kDown>(body, row, s, width);
            break;
        default:
            fillRow<3, kUp, kDown>(body, row, s, width);
            break;
    }
}

void fourPlaneFill32(simd::Isa isa, std::uint8_t* buffer, int width, int height, int blueRow,
                     int green) {
    const RowBody body = rowBody(isa);
    const Offset s = static_cast<Offset>(strideOf<Bgr32>(width));
    const auto firstPlane = [&](int y) { return planeOf(RowSites::of(blueRow, green, y), true); };
    const auto row = [&](int y) { return buffer + y * s; };
    // In place, reading the placed samples of the rows above and below.
    forLastRows(height, 1, RowOrder::kSame, [&](RowRange rows) {
        for (int y = rows.begin; y < rows.end; ++y) {
            if (y == 0) {
                fillRowOfPlane<false, true>(body, firstPlane(0), row(0), s, width);
            } else if (y == height - 1) {
                fillRowOfPlane<true, false>(body, firstPlane(y), row(y), s, width);
            } else {
                fillRowOfPlane<true, true>(body, firstPlane(y), row(y), s, width);
            }
        }
    });
}

// Bytes of a keep pattern: the widest block of a placement row body, 32 pixels of 4 bytes.
constexpr int kKeepBytes = 128;

// The keep pattern of a placement block (bit 7 set: the byte stays): each pixel takes
// only the byte of its plane, evenPlane for the even samples of the row and oddPlane for
// the odd ones; a mirrored block holds its samples in reverse order.
std::array<std::uint8_t, kKeepBytes> planeKeep(bool mirror, int evenPlane, int oddPlane) {
    constexpr int kPixels = kKeepBytes / kPixel;
    std::array<std::uint8_t, kKeepBytes> keep{};
    for (int n = 0; n < kKeepBytes; ++n) {
        const int q = n / kPixel;
        const int sample = mirror ? kPixels - 1 - q : q;
        keep[n] = n % kPixel == (sample % 2 ? oddPlane : evenPlane) ? 0 : 0x80;
    }
    return keep;
}

// Frame rows in order; a row body of the placement writes the leading blocks of a row,
// the plain loop the rest.
template <class Reader>
void placeFourPlanes(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                     int height, int F, int A, int flipX, int flipV, int interlaced,
                     const Reader& reader) {
    const SpreadBody body = spreadBodyFor(isa, reader, kPixel, flipX != 0);
    // Rows alternate between two plane patterns: that of frame row i is keep[i % 2].
    std::array<std::uint8_t, kKeepBytes> keep[2];
    if (body) {
        for (int i = 0; i < 2; ++i) {
            const RowSites sites = RowSites::of(F, A, i);
            keep[i] = planeKeep(flipX != 0, planeOf(sites, true), planeOf(sites, false));
        }
    }
    forEachFrameRow<Bgr32, Reader>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int i, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            const RowSites sites = RowSites::of(F, A, i);
            const int evenPlane = planeOf(sites, true);
            const int oddPlane = planeOf(sites, false);
            const int done = body ? body(src, dst, width, keep[i % 2].data()) : 0;
            for (int k = done / 2; k < width / 2; ++k) {
                pixelAt<Bgr32, kMirror>(dst, width, 2 * k)[evenPlane] = reader.even(src, k);
                pixelAt<Bgr32, kMirror>(dst, width, 2 * k + 1)[oddPlane] = reader.odd(src, k);
            }
        });
}

void placeFourPlanes8To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                          int height, int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                          int interlaced, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        placeFourPlanes(isa, out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                        interlaced, r);
    });
}

// The one pass. Around every site the rule reads pairs of neighbours opposite each
// other, so it gives the same bytes whichever way a row or the frame is walked: frame row
// i is worked in source order from frame rows i - 1 and i + 1 and written to its output
// row (mirrored or not), every byte once, instead of placing the samples and filling the
// buffer in place.

// A one-pass row body writes the inner pixels of an interior frame row (columns 1 to
// W - 2) in whole vectors and returns how many it did: all of them, or none in a row
// shorter than a vector.
using PassBody = int (*)(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                         std::uint8_t* dst, int width);

#if VOBX_SIMD_X86

// A block of pixels from column x on, x odd, whose first pixel has plane kSecond: own
// sample, mean of the row neighbours, of the column neighbours and of the diagonals, byte
// i for pixel x + i. Even pixels take them as planes kSecond, kSecond ^ 1, 3 - kSecond
// and kSecond ^ 2; odd pixels swap each pair.
template <int kSecond, bool kMirror>
int passRowSse2(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                std::uint8_t* dst, int width) {
    const __m128i evenPixels = _mm_set1_epi16(0x00ff);
    const auto pick = [&](__m128i even, __m128i odd) {
        return _mm_or_si128(_mm_and_si128(evenPixels, even), _mm_andnot_si128(evenPixels, odd));
    };
    // The last block ends at the last inner pixel and may overlap the one before it:
    // the pass reads only the input, so a pixel written twice gets the same bytes.
    const int last = width - 1 - 16;
    if (last < 1) {
        return 0;
    }
    for (int x = 1;; x = x + 16 < last ? x + 16 : last) {
        const __m128i own = load128(row + x);
        const __m128i h = meanBytes(load128(row + x - 1), load128(row + x + 1));
        const __m128i v = meanBytes(load128(up + x), load128(down + x));
        const __m128i d = meanBytes(load128(up + x - 1), load128(up + x + 1), load128(down + x - 1),
                                    load128(down + x + 1));
        __m128i planes[4];
        planes[kSecond] = pick(own, h);
        planes[kSecond ^ 1] = pick(h, own);
        planes[kSecond ^ 3] = pick(v, d);
        planes[kSecond ^ 2] = pick(d, v);
        const __m128i lo01 = _mm_unpacklo_epi8(planes[0], planes[1]);
        const __m128i lo23 = _mm_unpacklo_epi8(planes[2], planes[3]);
        const __m128i hi01 = _mm_unpackhi_epi8(planes[0], planes[1]);
        const __m128i hi23 = _mm_unpackhi_epi8(planes[2], planes[3]);
        const __m128i quads[4] = {_mm_unpacklo_epi16(lo01, lo23), _mm_unpackhi_epi16(lo01, lo23),
                                  _mm_unpacklo_epi16(hi01, hi23), _mm_unpackhi_epi16(hi01, hi23)};
        // A mirrored block lands at the mirrored place with its pixels in reverse order.
        std::uint8_t* block = dst + static_cast<Offset>(kMirror ? width - 16 - x : x) * kPixel;
        for (int j = 0; j < 4; ++j) {
            const __m128i q =
                kMirror ? _mm_shuffle_epi32(quads[3 - j], _MM_SHUFFLE(0, 1, 2, 3)) : quads[j];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * j), q);
        }
        if (x == last) {
            return width - 2;
        }
    }
}

template <int kSecond, bool kMirror>
VOBX_TARGET_AVX2 int passRowAvx2(const std::uint8_t* up, const std::uint8_t* row,
                                 const std::uint8_t* down, std::uint8_t* dst, int width) {
    const __m256i evenPixels = _mm256_set1_epi16(0x00ff);
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    // The last block ends at the last inner pixel and may overlap the one before it:
    // the pass reads only the input, so a pixel written twice gets the same bytes.
    const int last = width - 1 - 32;
    if (last < 1) {
        return 0;
    }
    for (int x = 1;; x = x + 32 < last ? x + 32 : last) {
        const __m256i own = load256(row + x);
        const __m256i h = meanBytes(load256(row + x - 1), load256(row + x + 1));
        const __m256i v = meanBytes(load256(up + x), load256(down + x));
        const __m256i d = meanBytes(load256(up + x - 1), load256(up + x + 1), load256(down + x - 1),
                                    load256(down + x + 1));
        __m256i planes[4];
        planes[kSecond] = _mm256_blendv_epi8(h, own, evenPixels);
        planes[kSecond ^ 1] = _mm256_blendv_epi8(own, h, evenPixels);
        planes[kSecond ^ 3] = _mm256_blendv_epi8(d, v, evenPixels);
        planes[kSecond ^ 2] = _mm256_blendv_epi8(v, d, evenPixels);
        // Unpacking works within 128-bit halves: quads[j] holds pixels 4j .. 4j + 3 in
        // its low half and 16 + 4j .. 19 + 4j in its high half.
        const __m256i lo01 = _mm256_unpacklo_epi8(planes[0], planes[1]);
        const __m256i lo23 = _mm256_unpacklo_epi8(planes[2], planes[3]);
        const __m256i hi01 = _mm256_unpackhi_epi8(planes[0], planes[1]);
        const __m256i hi23 = _mm256_unpackhi_epi8(planes[2], planes[3]);
        const __m256i q0 = _mm256_unpacklo_epi16(lo01, lo23);
        const __m256i q1 = _mm256_unpackhi_epi16(lo01, lo23);
        const __m256i q2 = _mm256_unpacklo_epi16(hi01, hi23);
        const __m256i q3 = _mm256_unpackhi_epi16(hi01, hi23);
        const __m256i octets[4] = {
            _mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q2, q3, 0x20),
            _mm256_permute2x128_si256(q0, q1, 0x31), _mm256_permute2x128_si256(q2, q3, 0x31)};
        std::uint8_t* block = dst + static_cast<Offset>(kMirror ? width - 32 - x : x) * kPixel;
        for (int j = 0; j < 4; ++j) {
            const __m256i o =
                kMirror ? _mm256_permutevar8x32_epi32(octets[3 - j], reversed) : octets[j];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32 * j), o);
        }
        if (x == last) {
            return width - 2;
        }
    }
}

template <bool kMirror>
PassBody passBody(simd::Isa isa, int second) {
    static constexpr PassBody kSse2[] = {passRowSse2<0, kMirror>, passRowSse2<1, kMirror>,
                                         passRowSse2<2, kMirror>, passRowSse2<3, kMirror>};
    static constexpr PassBody kAvx2[] = {passRowAvx2<0, kMirror>, passRowAvx2<1, kMirror>,
                                         passRowAvx2<2, kMirror>, passRowAvx2<3, kMirror>};
    switch (isa) {
        case simd::Isa::kSse2:
            return kSse2[second];
        case simd::Isa::kAvx2:
        case simd::Isa::kAvx512:
            return kAvx2[second];
        case simd::Isa::kPlain:
            break;
    }
    return nullptr;
}

#else

template <bool kMirror>
PassBody passBody(simd::Isa, int) {
    return nullptr;
}

#endif

// Pixel x of a frame row from the rows above, at and below it (rows[0 .. 2]).
template <int kOwn, bool kLeft, bool kRight, bool kUp, bool kDown, class Reader>
void passPixel(const Reader& reader, const std::uint8_t* const (&rows)[3], int x, std::uint8_t* p) {
    p[kOwn] = reader.at(rows[1], x);
    fillPixel<kOwn, kLeft, kRight, kUp, kDown>(
        [&](int dy, int dx, int) { return reader.at(rows[1 + dy], x + dx); }, p);
}

// One frame row whose pixel 0 has plane kFirst: the first pixel, pairs of inner pixels,
// the last pixel, each written at its place in the output row; interior rows may hand the
// inner pixels to a row body first.
template <int kFirst, bool kUp, bool kDown, bool kMirror, class Reader>
void passRow(PassBody body, const Reader& reader, const std::uint8_t* const (&rows)[3],
             std::uint8_t* dst, int width) {
    constexpr int kSecond = kFirst ^ 1;
    const auto at = [&](int x) { return pixelAt<Bgr32, kMirror>(dst, width, x); };
    passPixel<kFirst, false, true, kUp, kDown>(reader, rows, 0, at(0));
    int done = 0;
    if constexpr (kUp && kDown) {
        done = body ? body(rows[0], rows[1], rows[2], dst, width) : 0;
    }
    for (int x = 1 + done; x < width - 1; x += 2) {
        passPixel<kSecond, true, true, kUp, kDown>(reader, rows, x, at(x));
        passPixel<kFirst, true, true, kUp, kDown>(reader, rows, x + 1, at(x + 1));
    }
    passPixel<kSecond, true, false, kUp, kDown>(reader, rows, width - 1, at(width - 1));
}

template <bool kUp, bool kDown, bool kMirror, class Reader>
void passRowOfPlane(PassBody body, int firstPlane, const Reader& reader,
                    const std::uint8_t* const (&rows)[3], std::uint8_t* dst, int width) {
    switch (firstPlane) {
        case 0:
            passRow<0, kUp, kDown, kMirror>(body, reader, rows, dst, width);
            break;
        case 1:
            passRow<1, kUp, kDown, kMirror>(body, reader, rows, dst, width);
            break;
        case 2:
            passRow<2, kUp, kDown, kMirror>(body, reader, rows, dst, width);
            break;
        default:
            passRow<3, kUp, kDown, kMirror>(body, reader, rows, dst, width);
            break;
    }
}

template <class Reader>
void fourPlaneOnePass(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                      int height, int F, int A, int flipX, int flipV, int interlaced,
                      const Reader& reader) {
    const std::size_t stride = strideOf<Bgr32>(width);
    const auto src = [&](int i) {
        return frameRow(in, Reader::rowBytes(width), height, interlaced, i);
    };
    const auto firstPlane = [&](int i) { return planeOf(RowSites::of(F, A, i), true); };
    withFlag(flipX, [&](auto mirror) {
        constexpr bool kMirror = decltype(mirror)::value;
        // Rows alternate between two plane patterns, so between two bodies.
        const PassBody bodies[2] = {passBody<kMirror>(isa, firstPlane(0) ^ 1),
                                    passBody<kMirror>(isa, firstPlane(1) ^ 1)};
        const auto dst = [&](int i) { return outputRow(out, stride, height, flipV, i); };
        const int last = height - 1;
        forLastRows(height, 0, outputOrder(flipV), [&](RowRange rows) {
            for (int i = rows.begin; i < rows.end; ++i) {
                if (i == 0) {
                    passRowOfPlane<false, true, kMirror>(nullptr, firstPlane(0), reader,
                                                         {nullptr, src(0), src(1)}, dst(0), width);
                } else if (i == last) {
                    passRowOfPlane<true, false, kMirror>(nullptr, firstPlane(last), reader,
                                                         {src(last - 1), src(last), nullptr},
                                                         dst(last), width);
                } else {
                    passRowOfPlane<true, true, kMirror>(bodies[i % 2], firstPlane(i), reader,
                                                        {src(i - 1), src(i), src(i + 1)}, dst(i),
                                                        width);
                }
            }
        });
    });
}

// Without a table the samples go straight into the one pass; with one, the placement
// looks each sample up once and the fill completes the buffer.
void fourPlaneDemosaic8To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                            int height, int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    if (!table) {
        fourPlaneOnePass(isa, out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                         interlaced, Read8<false>{});
        return;
    }
    twoPass(
        [isa](std::uint8_t* o, const std::uint8_t* i, int w, int h, int F, int A, int fx, int fv,
              int fields, const std::uint8_t* t) {
            placeFourPlanes8To32(isa, o, i, w, h, F, A, fx, fv, fields, t);
        },
        [isa](std::uint8_t* buffer, int w, int h, int blueRow, int green) {
            fourPlaneFill32(isa, buffer, w, h, blueRow, green);
        },
        out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, table);
}

constexpr KernelForm kForms[] = {
    {"FourPlaneDemosaic8To32",
     [](simd::Isa isa, const KernelCall& c) {
         fourPlaneDemosaic8To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"PlaceFourPlanes8To32",
     [](simd::Isa isa, const KernelCall& c) {
         placeFourPlanes8To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                              c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"FourPlaneFill32",
     [](simd::Isa isa, const KernelCall& c) {
         fourPlaneFill32(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
     }},
};

}  // namespace

namespace detail {

std::span<const KernelForm> fourPlaneForms() {
    return kForms;
}

}  // namespace detail

void FourPlaneDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    fourPlaneDemosaic8To32(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                           flipX, flipV, interlaced, table);
}

void PlaceFourPlanes8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                          int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                          int interlaced, const std::uint8_t* table) {
    placeFourPlanes8To32(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                         flipX, flipV, interlaced, table);
}

void FourPlaneFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    fourPlaneFill32(simd::bestIsa(), buffer, width, height, blueRow, green);
}

}  // namespace vobx
