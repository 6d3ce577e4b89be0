// Laplacian-corrected adaptive demosaic.
//
// The kernels place the frame in source order (pixel (x, y) of the buffer holds site
// (x, y)), fill the missing channels in place, and then move the finished pixels to their
// flipped places. Legend: X is a site's placed sample (its own channel), G the green plane
// (X at green sites, computed at red and blue sites), K the colour of a row's red or blue
// sites and Q the other one. The fill
//   1. completes the outer ring by the first-order border rules (truncating means);
//   2. gives the red and blue sites of the second ring a green along the smaller of the
//      horizontal and vertical green differences;
//   3. gives the red and blue core sites a green corrected by the second difference of
//      their own colour:
//                K
//                G          u = 2 K - K(x - 2) - K(x + 2)
//            K G K G K      v = 2 K - K(y - 2) - K(y + 2)
//                G          horizontal gradient |G(x + 1) - G(x - 1)| + |u|, the
//                K          vertical one likewise; the smaller one wins
//   4. interpolates red and blue of the interior as differences against the green plane.
// Steps 1 to 3 read only placed samples and step 4 reads placed samples and the finished
// green plane; no step writes what it reads, so the order of a walk does not matter.
// Steps 1 and 2 are walks along the four sides, so the loops of steps 3 and 4 need no
// bounds tests. Corrections are quarters of signed differences, truncated toward zero.

#include "conversion/laplacian.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "conversion/detail/bgr_avx512.h"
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

// The working image: pixel (x, y) of the buffer holds source site (x, y), whose phase is
// (blueRow, green) at (0, 0).
template <class Writer>
struct Image {
    std::uint8_t* buffer;
    int width;
    int height;
    int blueRow;
    int green;
    Offset stride;

    static constexpr Offset kPixel = Writer::kBytes;

    std::uint8_t* at(int x, int y) const { return buffer + y * stride + x * kPixel; }
    // The channel of a site's own sample.
    int channelOf(int x, int y) const {
        const RowSites sites = RowSites::of(blueRow, green, y);
        return ((x & 1) == 0) == sites.evenGreen ? kGreen : sites.rowColour;
    }
};

template <class Writer>
int get(const std::uint8_t* p, int channel) {
    return Writer::get(p, channel);
}

template <class Writer>
void set(std::uint8_t* p, int channel, int v) {
    Writer::set(p, channel, static_cast<typename Writer::Channel>(v));
}

template <class Writer>
int clampChannel(int v) {
    constexpr int kMax = std::numeric_limits<typename Writer::Channel>::max();
    return std::clamp(v, 0, kMax);
}

int mean(int a, int b) {
    return (a + b) >> 1;
}
int roundedMean(int a, int b) {
    return (a + b + 1) >> 1;
}
// A quarter of the second difference d, (d + 1) / 4 truncated toward zero.
int correction(int d) {
    return (d + 1) / 4;
}
int absolute(int v) {
    return v < 0 ? -v : v;
}

// The estimate of the direction whose gradient is smaller, or the mean of both truncated
// toward zero when the gradients are equal. Chosen with masks rather than branches: which
// direction wins is unpredictable on real images.
int pickSmaller(int gradientA, int gradientB, int a, int b) {
    const int aWins = -static_cast<int>(gradientA < gradientB);
    const int bWins = -static_cast<int>(gradientB < gradientA);
    const int tie = ~(aWins | bWins);
    return (a & aWins) | (b & bWins) | (((a + b) / 2) & tie);
}

// Green of a red or blue site from its four green neighbours (at -a, +a, -b, +b): the mean
// of the pair that differs less, or of all four when both differ equally.
template <class Writer>
void gradientGreen(std::uint8_t* p, Offset a, Offset b) {
    const int a0 = get<Writer>(p - a, kGreen);
    const int a1 = get<Writer>(p + a, kGreen);
    const int b0 = get<Writer>(p - b, kGreen);
    const int b1 = get<Writer>(p + b, kGreen);
    const int da = absolute(a1 - a0);
    const int db = absolute(b1 - b0);
    set<Writer>(p, kGreen,
                da < db   ? mean(a0, a1)
                : db < da ? mean(b0, b1)
                          : (a0 + a1 + b0 + b1) >> 2);
}

// A corner site (x, y); its horizontal neighbour lies at x + ix, its vertical one at y + iy.
template <class Writer>
void corner(const Image<Writer>& im, int x, int y, int ix, int iy) {
    std::uint8_t* p = im.at(x, y);
    const Offset h = ix * Image<Writer>::kPixel;
    const Offset v = iy * im.stride;
    const int k = RowSites::of(im.blueRow, im.green, y).rowColour;
    const int q = kRed - k;
    if (im.channelOf(x, y) == kGreen) {
        set<Writer>(p, k, get<Writer>(p + h, k));
        set<Writer>(p, q, get<Writer>(p + v, q));
    } else {
        set<Writer>(p, kGreen, mean(get<Writer>(p + h, kGreen), get<Writer>(p + v, kGreen)));
        set<Writer>(p, q, get<Writer>(p + h + v, q));
    }
}

// One side of the frame between its corners: n sites from (x0, y0) in steps of (dx, dy),
// with (ix, iy) pointing into the frame. The side alternates green sites and sites of one
// colour k; the other colour q lies on the line next to it, whose red and blue sites from
// index ringFrom to n - 1 - ringFrom belong to the second ring and get their green here.
//
//   side:   k G k G      green site: k = mean along the side, q = the site inward
//   inward: G q G q      k site: green = mean along the side, q = mean of the two inward
//                        diagonals
template <class Writer>
void walkSide(const Image<Writer>& im, int x0, int y0, int dx, int dy, int n, int ix, int iy,
              int ringFrom) {
    const Offset along = dy * im.stride + dx * Image<Writer>::kPixel;
    const Offset in = iy * im.stride + ix * Image<Writer>::kPixel;
    std::uint8_t* const first = im.at(x0, y0);
    const bool firstGreen = im.channelOf(x0, y0) == kGreen;
    const int k = firstGreen ? im.channelOf(x0 + dx, y0 + dy) : im.channelOf(x0, y0);
    const int q = kRed - k;
    const auto greenSite = [&](std::uint8_t* p) {
        set<Writer>(p, k, mean(get<Writer>(p - along, k), get<Writer>(p + along, k)));
        set<Writer>(p, q, get<Writer>(p + in, q));
    };
    const auto colourSite = [&](std::uint8_t* p) {
        set<Writer>(p, kGreen,
                    mean(get<Writer>(p - along, kGreen), get<Writer>(p + along, kGreen)));
        set<Writer>(p, q, mean(get<Writer>(p + in - along, q), get<Writer>(p + in + along, q)));
    };
    withFlag(firstGreen, [&](auto siteZeroGreen) {
        for (int i = 1; i < n - 1; i += 2) {
            std::uint8_t* p = first + i * along;
            if constexpr (decltype(siteZeroGreen)::value) {
                colourSite(p);
                greenSite(p + along);
            } else {
                greenSite(p);
                colourSite(p + along);
            }
        }
    });
    // Site i of the inward line is red or blue where site i of the side is green.
    const bool fromSideGreen = ((ringFrom & 1) == 0) == firstGreen;
    for (int i = fromSideGreen ? ringFrom : ringFrom + 1; i <= n - 1 - ringFrom; i += 2) {
        gradientGreen<Writer>(first + in + i * along, along, in);
    }
}

// The core green and the red and blue of the interior run in vertical strips. A strip
// keeps, for a few rows, the placed samples of its columns and their green plane as
// plain arrays, so that each placed sample is read from the buffer once per strip, and
// the rows of the interior are finished as soon as the green of their neighbours is
// known: core green of row r + 1, then red and blue of row r.
using Plane = std::uint16_t;

// Interior columns a strip finishes (even), and the samples it keeps per row: three more
// on each side, since the core green one column beyond the strip reads two sites away.
constexpr int kStrip = 512;
constexpr int kSpan = kStrip + 6;

struct StripRows {
    Plane m[5][kSpan];  // placed samples of five consecutive rows, by row modulo 5
    Plane g[3][kSpan];  // green plane of three consecutive rows, by row modulo 3
};

// Row bodies. Each does the longest run of whole vectors from the start of its range and
// returns how many pixels it did; the plain loops finish the range. A null body does
// nothing.
//
// own: the placed samples of n pixels from p (an even column), ownEven and ownOdd the
// channels of the even and odd sites.
using OwnBody = int (*)(const std::uint8_t* p, Plane* dst, int n, int ownEven, int ownOdd);
// green: the green plane of n sites of a core row from dst (an even column), given the
// placed samples of rows y - 2 .. y + 2 at that column; firstGreen says whether the first
// site is green.
using GreenBody = int (*)(const Plane* const* m, Plane* dst, int n, bool firstGreen);
// interior: red and blue of n pixels from p, given the placed samples and the green plane
// of rows r - 1 .. r + 1 at that column; the whole pixel is written.
using InteriorBody = int (*)(const Plane* const* m, const Plane* const* g, std::uint8_t* p, int n,
                             bool firstGreen, bool rowBlue);

struct FillBodies {
    OwnBody own = nullptr;
    GreenBody green = nullptr;
    InteriorBody interior = nullptr;
};

// Calls green(i) and colour(i) for i = from .. n - 1 by pairs, without a per-site test;
// from and n are even (strips, core ranges and vector runs all cover whole pairs).
template <bool kFirstGreen, class GreenSite, class ColourSite>
void alternate(int from, int n, GreenSite green, ColourSite colour) {
    for (int i = from; i < n; i += 2) {
        if constexpr (kFirstGreen) {
            green(i);
            colour(i + 1);
        } else {
            colour(i);
            green(i + 1);
        }
    }
}

template <class Writer>
void readOwn(OwnBody body, const std::uint8_t* p, Plane* dst, int n, int ownEven, int ownOdd) {
    constexpr Offset kP = Writer::kBytes;
    int i = body ? body(p, dst, n, ownEven, ownOdd) : 0;
    for (; i < n; i += 2) {
        dst[i] = get<Writer>(p + i * kP, ownEven);
        dst[i + 1] = get<Writer>(p + (i + 1) * kP, ownOdd);
    }
}

template <class Writer>
void readGreen(const std::uint8_t* p, Plane* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = get<Writer>(p + i * Writer::kBytes, kGreen);
    }
}

// The per-site rules, shared by the layouts the strips keep their rows in.
//
// Core green of a K site from K, its same-colour neighbours two sites away along the row
// and the column, and its four green neighbours.
template <class Writer>
int coreGreenOf(int k, int kLeft, int kRight, int kUp, int kDown, int gLeft, int gRight, int gUp,
                int gDown) {
    const int u = 2 * k - kLeft - kRight;
    const int v = 2 * k - kUp - kDown;
    const int dH = absolute(gRight - gLeft) + absolute(u);
    const int dV = absolute(gDown - gUp) + absolute(v);
    const int eh = roundedMean(gLeft, gRight) + correction(u);
    const int ev = roundedMean(gUp, gDown) + correction(v);
    return clampChannel<Writer>(pickSmaller(dH, dV, eh, ev));
}

// A colour from its two samples a and b on either side of a site of green g, corrected by the
// second difference of the green plane along them (green ga at a, gb at b).
template <class Writer>
int alongPair(int a, int b, int g, int ga, int gb) {
    return clampChannel<Writer>(roundedMean(a, b) + correction(2 * g - ga - gb));
}

// Q of a K site of green g along the diagonal whose gradient |X difference| + |2 G - G - G|
// is smaller: the first diagonal from up-left to down-right, the second from up-right to
// down-left; x are the placed Q samples at the corners, f their green.
template <class Writer>
int diagonalOf(int g, int xUpLeft, int xUpRight, int xDownLeft, int xDownRight, int fUpLeft,
               int fUpRight, int fDownLeft, int fDownRight) {
    const int d1 = 2 * g - fUpLeft - fDownRight;
    const int d2 = 2 * g - fUpRight - fDownLeft;
    const int diagonal1 = absolute(xDownRight - xUpLeft) + absolute(d1);
    const int diagonal2 = absolute(xUpRight - xDownLeft) + absolute(d2);
    const int e1 = roundedMean(xUpLeft, xDownRight) + correction(d1);
    const int e2 = roundedMean(xUpRight, xDownLeft) + correction(d2);
    return clampChannel<Writer>(pickSmaller(diagonal1, diagonal2, e1, e2));
}

// Green of the core sites: m holds rows y - 2 .. y + 2, each at the first site.
template <class Writer, bool kFirstGreen>
void coreGreenPlain(const Plane* const* m, Plane* dst, int from, int n) {
    const Plane* c = m[2];
    alternate<kFirstGreen>(
        from, n, [&](int i) { dst[i] = c[i]; },
        [&](int i) {
            dst[i] = static_cast<Plane>(coreGreenOf<Writer>(
                c[i], c[i - 2], c[i + 2], m[0][i], m[4][i], c[i - 1], c[i + 1], m[1][i], m[3][i]));
        });
}

// Red and blue of interior pixels, written into the two missing channels: m and g hold
// rows r - 1 .. r + 1, each at the first pixel p.
//
//   green site:         K from left and right, Q from above and below
//   K site:   Q . Q     Q along the diagonal whose gradient |X difference| + |2 G - G - G|
//             . K .     is smaller
//             Q . Q
template <class Writer, bool kFirstGreen, int kK>
void interiorPlain(const Plane* const* m, const Plane* const* g, std::uint8_t* p, int from, int n) {
    constexpr int kQ = kRed - kK;
    constexpr Offset kP = Writer::kBytes;
    const Plane* mu = m[0];
    const Plane* mc = m[1];
    const Plane* md = m[2];
    const Plane* gu = g[0];
    const Plane* gc = g[1];
    const Plane* gd = g[2];
    alternate<kFirstGreen>(
        from, n,
        [&](int i) {
            std::uint8_t* q = p + i * kP;
            set<Writer>(q, kK,
                        alongPair<Writer>(mc[i - 1], mc[i + 1], gc[i], gc[i - 1], gc[i + 1]));
            set<Writer>(q, kQ, alongPair<Writer>(mu[i], md[i], gc[i], gu[i], gd[i]));
        },
        [&](int i) {
            std::uint8_t* q = p + i * kP;
            set<Writer>(q, kGreen, gc[i]);
            set<Writer>(q, kQ,
                        diagonalOf<Writer>(gc[i], mu[i - 1], mu[i + 1], md[i - 1], md[i + 1],
                                           gu[i - 1], gu[i + 1], gd[i - 1], gd[i + 1]));
        });
}

#if VOBX_SIMD_X86

// 8-bit fills in 16-bit lanes: samples are 0..255, second differences -510..510, the
// gradients at most 765 and the sums of two estimates -254..764, so nothing overflows.

inline __m128i load16(const Plane* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(Plane* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
// (t + 1) / 4 truncated toward zero: negative sums get 3 added before the shift.
inline __m128i correction16(__m128i t) {
    const __m128i t1 = _mm_add_epi16(t, _mm_set1_epi16(1));
    return _mm_srai_epi16(
        _mm_add_epi16(t1, _mm_and_si128(_mm_srai_epi16(t1, 15), _mm_set1_epi16(3))), 2);
}
// (a + b + 1) >> 1 of values 0..255.
inline __m128i roundedMean16(__m128i a, __m128i b) {
    return _mm_avg_epu16(a, b);
}
inline __m128i select16(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i pick16(__m128i gradientA, __m128i gradientB, __m128i a, __m128i b) {
    const __m128i aWins = _mm_cmplt_epi16(gradientA, gradientB);
    const __m128i bWins = _mm_cmpgt_epi16(gradientA, gradientB);
    const __m128i sum = _mm_add_epi16(a, b);
    const __m128i half = _mm_srai_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 15)), 1);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(aWins, a), _mm_and_si128(bWins, b)),
                        _mm_andnot_si128(_mm_or_si128(aWins, bWins), half));
}
inline __m128i clamp16(__m128i v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}
// Lanes of green sites: the even lanes when the first site is green.
inline __m128i greenLanes16(bool firstGreen) {
    const __m128i even = _mm_set1_epi32(0xffff);
    return firstGreen ? even : _mm_xor_si128(even, _mm_set1_epi32(-1));
}

// Eight pixels from 16-bit channel values: 32-bit pixels keep their fourth byte, 24-bit
// ones are packed from the words 0 r g b and stored as 16 and 8 bytes.
inline void storePixels32(std::uint8_t* p, __m128i b, __m128i g, __m128i r) {
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xff000000u));
    __m128i* q = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(
        q, _mm_or_si128(_mm_unpacklo_epi16(bg, r), _mm_and_si128(_mm_loadu_si128(q), keep)));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_unpackhi_epi16(bg, r),
                                         _mm_and_si128(_mm_loadu_si128(q + 1), keep)));
}
// Four words 0 r g b to their twelve bytes, the last four bytes zero.
inline __m128i pack24(__m128i words) {
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(words, _mm_set1_epi64x(0xffffffff)),
                     _mm_and_si128(_mm_srli_epi64(words, 8), _mm_set1_epi64x(0xffffff000000)));
    const __m128i low = _mm_set_epi64x(0, -1);
    return _mm_or_si128(_mm_and_si128(pairs, low), _mm_srli_si128(_mm_andnot_si128(low, pairs), 2));
}
inline void storePixels24(std::uint8_t* p, __m128i b, __m128i g, __m128i r) {
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i first = pack24(_mm_unpacklo_epi16(bg, r));
    const __m128i second = pack24(_mm_unpackhi_epi16(bg, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(second, 4));
}
template <int kBytes>
inline void storePixels(std::uint8_t* p, __m128i b, __m128i g, __m128i r) {
    if constexpr (kBytes == 4) {
        storePixels32(p, b, g, r);
    } else {
        storePixels24(p, b, g, r);
    }
}

// Own samples of 32-bit pixels: each pixel word shifted by its own channel.
int own32Sse2(const std::uint8_t* p, Plane* dst, int n, int ownEven, int ownOdd) {
    const __m128i evenShift = _mm_cvtsi32_si128(8 * ownEven);
    const __m128i oddShift = _mm_cvtsi32_si128(8 * ownOdd);
    const __m128i evenPixels = _mm_set_epi32(0, -1, 0, -1);
    const __m128i byte = _mm_set1_epi32(0xff);
    const auto own = [&](__m128i v) {
        return _mm_and_si128(
            byte, select16(evenPixels, _mm_srl_epi32(v, evenShift), _mm_srl_epi32(v, oddShift)));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + 4 * i);
        store16(dst + i, _mm_packs_epi32(own(_mm_loadu_si128(q)), own(_mm_loadu_si128(q + 1))));
    }
    return i;
}

int coreGreenSse2(const Plane* const* m, Plane* dst, int n, bool firstGreen) {
    const __m128i green = greenLanes16(firstGreen);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i c = load16(m[2] + i);
        const __m128i c2 = _mm_add_epi16(c, c);
        const __m128i gl = load16(m[2] + i - 1);
        const __m128i gr = load16(m[2] + i + 1);
        const __m128i gu = load16(m[1] + i);
        const __m128i gd = load16(m[3] + i);
        const __m128i u =
            _mm_sub_epi16(_mm_sub_epi16(c2, load16(m[2] + i - 2)), load16(m[2] + i + 2));
        const __m128i v = _mm_sub_epi16(_mm_sub_epi16(c2, load16(m[0] + i)), load16(m[4] + i));
        const __m128i dH = _mm_add_epi16(abs16(_mm_sub_epi16(gr, gl)), abs16(u));
        const __m128i dV = _mm_add_epi16(abs16(_mm_sub_epi16(gd, gu)), abs16(v));
        const __m128i eh = _mm_add_epi16(roundedMean16(gl, gr), correction16(u));
        const __m128i ev = _mm_add_epi16(roundedMean16(gu, gd), correction16(v));
        store16(dst + i, select16(green, c, clamp16(pick16(dH, dV, eh, ev))));
    }
    return i;
}

template <int kBytes>
int interiorSse2(const Plane* const* m, const Plane* const* g, std::uint8_t* p, int n,
                 bool firstGreen, bool rowBlue) {
    const __m128i green = greenLanes16(firstGreen);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i gc = load16(g[1] + i);
        const __m128i g2 = _mm_add_epi16(gc, gc);
        const __m128i mc = load16(m[1] + i);
        const __m128i mu = load16(m[0] + i);
        const __m128i md = load16(m[2] + i);
        const __m128i h =
            _mm_sub_epi16(_mm_sub_epi16(g2, load16(g[1] + i - 1)), load16(g[1] + i + 1));
        const __m128i v = _mm_sub_epi16(_mm_sub_epi16(g2, load16(g[0] + i)), load16(g[2] + i));
        const __m128i row = clamp16(_mm_add_epi16(
            roundedMean16(load16(m[1] + i - 1), load16(m[1] + i + 1)), correction16(h)));
        const __m128i column = clamp16(_mm_add_epi16(roundedMean16(mu, md), correction16(v)));
        const __m128i xul = load16(m[0] + i - 1);
        const __m128i xur = load16(m[0] + i + 1);
        const __m128i xdl = load16(m[2] + i - 1);
        const __m128i xdr = load16(m[2] + i + 1);
        const __m128i d1 =
            _mm_sub_epi16(_mm_sub_epi16(g2, load16(g[0] + i - 1)), load16(g[2] + i + 1));
        const __m128i d2 =
            _mm_sub_epi16(_mm_sub_epi16(g2, load16(g[0] + i + 1)), load16(g[2] + i - 1));
        const __m128i diagonal1 = _mm_add_epi16(abs16(_mm_sub_epi16(xdr, xul)), abs16(d1));
        const __m128i diagonal2 = _mm_add_epi16(abs16(_mm_sub_epi16(xur, xdl)), abs16(d2));
        const __m128i e1 = _mm_add_epi16(roundedMean16(xul, xdr), correction16(d1));
        const __m128i e2 = _mm_add_epi16(roundedMean16(xur, xdl), correction16(d2));
        const __m128i diagonal = clamp16(pick16(diagonal1, diagonal2, e1, e2));
        // Green sites: K along the row, Q along the column; K sites: Q along a diagonal.
        const __m128i k = select16(green, row, mc);
        const __m128i q = select16(green, column, diagonal);
        if (rowBlue) {
            storePixels<kBytes>(p + i * kBytes, k, gc, q);
        } else {
            storePixels<kBytes>(p + i * kBytes, q, gc, k);
        }
    }
    return i;
}

// AVX2 forms: the same steps on sixteen lanes.

VOBX_TARGET_AVX2 inline __m256i load16x16(const Plane* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// T(t1, 4) as the magnitude shifted with the sign put back.
VOBX_TARGET_AVX2 inline __m256i quarter16(__m256i t1) {
    return _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(t1), 2), t1);
}
VOBX_TARGET_AVX2 inline __m256i correction16(__m256i t) {
    return quarter16(_mm256_add_epi16(t, _mm256_set1_epi16(1)));
}
VOBX_TARGET_AVX2 inline __m256i select16(__m256i mask, __m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, mask);
}
VOBX_TARGET_AVX2 inline __m256i pick16(__m256i gradientA, __m256i gradientB, __m256i a, __m256i b) {
    const __m256i aWins = _mm256_cmpgt_epi16(gradientB, gradientA);
    const __m256i bWins = _mm256_cmpgt_epi16(gradientA, gradientB);
    const __m256i sum = _mm256_add_epi16(a, b);
    const __m256i half = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_srli_epi16(sum, 15)), 1);
    return select16(aWins, a, select16(bWins, b, half));
}
VOBX_TARGET_AVX2 inline __m256i clamp16(__m256i v) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}
VOBX_TARGET_AVX2 inline __m256i sub3(__m256i a, __m256i b, __m256i c) {
    return _mm256_sub_epi16(_mm256_sub_epi16(a, b), c);
}
VOBX_TARGET_AVX2 inline __m256i gradient(__m256i a, __m256i b, __m256i d) {
    return _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a, b)), _mm256_abs_epi16(d));
}
VOBX_TARGET_AVX2 inline __m256i estimate(__m256i a, __m256i b, __m256i d) {
    return _mm256_add_epi16(_mm256_avg_epu16(a, b), correction16(d));
}

// The paired rows of the AVX2 and AVX-512 forms. A strip from column s keeps each row as two
// arrays in pair order, pair p holding columns s + 2p and s + 2p + 1: the row's green sites and
// its K sites. A vector then holds sites of one kind and computes only what they need, where
// lanes of alternating sites would compute every rule and keep half. Pair p of an array lies at
// index p + kPairMargin: the kept columns reach two pairs beyond the strip, and with a margin of
// one AVX-512 vector the arrays' vectors from pair 0 lie on cache lines. The last vector of a row
// may run past its pairs; kPairSlack more pairs (an AVX-512 vector's) hold what it reads and
// writes there.
//
// Interior columns a strip of paired rows finishes: the whole row for nearly every camera.
// Each strip walks down the frame on its own, which at camera sizes reads the frame from
// memory again (one thread, 5472 x 3648: 19.5 ms in one strip, 21.6 ms in strips of 2048
// columns; 1280 x 1024: 0.98 ms against 1.16 ms in strips of 512). The rows take 109 KB of
// stack.
constexpr int kPairMargin = 32;
constexpr int kPairSlack = 32;
constexpr int kPairedStrip = 8192;
constexpr int kPairs = kPairedStrip / 2 + 2 * kPairMargin + kPairSlack;

struct alignas(64) PairedRows {
    Plane green[5][kPairs];   // placed samples of the green sites, by row modulo 5
    Plane colour[5][kPairs];  // placed samples of the K sites, by row modulo 5
    Plane filled[3][kPairs];  // the green plane at the K sites, by row modulo 3

    // Zeroes the entries that rows of that width use, since the last vector of a row reads
    // into the slack.
    void clear(int width) {
        const std::size_t bytes =
            sizeof(Plane) *
            static_cast<std::size_t>(std::min(kPairs, width / 2 + 2 * kPairMargin + kPairSlack));
        for (int i = 0; i < 5; ++i) {
            std::memset(green[i], 0, bytes);
            std::memset(colour[i], 0, bytes);
        }
        for (auto& row : filled) {
            std::memset(row, 0, bytes);
        }
    }
};

// The rows a core green or an interior row reads, each array at the first pair of the
// range. Whether the row's first sites are green (firstGreen) sets the pairs of the
// neighbours: the green left of a K site lies in the same pair or the one before, the K site
// left of a green site in the one before or the same, and the Q sites left of a K site in the
// rows above and below in the same pair or the one before.
struct PairedRowSet {
    const Plane* green;       // green samples of the row
    const Plane* colour;      // K samples of the row
    const Plane* filled;      // green plane at its K sites
    const Plane* colourUp;    // Q samples of the row above (core green: K two rows above)
    const Plane* colourDown;  // Q samples of the row below (core green: K two rows below)
    const Plane* filledUp;    // green plane at the Q sites above (core green: greens above)
    const Plane* filledDown;  // green plane at the Q sites below (core green: greens below)
};

template <bool kFirstGreen>
struct PairOffsets {
    static constexpr int kGreenLeftOfColour = kFirstGreen ? 0 : -1;
    static constexpr int kColourLeftOfGreen = kFirstGreen ? -1 : 0;
    static constexpr int kDiagonalLeft = kFirstGreen ? 0 : -1;
};

// Row bodies of the paired rows. own: the placed samples of n pairs of pixels from p, the
// first sites' (channel firstChannel) into first and the second sites' into second, in whole
// vectors from the start; it returns how many pairs it did, and the plain loop finishes the
// row, since a vector past the row's end would read past the buffer. green: the core green of
// n K sites; its last vector may write past them into the slack. interior: n pairs of
// finished pixels from p, whose first site is green when firstGreen is set; its last vector
// writes only its pairs.
using PairedOwnBody = int (*)(const std::uint8_t* p, Plane* first, Plane* second, int n,
                              int firstChannel, int secondChannel);
using PairedGreenBody = void (*)(const PairedRowSet& rows, Plane* dst, int n, bool firstGreen);
using PairedInteriorBody = void (*)(const PairedRowSet& rows, std::uint8_t* p, int n,
                                    bool firstGreen, bool rowBlue);

struct PairedBodies {
    PairedOwnBody own = nullptr;
    PairedGreenBody green = nullptr;
    PairedInteriorBody interior = nullptr;
};

// Own samples of 24-bit and 48-bit pixels, eight pairs (48 or 96 bytes) at a time: each
// 16-byte chunk of them in both halves, the low half picking the first sites' samples and the
// high half the second sites', a sample of one byte (24-bit) or two (48-bit) into each word.
template <int kBytes>
struct OwnMasks {
    std::uint8_t pick[kBytes][32];
};
template <int kBytes>
constexpr OwnMasks<kBytes> ownMasks(int firstChannel, int secondChannel) {
    constexpr int kSample = kBytes / 3;
    OwnMasks<kBytes> m{};
    for (int chunk = 0; chunk < kBytes; ++chunk) {
        for (int half = 0; half < 2; ++half) {
            for (int pair = 0; pair < 8; ++pair) {
                const int at = 2 * kBytes * pair + (half == 0 ? kSample * firstChannel
                                                              : kBytes + kSample * secondChannel);
                for (int byte = 0; byte < 2; ++byte) {
                    const bool inChunk = byte < kSample && (at + byte) / 16 == chunk;
                    m.pick[chunk][16 * half + 2 * pair + byte] =
                        inChunk ? static_cast<std::uint8_t>((at + byte) % 16) : 0x80;
                }
            }
        }
    }
    return m;
}
// By the channels of the first and the second sites.
template <int kBytes>
struct OwnTable {
    OwnMasks<kBytes> masks[3][3];
};
template <int kBytes>
constexpr OwnTable<kBytes> ownTable() {
    OwnTable<kBytes> t{};
    for (int first = 0; first < 3; ++first) {
        for (int second = 0; second < 3; ++second) {
            t.masks[first][second] = ownMasks<kBytes>(first, second);
        }
    }
    return t;
}
template <int kBytes>
alignas(32) constexpr OwnTable<kBytes> kOwnTable = ownTable<kBytes>();

VOBX_TARGET_AVX2 inline __m256i broadcast16(const std::uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VOBX_TARGET_AVX2 inline __m256i loadPick(const std::uint8_t* pick) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
}

template <int kBytes>
VOBX_TARGET_AVX2 int pairedOwnAvx2(const std::uint8_t* p, Plane* first, Plane* second, int n,
                                   int firstChannel, int secondChannel) {
    const OwnMasks<kBytes>& m = kOwnTable<kBytes>.masks[firstChannel][secondChannel];
    const __m256i pick0 = loadPick(m.pick[0]);
    const __m256i pick1 = loadPick(m.pick[1]);
    const __m256i pick2 = loadPick(m.pick[2]);
    const auto pickFrom = [&](const std::uint8_t* q, __m256i a, __m256i b,
                              __m256i c) VOBX_TARGET_AVX2 {
        return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(broadcast16(q), a),
                                               _mm256_shuffle_epi8(broadcast16(q + 16), b)),
                               _mm256_shuffle_epi8(broadcast16(q + 32), c));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint8_t* q = p + 2 * kBytes * i;
        __m256i words = pickFrom(q, pick0, pick1, pick2);
        if constexpr (kBytes == 6) {
            words = _mm256_or_si256(words, pickFrom(q + 48, loadPick(m.pick[3]),
                                                    loadPick(m.pick[4]), loadPick(m.pick[5])));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm256_castsi256_si128(words));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i),
                         _mm256_extracti128_si256(words, 1));
    }
    return i;
}

// Own samples of 32-bit pixels, eight pairs at a time: each pixel word shifted by its own
// channel, the first sites' words gathered below the second ones' in each half, then packed.
VOBX_TARGET_AVX2 inline __m256i ownWords32(const std::uint8_t* q, __m256i shift) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm256_permutevar8x32_epi32(
        _mm256_and_si256(_mm256_srlv_epi32(v, shift), _mm256_set1_epi32(0xff)),
        _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}
VOBX_TARGET_AVX2 int pairedOwn32Avx2(const std::uint8_t* p, Plane* first, Plane* second, int n,
                                     int firstChannel, int secondChannel) {
    const int s0 = 8 * firstChannel;
    const int s1 = 8 * secondChannel;
    const __m256i shift = _mm256_setr_epi32(s0, s1, s0, s1, s0, s1, s0, s1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint8_t* q = p + 8 * i;
        // Halves: the first sites of pairs 0-7, then the second sites.
        const __m256i words = _mm256_packs_epi32(ownWords32(q, shift), ownWords32(q + 32, shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm256_castsi256_si128(words));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i),
                         _mm256_extracti128_si256(words, 1));
    }
    return i;
}

// Byte picks for pixels whose channel bytes come packed with saturation from the words of
// sixteen pairs, each 128-bit half holding its eight first sites' bytes and then its eight
// second sites'. toPixels puts them in pixel order. For 24-bit pixels spread[c] puts pixel i
// of channel c at (3 i + c) mod 16, its place in output vector (3 i + c) / 16 (no two pixels
// of a channel meet there); in output vector o, takeGreen[o] and takeRed[o] select the places
// of green and of red.
struct PairPixelMasks {
    std::uint8_t toPixels[32];
    std::uint8_t spread[3][32];
    std::uint8_t takeGreen[3][32];
    std::uint8_t takeRed[3][32];
};
constexpr PairPixelMasks pairPixelMasks() {
    PairPixelMasks m{};
    const auto packedAt = [](int pixel) { return pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2; };
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 16; ++i) {
            m.toPixels[16 * half + i] = static_cast<std::uint8_t>(packedAt(i));
            for (int c = 0; c < 3; ++c) {
                m.spread[c][16 * half + (3 * i + c) % 16] = static_cast<std::uint8_t>(packedAt(i));
            }
        }
        for (int o = 0; o < 3; ++o) {
            for (int at = 0; at < 16; ++at) {
                const int c = (16 * o + at) % 3;
                m.takeGreen[o][16 * half + at] = c == 1 ? 0x80 : 0;
                m.takeRed[o][16 * half + at] = c == 2 ? 0x80 : 0;
            }
        }
    }
    return m;
}
alignas(32) constexpr PairPixelMasks kPairPixels = pairPixelMasks();

VOBX_TARGET_AVX2 inline __m256i load32Bytes(const std::uint8_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// Thirty-two pixels from the words of each channel at the first and the second sites of
// sixteen pairs, clamped to 0..255 by the saturating pack; 32-bit pixels keep their fourth
// byte.
template <int kBytes>
VOBX_TARGET_AVX2 inline void storePairsAvx2(std::uint8_t* p, __m256i b0, __m256i b1, __m256i g0,
                                            __m256i g1, __m256i r0, __m256i r1) {
    const PairPixelMasks& m = kPairPixels;
    const __m256i b = _mm256_packus_epi16(b0, b1);
    const __m256i g = _mm256_packus_epi16(g0, g1);
    const __m256i r = _mm256_packus_epi16(r0, r1);
    if constexpr (kBytes == 4) {
        const __m256i order = load32Bytes(m.toPixels);
        const __m256i bp = _mm256_shuffle_epi8(b, order);
        const __m256i gp = _mm256_shuffle_epi8(g, order);
        const __m256i rp = _mm256_shuffle_epi8(r, order);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i bgLow = _mm256_unpacklo_epi8(bp, gp);
        const __m256i bgHigh = _mm256_unpackhi_epi8(bp, gp);
        const __m256i rLow = _mm256_unpacklo_epi8(rp, zero);
        const __m256i rHigh = _mm256_unpackhi_epi8(rp, zero);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i p0 = _mm256_unpacklo_epi16(bgLow, rLow);
        const __m256i p1 = _mm256_unpackhi_epi16(bgLow, rLow);
        const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, rHigh);
        const __m256i p3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
        const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xff000000u));
        __m256i* q = reinterpret_cast<__m256i*>(p);
        const auto put = [keep](__m256i* at, __m256i v) VOBX_TARGET_AVX2 {
            _mm256_storeu_si256(at, _mm256_blendv_epi8(v, _mm256_loadu_si256(at), keep));
        };
        put(q, _mm256_permute2x128_si256(p0, p1, 0x20));
        put(q + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        put(q + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        put(q + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    } else {
        const __m256i bs = _mm256_shuffle_epi8(b, load32Bytes(m.spread[0]));
        const __m256i gs = _mm256_shuffle_epi8(g, load32Bytes(m.spread[1]));
        const __m256i rs = _mm256_shuffle_epi8(r, load32Bytes(m.spread[2]));
        const auto out = [&](int o) VOBX_TARGET_AVX2 {
            return _mm256_blendv_epi8(_mm256_blendv_epi8(bs, gs, load32Bytes(m.takeGreen[o])), rs,
                                      load32Bytes(m.takeRed[o]));
        };
        const __m256i out0 = out(0);
        const __m256i out1 = out(1);
        const __m256i out2 = out(2);
        // Each output vector holds 16 bytes of the first sixteen pixels and 16 of the others.
        __m256i* q = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(q, _mm256_permute2x128_si256(out0, out1, 0x20));
        _mm256_storeu_si256(q + 1, _mm256_permute2x128_si256(out2, out0, 0x30));
        _mm256_storeu_si256(q + 2, _mm256_permute2x128_si256(out1, out2, 0x31));
    }
}

template <bool kFirstGreen>
VOBX_TARGET_AVX2 void pairedGreenRow(const PairedRowSet& rows, Plane* dst, int n) {
    constexpr int kG = PairOffsets<kFirstGreen>::kGreenLeftOfColour;
    const Plane* const colour = rows.colour;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const green = rows.green + kG;
    const Plane* const greenUp = rows.filledUp;
    const Plane* const greenDown = rows.filledDown;
    for (int i = 0; i < n; i += 16) {
        const __m256i k = load16x16(colour + i);
        const __m256i k2 = _mm256_add_epi16(k, k);
        const __m256i u = sub3(k2, load16x16(colour + i - 1), load16x16(colour + i + 1));
        const __m256i v = sub3(k2, load16x16(up + i), load16x16(down + i));
        const __m256i gl = load16x16(green + i);
        const __m256i gr = load16x16(green + i + 1);
        const __m256i gu = load16x16(greenUp + i);
        const __m256i gd = load16x16(greenDown + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            clamp16(pick16(gradient(gr, gl, u), gradient(gd, gu, v),
                                           estimate(gl, gr, u), estimate(gu, gd, v))));
    }
}

VOBX_TARGET_AVX2 void pairedGreenAvx2(const PairedRowSet& rows, Plane* dst, int n,
                                      bool firstGreen) {
    if (firstGreen) {
        pairedGreenRow<true>(rows, dst, n);
    } else {
        pairedGreenRow<false>(rows, dst, n);
    }
}

template <int kBytes, bool kFirstGreen, bool kRowBlue>
VOBX_TARGET_AVX2 void pairedInteriorRow(const PairedRowSet& rows, std::uint8_t* p, int n) {
    constexpr int kB = PairOffsets<kFirstGreen>::kColourLeftOfGreen;
    constexpr int kC = PairOffsets<kFirstGreen>::kDiagonalLeft;
    // Local copies, which the pixel stores cannot alias.
    const Plane* const green = rows.green;
    const Plane* const colour = rows.colour;
    const Plane* const filled = rows.filled;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const filledUp = rows.filledUp;
    const Plane* const filledDown = rows.filledDown;
    const __m256i one = _mm256_set1_epi16(1);
    // The last pairs go through a block on the stack, so that nothing past them is written;
    // it starts as the pixels are, for the fourth bytes of 32-bit pixels.
    alignas(32) std::uint8_t block[32 * kBytes] = {};
    for (int i = 0; i < n; i += 16) {
        std::uint8_t* at = p + 2 * i * kBytes;
        const bool whole = i + 16 <= n;
        const std::size_t bytes = static_cast<std::size_t>(2 * (n - i) * kBytes);
        if (!whole) {
            std::memcpy(block, at, bytes);
        }
        // Green sites: K along the row, Q along the column.
        const __m256i g = load16x16(green + i);
        const __m256i g21 = _mm256_add_epi16(_mm256_add_epi16(g, g), one);
        const __m256i kRow = _mm256_add_epi16(
            _mm256_avg_epu16(load16x16(colour + i + kB), load16x16(colour + i + kB + 1)),
            quarter16(sub3(g21, load16x16(filled + i + kB), load16x16(filled + i + kB + 1))));
        const __m256i qColumn = _mm256_add_epi16(
            _mm256_avg_epu16(load16x16(up + i), load16x16(down + i)),
            quarter16(sub3(g21, load16x16(filledUp + i), load16x16(filledDown + i))));
        // K sites: Q along a diagonal.
        const __m256i f = load16x16(filled + i);
        const __m256i f2 = _mm256_add_epi16(f, f);
        const __m256i xul = load16x16(up + i + kC);
        const __m256i xur = load16x16(up + i + kC + 1);
        const __m256i xdl = load16x16(down + i + kC);
        const __m256i xdr = load16x16(down + i + kC + 1);
        const __m256i d1 =
            sub3(f2, load16x16(filledUp + i + kC), load16x16(filledDown + i + kC + 1));
        const __m256i d2 =
            sub3(f2, load16x16(filledUp + i + kC + 1), load16x16(filledDown + i + kC));
        const __m256i qDiagonal = pick16(gradient(xdr, xul, d1), gradient(xur, xdl, d2),
                                         estimate(xul, xdr, d1), estimate(xur, xdl, d2));
        const __m256i k = load16x16(colour + i);
        // Channel words of the first and the second sites; the pack clamps the estimates.
        const __m256i g0 = kFirstGreen ? g : f;
        const __m256i g1 = kFirstGreen ? f : g;
        const __m256i k0 = kFirstGreen ? kRow : k;
        const __m256i k1 = kFirstGreen ? k : kRow;
        const __m256i q0 = kFirstGreen ? qColumn : qDiagonal;
        const __m256i q1 = kFirstGreen ? qDiagonal : qColumn;
        std::uint8_t* dst = whole ? at : block;
        if constexpr (kRowBlue) {
            storePairsAvx2<kBytes>(dst, k0, k1, g0, g1, q0, q1);
        } else {
            storePairsAvx2<kBytes>(dst, q0, q1, g0, g1, k0, k1);
        }
        if (!whole) {
            std::memcpy(at, block, bytes);
        }
    }
}

template <int kBytes>
VOBX_TARGET_AVX2 void pairedInteriorAvx2(const PairedRowSet& rows, std::uint8_t* p, int n,
                                         bool firstGreen, bool rowBlue) {
    withFlag(firstGreen, [&](auto first) {
        withFlag(rowBlue, [&](auto blue) {
            pairedInteriorRow<kBytes, decltype(first)::value, decltype(blue)::value>(rows, p, n);
        });
    });
}

// The 48-bit fill in 32-bit lanes (AVX2 and AVX-512 only): second differences of 16-bit
// samples need 18 bits, and the sums of two estimates 19.

VOBX_TARGET_AVX2 inline __m256i load32x8(const Plane* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
VOBX_TARGET_AVX2 inline __m256i sub3Wide(__m256i a, __m256i b, __m256i c) {
    return _mm256_sub_epi32(_mm256_sub_epi32(a, b), c);
}
VOBX_TARGET_AVX2 inline __m256i gradientWide(__m256i a, __m256i b, __m256i d) {
    return _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(a, b)), _mm256_abs_epi32(d));
}
VOBX_TARGET_AVX2 inline __m256i estimateWide(__m256i a, __m256i b, __m256i d) {
    const __m256i mean =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_set1_epi32(1)), 1);
    const __m256i d1 = _mm256_add_epi32(d, _mm256_set1_epi32(1));
    const __m256i quarter = _mm256_srai_epi32(
        _mm256_add_epi32(d1, _mm256_and_si256(_mm256_srai_epi32(d1, 31), _mm256_set1_epi32(3))), 2);
    return _mm256_add_epi32(mean, quarter);
}
VOBX_TARGET_AVX2 inline __m256i pickWide(__m256i gradientA, __m256i gradientB, __m256i a,
                                         __m256i b) {
    const __m256i aWins = _mm256_cmpgt_epi32(gradientB, gradientA);
    const __m256i bWins = _mm256_cmpgt_epi32(gradientA, gradientB);
    const __m256i sum = _mm256_add_epi32(a, b);
    const __m256i half = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srli_epi32(sum, 31)), 1);
    const __m256i picked = select16(aWins, a, select16(bWins, b, half));
    return _mm256_min_epi32(_mm256_max_epi32(picked, _mm256_setzero_si256()),
                            _mm256_set1_epi32(65535));
}
VOBX_TARGET_AVX2 inline __m256i clampWide(__m256i v) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}
// Eight 32-bit lanes of 0..65535 to eight 16-bit values in order.
VOBX_TARGET_AVX2 inline __m128i narrowWide(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}

// Byte picks that interleave eight blue, green and red words into 48 bytes: pick[o][c]
// takes channel c's bytes into output vector o.
struct WideStoreMasks {
    std::uint8_t pick[3][3][16];
};
constexpr WideStoreMasks wideStoreMasks() {
    WideStoreMasks m{};
    for (int o = 0; o < 3; ++o) {
        for (int c = 0; c < 3; ++c) {
            for (int byte = 0; byte < 16; ++byte) {
                const int word = 8 * o + byte / 2;
                m.pick[o][c][byte] =
                    word % 3 == c ? static_cast<std::uint8_t>(2 * (word / 3) + byte % 2) : 0x80;
            }
        }
    }
    return m;
}
alignas(16) constexpr WideStoreMasks kWideStore = wideStoreMasks();

VOBX_TARGET_AVX2 inline void storePixels48(std::uint8_t* p, __m128i b, __m128i g, __m128i r) {
    const __m128i channels[3] = {b, g, r};
    for (int o = 0; o < 3; ++o) {
        __m128i out = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            out = _mm_or_si128(
                out, _mm_shuffle_epi8(channels[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                       kWideStore.pick[o][c]))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * o), out);
    }
}

// The 48-bit bodies of the paired rows: eight pairs a vector, 32-bit lanes.
template <bool kFirstGreen>
VOBX_TARGET_AVX2 void pairedGreenWideRow(const PairedRowSet& rows, Plane* dst, int n) {
    constexpr int kG = PairOffsets<kFirstGreen>::kGreenLeftOfColour;
    const Plane* const colour = rows.colour;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const green = rows.green + kG;
    const Plane* const greenUp = rows.filledUp;
    const Plane* const greenDown = rows.filledDown;
    for (int i = 0; i < n; i += 8) {
        const __m256i k = load32x8(colour + i);
        const __m256i k2 = _mm256_add_epi32(k, k);
        const __m256i u = sub3Wide(k2, load32x8(colour + i - 1), load32x8(colour + i + 1));
        const __m256i v = sub3Wide(k2, load32x8(up + i), load32x8(down + i));
        const __m256i gl = load32x8(green + i);
        const __m256i gr = load32x8(green + i + 1);
        const __m256i gu = load32x8(greenUp + i);
        const __m256i gd = load32x8(greenDown + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         narrowWide(pickWide(gradientWide(gr, gl, u), gradientWide(gd, gu, v),
                                             estimateWide(gl, gr, u), estimateWide(gu, gd, v))));
    }
}

VOBX_TARGET_AVX2 void pairedGreenWideAvx2(const PairedRowSet& rows, Plane* dst, int n,
                                          bool firstGreen) {
    if (firstGreen) {
        pairedGreenWideRow<true>(rows, dst, n);
    } else {
        pairedGreenWideRow<false>(rows, dst, n);
    }
}

// Words of the first and the second sites of eight pairs (0..65535) to the sixteen words of
// their pixels in order.
VOBX_TARGET_AVX2 inline __m256i pairWords(__m256i first, __m256i second) {
    return _mm256_or_si256(first, _mm256_slli_epi32(second, 16));
}

template <bool kFirstGreen, bool kRowBlue>
VOBX_TARGET_AVX2 void pairedInteriorWideRow(const PairedRowSet& rows, std::uint8_t* p, int n) {
    constexpr int kB = PairOffsets<kFirstGreen>::kColourLeftOfGreen;
    constexpr int kC = PairOffsets<kFirstGreen>::kDiagonalLeft;
    // Local copies, which the pixel stores cannot alias.
    const Plane* const green = rows.green;
    const Plane* const colour = rows.colour;
    const Plane* const filled = rows.filled;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const filledUp = rows.filledUp;
    const Plane* const filledDown = rows.filledDown;
    // The last pairs go through a block on the stack, so that nothing past them is written.
    alignas(32) std::uint8_t block[16 * 6] = {};
    for (int i = 0; i < n; i += 8) {
        std::uint8_t* at = p + 12 * i;
        const bool whole = i + 8 <= n;
        const std::size_t bytes = static_cast<std::size_t>(12 * (n - i));
        // Green sites: K along the row, Q along the column.
        const __m256i g = load32x8(green + i);
        const __m256i g2 = _mm256_add_epi32(g, g);
        const __m256i kRow = clampWide(
            estimateWide(load32x8(colour + i + kB), load32x8(colour + i + kB + 1),
                         sub3Wide(g2, load32x8(filled + i + kB), load32x8(filled + i + kB + 1))));
        const __m256i qColumn =
            clampWide(estimateWide(load32x8(up + i), load32x8(down + i),
                                   sub3Wide(g2, load32x8(filledUp + i), load32x8(filledDown + i))));
        // K sites: Q along a diagonal.
        const __m256i f = load32x8(filled + i);
        const __m256i f2 = _mm256_add_epi32(f, f);
        const __m256i xul = load32x8(up + i + kC);
        const __m256i xur = load32x8(up + i + kC + 1);
        const __m256i xdl = load32x8(down + i + kC);
        const __m256i xdr = load32x8(down + i + kC + 1);
        const __m256i d1 =
            sub3Wide(f2, load32x8(filledUp + i + kC), load32x8(filledDown + i + kC + 1));
        const __m256i d2 =
            sub3Wide(f2, load32x8(filledUp + i + kC + 1), load32x8(filledDown + i + kC));
        const __m256i qDiagonal = pickWide(gradientWide(xdr, xul, d1), gradientWide(xur, xdl, d2),
                                           estimateWide(xul, xdr, d1), estimateWide(xur, xdl, d2));
        const __m256i k = load32x8(colour + i);
        const __m256i greenWords = kFirstGreen ? pairWords(g, f) : pairWords(f, g);
        const __m256i kWords = kFirstGreen ? pairWords(kRow, k) : pairWords(k, kRow);
        const __m256i qWords =
            kFirstGreen ? pairWords(qColumn, qDiagonal) : pairWords(qDiagonal, qColumn);
        const __m256i b = kRowBlue ? kWords : qWords;
        const __m256i r = kRowBlue ? qWords : kWords;
        std::uint8_t* dst = whole ? at : block;
        storePixels48(dst, _mm256_castsi256_si128(b), _mm256_castsi256_si128(greenWords),
                      _mm256_castsi256_si128(r));
        storePixels48(dst + 48, _mm256_extracti128_si256(b, 1),
                      _mm256_extracti128_si256(greenWords, 1), _mm256_extracti128_si256(r, 1));
        if (!whole) {
            std::memcpy(at, block, bytes);
        }
    }
}

VOBX_TARGET_AVX2 void pairedInteriorWideAvx2(const PairedRowSet& rows, std::uint8_t* p, int n,
                                             bool firstGreen, bool rowBlue) {
    withFlag(firstGreen, [&](auto first) {
        withFlag(rowBlue, [&](auto blue) {
            pairedInteriorWideRow<decltype(first)::value, decltype(blue)::value>(rows, p, n);
        });
    });
}

// AVX-512 forms of the paired-row bodies: twice the pairs a vector, the pixels stored by the
// byte permutes of the AVX-512 writers (which take the packed words' order as it comes), and
// the last pairs of a row by masked stores, which write nothing past them.
VOBX_AVX512_WARNINGS_BEGIN

VOBX_INLINE_AVX512 __m512i load16x32(const Plane* p) {
    return _mm512_loadu_si512(p);
}
VOBX_INLINE_AVX512 void store16x32(Plane* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}
// T(t1, 4) as the magnitude shifted with the sign put back.
VOBX_INLINE_AVX512 __m512i quarter16(__m512i t1) {
    const __m512i q = _mm512_srli_epi16(_mm512_abs_epi16(t1), 2);
    return _mm512_mask_sub_epi16(q, _mm512_movepi16_mask(t1), _mm512_setzero_si512(), q);
}
VOBX_INLINE_AVX512 __m512i correction16(__m512i t) {
    return quarter16(_mm512_add_epi16(t, _mm512_set1_epi16(1)));
}
VOBX_INLINE_AVX512 __m512i pick16(__m512i gradientA, __m512i gradientB, __m512i a, __m512i b) {
    const __mmask32 aWins = _mm512_cmplt_epi16_mask(gradientA, gradientB);
    const __mmask32 bWins = _mm512_cmpgt_epi16_mask(gradientA, gradientB);
    const __m512i sum = _mm512_add_epi16(a, b);
    const __m512i half = _mm512_srai_epi16(_mm512_add_epi16(sum, _mm512_srli_epi16(sum, 15)), 1);
    return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(half, bWins, b), aWins, a);
}
VOBX_INLINE_AVX512 __m512i clamp16(__m512i v) {
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}
VOBX_INLINE_AVX512 __m512i sub3(__m512i a, __m512i b, __m512i c) {
    return _mm512_sub_epi16(_mm512_sub_epi16(a, b), c);
}
VOBX_INLINE_AVX512 __m512i gradient(__m512i a, __m512i b, __m512i d) {
    return _mm512_add_epi16(_mm512_abs_epi16(_mm512_sub_epi16(a, b)), _mm512_abs_epi16(d));
}
VOBX_INLINE_AVX512 __m512i estimate(__m512i a, __m512i b, __m512i d) {
    return _mm512_add_epi16(_mm512_avg_epu16(a, b), correction16(d));
}

// The bits of the first `count` (0 to 64) of 64 bytes, or (0 to 32) of 32 words.
inline __mmask64 firstBytes(int count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}
inline __mmask32 firstWords(int count) {
    return count >= 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
}

// Own samples of 24-bit and 32-bit pixels, 32 pairs at a time: the placed bytes of 64 pixels
// in order, the first sites' the even bytes and the second sites' the odd ones. What is left
// of the row takes the AVX2 body.
template <int kBytes, int kFirstChannel, int kSecondChannel>
VOBX_TARGET_AVX512 int pairedOwnRowAvx512(const std::uint8_t* p, Plane* first, Plane* second,
                                          int n) {
    const __m512i low = _mm512_set1_epi16(0xff);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i bytes = avx512::placed64<kBytes, kFirstChannel, kSecondChannel>(p, 2 * i);
        store16x32(first + i, _mm512_and_si512(bytes, low));
        store16x32(second + i, _mm512_srli_epi16(bytes, 8));
    }
    const std::uint8_t* rest = p + 2 * kBytes * i;
    if constexpr (kBytes == 4) {
        return i +
               pairedOwn32Avx2(rest, first + i, second + i, n - i, kFirstChannel, kSecondChannel);
    } else {
        return i + pairedOwnAvx2<kBytes>(rest, first + i, second + i, n - i, kFirstChannel,
                                         kSecondChannel);
    }
}

// One site of a pair is green, the other red or blue.
template <int kBytes>
VOBX_TARGET_AVX512 int pairedOwnAvx512(const std::uint8_t* p, Plane* first, Plane* second, int n,
                                       int firstChannel, int secondChannel) {
    if (firstChannel == kGreen) {
        return secondChannel == kBlue
                   ? pairedOwnRowAvx512<kBytes, kGreen, kBlue>(p, first, second, n)
                   : pairedOwnRowAvx512<kBytes, kGreen, kRed>(p, first, second, n);
    }
    return firstChannel == kBlue ? pairedOwnRowAvx512<kBytes, kBlue, kGreen>(p, first, second, n)
                                 : pairedOwnRowAvx512<kBytes, kRed, kGreen>(p, first, second, n);
}

template <bool kFirstGreen>
VOBX_TARGET_AVX512 void pairedGreenRowAvx512(const PairedRowSet& rows, Plane* dst, int n) {
    constexpr int kG = PairOffsets<kFirstGreen>::kGreenLeftOfColour;
    const Plane* const colour = rows.colour;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const green = rows.green + kG;
    const Plane* const greenUp = rows.filledUp;
    const Plane* const greenDown = rows.filledDown;
    for (int i = 0; i < n; i += 32) {
        const __m512i k = load16x32(colour + i);
        const __m512i k2 = _mm512_add_epi16(k, k);
        const __m512i u = sub3(k2, load16x32(colour + i - 1), load16x32(colour + i + 1));
        const __m512i v = sub3(k2, load16x32(up + i), load16x32(down + i));
        const __m512i gl = load16x32(green + i);
        const __m512i gr = load16x32(green + i + 1);
        const __m512i gu = load16x32(greenUp + i);
        const __m512i gd = load16x32(greenDown + i);
        store16x32(dst + i, clamp16(pick16(gradient(gr, gl, u), gradient(gd, gu, v),
                                           estimate(gl, gr, u), estimate(gu, gd, v))));
    }
}

VOBX_TARGET_AVX512 void pairedGreenAvx512(const PairedRowSet& rows, Plane* dst, int n,
                                          bool firstGreen) {
    if (firstGreen) {
        pairedGreenRowAvx512<true>(rows, dst, n);
    } else {
        pairedGreenRowAvx512<false>(rows, dst, n);
    }
}

// The first `pixels` of the 64 pixels that avx512::storeBgr writes from bytes in packed order.
template <int kBytes>
VOBX_INLINE_AVX512 void storeFirstPixels(std::uint8_t* dst, __m512i b, __m512i g, __m512i r,
                                         int pixels) {
    constexpr const avx512::StorePicks& kPicks =
        avx512::kStorePicks<kBytes, false, avx512::kKeepFourth>;
    const int bytes = pixels * kBytes;
    for (int v = 0; v < kBytes && 64 * v < bytes; ++v) {
        const __m512i index = _mm512_load_si512(kPicks.index[v]);
        __m512i t = _mm512_permutex2var_epi8(b, index, g);
        t = _mm512_mask_permutexvar_epi8(t, kPicks.red[v], index, r);
        _mm512_mask_storeu_epi8(dst + 64 * v, kPicks.keep & firstBytes(bytes - 64 * v), t);
    }
}

template <int kBytes, bool kFirstGreen, bool kRowBlue>
VOBX_TARGET_AVX512 void pairedInteriorRowAvx512(const PairedRowSet& rows, std::uint8_t* p, int n) {
    constexpr int kB = PairOffsets<kFirstGreen>::kColourLeftOfGreen;
    constexpr int kC = PairOffsets<kFirstGreen>::kDiagonalLeft;
    // Local copies, which the pixel stores cannot alias.
    const Plane* const green = rows.green;
    const Plane* const colour = rows.colour;
    const Plane* const filled = rows.filled;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const filledUp = rows.filledUp;
    const Plane* const filledDown = rows.filledDown;
    const __m512i one = _mm512_set1_epi16(1);
    for (int i = 0; i < n; i += 32) {
        // Green sites: K along the row, Q along the column.
        const __m512i g = load16x32(green + i);
        const __m512i g21 = _mm512_add_epi16(_mm512_add_epi16(g, g), one);
        const __m512i kRow = _mm512_add_epi16(
            _mm512_avg_epu16(load16x32(colour + i + kB), load16x32(colour + i + kB + 1)),
            quarter16(sub3(g21, load16x32(filled + i + kB), load16x32(filled + i + kB + 1))));
        const __m512i qColumn = _mm512_add_epi16(
            _mm512_avg_epu16(load16x32(up + i), load16x32(down + i)),
            quarter16(sub3(g21, load16x32(filledUp + i), load16x32(filledDown + i))));
        // K sites: Q along a diagonal.
        const __m512i f = load16x32(filled + i);
        const __m512i f2 = _mm512_add_epi16(f, f);
        const __m512i xul = load16x32(up + i + kC);
        const __m512i xur = load16x32(up + i + kC + 1);
        const __m512i xdl = load16x32(down + i + kC);
        const __m512i xdr = load16x32(down + i + kC + 1);
        const __m512i d1 =
            sub3(f2, load16x32(filledUp + i + kC), load16x32(filledDown + i + kC + 1));
        const __m512i d2 =
            sub3(f2, load16x32(filledUp + i + kC + 1), load16x32(filledDown + i + kC));
        const __m512i qDiagonal = pick16(gradient(xdr, xul, d1), gradient(xur, xdl, d2),
                                         estimate(xul, xdr, d1), estimate(xur, xdl, d2));
        const __m512i k = load16x32(colour + i);
        // Channel bytes of 64 pixels: each 16-byte lane holds the first sites of its eight
        // pairs, then the second sites; the pack clamps the estimates.
        const __m512i gOut = kFirstGreen ? _mm512_packus_epi16(g, f) : _mm512_packus_epi16(f, g);
        const __m512i kOut =
            kFirstGreen ? _mm512_packus_epi16(kRow, k) : _mm512_packus_epi16(k, kRow);
        const __m512i qOut = kFirstGreen ? _mm512_packus_epi16(qColumn, qDiagonal)
                                         : _mm512_packus_epi16(qDiagonal, qColumn);
        const __m512i b = kRowBlue ? kOut : qOut;
        const __m512i r = kRowBlue ? qOut : kOut;
        std::uint8_t* at = p + 2 * i * kBytes;
        if (i + 32 <= n) {
            avx512::storeBgr<kBytes, false>(at, b, gOut, r);
        } else {
            storeFirstPixels<kBytes>(at, b, gOut, r, 2 * (n - i));
        }
    }
}

template <int kBytes>
VOBX_TARGET_AVX512 void pairedInteriorAvx512(const PairedRowSet& rows, std::uint8_t* p, int n,
                                             bool firstGreen, bool rowBlue) {
    withFlag(firstGreen, [&](auto first) {
        withFlag(rowBlue, [&](auto blue) {
            pairedInteriorRowAvx512<kBytes, decltype(first)::value, decltype(blue)::value>(rows, p,
                                                                                           n);
        });
    });
}

// The 48-bit fill in the 32-bit lanes of AVX-512: sixteen pairs a vector.

VOBX_INLINE_AVX512 __m512i load32x16(const Plane* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
VOBX_INLINE_AVX512 __m512i sub3Wide(__m512i a, __m512i b, __m512i c) {
    return _mm512_sub_epi32(_mm512_sub_epi32(a, b), c);
}
VOBX_INLINE_AVX512 __m512i gradientWide(__m512i a, __m512i b, __m512i d) {
    return _mm512_add_epi32(_mm512_abs_epi32(_mm512_sub_epi32(a, b)), _mm512_abs_epi32(d));
}
VOBX_INLINE_AVX512 __m512i estimateWide(__m512i a, __m512i b, __m512i d) {
    const __m512i mean =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_set1_epi32(1)), 1);
    const __m512i d1 = _mm512_add_epi32(d, _mm512_set1_epi32(1));
    const __m512i quarter = _mm512_srai_epi32(
        _mm512_add_epi32(d1, _mm512_and_si512(_mm512_srai_epi32(d1, 31), _mm512_set1_epi32(3))), 2);
    return _mm512_add_epi32(mean, quarter);
}
VOBX_INLINE_AVX512 __m512i clampWide(__m512i v) {
    return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(65535));
}
VOBX_INLINE_AVX512 __m512i pickWide(__m512i gradientA, __m512i gradientB, __m512i a, __m512i b) {
    const __mmask16 aWins = _mm512_cmplt_epi32_mask(gradientA, gradientB);
    const __mmask16 bWins = _mm512_cmpgt_epi32_mask(gradientA, gradientB);
    const __m512i sum = _mm512_add_epi32(a, b);
    const __m512i half = _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_srli_epi32(sum, 31)), 1);
    return clampWide(_mm512_mask_mov_epi32(_mm512_mask_mov_epi32(half, bWins, b), aWins, a));
}

// Word picks of the own samples of 32 48-bit pixels (three loads, 96 words; the samples of
// pixel j lie at word 3 j + channel): the first sites' samples into words 0-15, the second
// sites' into 16-31, from the first two loads (low) or the last two (high, words from 32 on).
struct WideOwnPicks {
    alignas(64) std::uint16_t low[32];
    alignas(64) std::uint16_t high[32];
    std::uint32_t fromHigh;
};
template <int kFirstChannel, int kSecondChannel>
constexpr WideOwnPicks wideOwnPicks() {
    WideOwnPicks t{};
    for (int w = 0; w < 32; ++w) {
        const int pixel = w < 16 ? 2 * w : 2 * (w - 16) + 1;
        const int word = 3 * pixel + (w < 16 ? kFirstChannel : kSecondChannel);
        if (word < 64) {
            t.low[w] = static_cast<std::uint16_t>(word);
        } else {
            t.high[w] = static_cast<std::uint16_t>(word - 32);
            t.fromHigh |= std::uint32_t{1} << w;
        }
    }
    return t;
}
template <int kFirstChannel, int kSecondChannel>
alignas(64) constexpr WideOwnPicks kWideOwnPicks = wideOwnPicks<kFirstChannel, kSecondChannel>();

template <int kFirstChannel, int kSecondChannel>
VOBX_TARGET_AVX512 int pairedOwnWideRowAvx512(const std::uint8_t* p, Plane* first, Plane* second,
                                              int n) {
    constexpr const WideOwnPicks& kPicks = kWideOwnPicks<kFirstChannel, kSecondChannel>;
    const __m512i low = _mm512_load_si512(kPicks.low);
    const __m512i high = _mm512_load_si512(kPicks.high);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::uint8_t* q = p + 12 * i;
        const __m512i middle = avx512::load512(q + 64);
        const __m512i words = _mm512_mask_blend_epi16(
            kPicks.fromHigh, _mm512_permutex2var_epi16(avx512::load512(q), low, middle),
            _mm512_permutex2var_epi16(middle, high, avx512::load512(q + 128)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), _mm512_castsi512_si256(words));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + i),
                            _mm512_extracti64x4_epi64(words, 1));
    }
    return i + pairedOwnAvx2<6>(p + 12 * i, first + i, second + i, n - i, kFirstChannel,
                                kSecondChannel);
}

VOBX_TARGET_AVX512 int pairedOwnWideAvx512(const std::uint8_t* p, Plane* first, Plane* second,
                                           int n, int firstChannel, int secondChannel) {
    if (firstChannel == kGreen) {
        return secondChannel == kBlue ? pairedOwnWideRowAvx512<kGreen, kBlue>(p, first, second, n)
                                      : pairedOwnWideRowAvx512<kGreen, kRed>(p, first, second, n);
    }
    return firstChannel == kBlue ? pairedOwnWideRowAvx512<kBlue, kGreen>(p, first, second, n)
                                 : pairedOwnWideRowAvx512<kRed, kGreen>(p, first, second, n);
}

template <bool kFirstGreen>
VOBX_TARGET_AVX512 void pairedGreenWideRowAvx512(const PairedRowSet& rows, Plane* dst, int n) {
    constexpr int kG = PairOffsets<kFirstGreen>::kGreenLeftOfColour;
    const Plane* const colour = rows.colour;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const green = rows.green + kG;
    const Plane* const greenUp = rows.filledUp;
    const Plane* const greenDown = rows.filledDown;
    for (int i = 0; i < n; i += 16) {
        const __m512i k = load32x16(colour + i);
        const __m512i k2 = _mm512_add_epi32(k, k);
        const __m512i u = sub3Wide(k2, load32x16(colour + i - 1), load32x16(colour + i + 1));
        const __m512i v = sub3Wide(k2, load32x16(up + i), load32x16(down + i));
        const __m512i gl = load32x16(green + i);
        const __m512i gr = load32x16(green + i + 1);
        const __m512i gu = load32x16(greenUp + i);
        const __m512i gd = load32x16(greenDown + i);
        // The picked estimate is clamped, so narrowing keeps it.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + i),
            _mm512_cvtepi32_epi16(pickWide(gradientWide(gr, gl, u), gradientWide(gd, gu, v),
                                           estimateWide(gl, gr, u), estimateWide(gu, gd, v))));
    }
}

VOBX_TARGET_AVX512 void pairedGreenWideAvx512(const PairedRowSet& rows, Plane* dst, int n,
                                              bool firstGreen) {
    if (firstGreen) {
        pairedGreenWideRowAvx512<true>(rows, dst, n);
    } else {
        pairedGreenWideRowAvx512<false>(rows, dst, n);
    }
}

// Word picks that interleave 32 blue, green and red words into 96: output register o takes word
// m from the blue register (index below 32) or the green one, and the words in red[o] from the
// red register.
struct WidePixelPicks {
    alignas(64) std::uint16_t index[3][32];
    std::uint32_t red[3];
};
constexpr WidePixelPicks widePixelPicks() {
    WidePixelPicks t{};
    for (int o = 0; o < 3; ++o) {
        for (int m = 0; m < 32; ++m) {
            const int word = 32 * o + m;
            const int pixel = word / 3;
            const int channel = word % 3;
            t.index[o][m] = static_cast<std::uint16_t>(channel == kGreen ? 32 + pixel : pixel);
            if (channel == kRed) {
                t.red[o] |= std::uint32_t{1} << m;
            }
        }
    }
    return t;
}
alignas(64) constexpr WidePixelPicks kWidePixels = widePixelPicks();

// The first `pixels` of 32 48-bit pixels from their channel words in order.
VOBX_INLINE_AVX512 void storeWidePixels(std::uint8_t* dst, __m512i b, __m512i g, __m512i r,
                                        int pixels) {
    const int words = 3 * pixels;
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const __m512i index = _mm512_load_si512(kWidePixels.index[o]);
        __m512i t = _mm512_permutex2var_epi16(b, index, g);
        t = _mm512_mask_permutexvar_epi16(t, kWidePixels.red[o], index, r);
        if (pixels == 32) {
            _mm512_storeu_si512(dst + 64 * o, t);
        } else {
            _mm512_mask_storeu_epi16(dst + 64 * o, firstWords(std::clamp(words - 32 * o, 0, 32)),
                                     t);
        }
    }
}

// Words of the first and the second sites of sixteen pairs (0..65535) to the 32 words of
// their pixels in order.
VOBX_INLINE_AVX512 __m512i pairWords(__m512i first, __m512i second) {
    return _mm512_or_si512(first, _mm512_slli_epi32(second, 16));
}

template <bool kFirstGreen, bool kRowBlue>
VOBX_TARGET_AVX512 void pairedInteriorWideRowAvx512(const PairedRowSet& rows, std::uint8_t* p,
                                                    int n) {
    constexpr int kB = PairOffsets<kFirstGreen>::kColourLeftOfGreen;
    constexpr int kC = PairOffsets<kFirstGreen>::kDiagonalLeft;
    // Local copies, which the pixel stores cannot alias.
    const Plane* const green = rows.green;
    const Plane* const colour = rows.colour;
    const Plane* const filled = rows.filled;
    const Plane* const up = rows.colourUp;
    const Plane* const down = rows.colourDown;
    const Plane* const filledUp = rows.filledUp;
    const Plane* const filledDown = rows.filledDown;
    for (int i = 0; i < n; i += 16) {
        // Green sites: K along the row, Q along the column.
        const __m512i g = load32x16(green + i);
        const __m512i g2 = _mm512_add_epi32(g, g);
        const __m512i kRow = clampWide(
            estimateWide(load32x16(colour + i + kB), load32x16(colour + i + kB + 1),
                         sub3Wide(g2, load32x16(filled + i + kB), load32x16(filled + i + kB + 1))));
        const __m512i qColumn = clampWide(
            estimateWide(load32x16(up + i), load32x16(down + i),
                         sub3Wide(g2, load32x16(filledUp + i), load32x16(filledDown + i))));
        // K sites: Q along a diagonal.
        const __m512i f = load32x16(filled + i);
        const __m512i f2 = _mm512_add_epi32(f, f);
        const __m512i xul = load32x16(up + i + kC);
        const __m512i xur = load32x16(up + i + kC + 1);
        const __m512i xdl = load32x16(down + i + kC);
        const __m512i xdr = load32x16(down + i + kC + 1);
        const __m512i d1 =
            sub3Wide(f2, load32x16(filledUp + i + kC), load32x16(filledDown + i + kC + 1));
        const __m512i d2 =
            sub3Wide(f2, load32x16(filledUp + i + kC + 1), load32x16(filledDown + i + kC));
        const __m512i qDiagonal = pickWide(gradientWide(xdr, xul, d1), gradientWide(xur, xdl, d2),
                                           estimateWide(xul, xdr, d1), estimateWide(xur, xdl, d2));
        const __m512i k = load32x16(colour + i);
        const __m512i greenWords = kFirstGreen ? pairWords(g, f) : pairWords(f, g);
        const __m512i kWords = kFirstGreen ? pairWords(kRow, k) : pairWords(k, kRow);
        const __m512i qWords =
            kFirstGreen ? pairWords(qColumn, qDiagonal) : pairWords(qDiagonal, qColumn);
        storeWidePixels(p + 12 * i, kRowBlue ? kWords : qWords, greenWords,
                        kRowBlue ? qWords : kWords, 2 * std::min(16, n - i));
    }
}

VOBX_TARGET_AVX512 void pairedInteriorWideAvx512(const PairedRowSet& rows, std::uint8_t* p, int n,
                                                 bool firstGreen, bool rowBlue) {
    withFlag(firstGreen, [&](auto first) {
        withFlag(rowBlue, [&](auto blue) {
            pairedInteriorWideRowAvx512<decltype(first)::value, decltype(blue)::value>(rows, p, n);
        });
    });
}

VOBX_AVX512_WARNINGS_END

#endif

// The row bodies of a form in the layout of plain rows: those of the SSE2 form for 8-bit
// channels. The AVX2 and AVX-512 forms keep their rows paired instead; SSE2 has no cheap 32-bit
// minimum, maximum or absolute value, so its 48-bit form is the plain one.
template <class Writer>
FillBodies fillBodies(simd::Isa isa) {
#if VOBX_SIMD_X86
    if constexpr (Writer::kBytes != 6) {
        constexpr int kBytes = Writer::kBytes;
        if (isa == simd::Isa::kSse2) {
            return {kBytes == 4 ? own32Sse2 : nullptr, coreGreenSse2, interiorSse2<kBytes>};
        }
    }
#endif
    (void)isa;
    return {};
}

// Interior rows of `range` in a frame of h rows, for a strip that keeps rows as it goes:
// readRow(y) keeps the placed samples of row y, greenRow(y) its green plane, interior(r)
// finishes row r. The red and blue of row r need the green plane of rows r - 1 .. r + 1,
// and the core green of row y the placed rows y - 2 .. y + 2.
template <class ReadRow, class GreenRow, class Interior>
void walkInterior(int h, RowRange range, ReadRow readRow, GreenRow greenRow, Interior interior) {
    const int first = std::max(1, range.begin);
    const int last = std::min(h - 1, range.end);
    if (first >= last) {
        return;
    }
    for (int y = std::max(0, first - 3); y <= first + 1; ++y) {
        readRow(y);
    }
    greenRow(first - 1);
    if (first + 2 < h) {
        readRow(first + 2);
    }
    greenRow(first);
    for (int r = first; r < last; ++r) {
        if (r + 3 < h) {
            readRow(r + 3);
        }
        greenRow(r + 1);
        interior(r);
    }
}

// Columns [s, e) of the interior rows among `range`.
template <class Writer>
void fillStrip(const Image<Writer>& im, const FillBodies& bodies, StripRows& rows, int s, int e,
               RowRange range) {
    const int w = im.width;
    const int h = im.height;
    // Index i of a kept row holds column base + i; base is even, so the parity of an
    // index is that of its column.
    const int base = s - 3;
    const int lo = std::max(0, base);
    const int hi = std::min(w, e + 3);
    const int gFrom = std::max(0, s - 1);
    const int gTo = std::min(w, e + 1);
    const int coreFrom = std::max(2, gFrom);
    const int coreTo = std::min(w - 2, gTo);
    const auto mRow = [&](int y, int x) { return rows.m[y % 5] + (x - base); };
    const auto gRow = [&](int y, int x) { return rows.g[y % 3] + (x - base); };
    const auto readRow = [&](int y) {
        const RowSites sites = RowSites::of(im.blueRow, im.green, y);
        readOwn<Writer>(bodies.own, im.at(lo, y), mRow(y, lo), hi - lo, sites.evenChannel(),
                        sites.oddChannel());
    };
    // The green plane of row y over the columns the red and blue of its neighbours read:
    // the buffer's green on the rings, the core green elsewhere.
    const auto greenRow = [&](int y) {
        if (y < 2 || y > h - 3) {
            readGreen<Writer>(im.at(gFrom, y), gRow(y, gFrom), gTo - gFrom);
            return;
        }
        readGreen<Writer>(im.at(gFrom, y), gRow(y, gFrom), coreFrom - gFrom);
        readGreen<Writer>(im.at(coreTo, y), gRow(y, coreTo), gTo - coreTo);
        const Plane* const m[5] = {mRow(y - 2, coreFrom), mRow(y - 1, coreFrom), mRow(y, coreFrom),
                                   mRow(y + 1, coreFrom), mRow(y + 2, coreFrom)};
        Plane* dst = gRow(y, coreFrom);
        const int n = coreTo - coreFrom;
        const bool firstGreen = RowSites::of(im.blueRow, im.green, y).evenGreen;
        const int done = bodies.green ? bodies.green(m, dst, n, firstGreen) : 0;
        withFlag(firstGreen, [&](auto green) {
            coreGreenPlain<Writer, decltype(green)::value>(m, dst, done, n);
        });
    };
    const auto interior = [&](int r) {
        const Plane* const m[3] = {mRow(r - 1, s), mRow(r, s), mRow(r + 1, s)};
        const Plane* const g[3] = {gRow(r - 1, s), gRow(r, s), gRow(r + 1, s)};
        const RowSites sites = RowSites::of(im.blueRow, im.green, r);
        // s is odd: the first pixel is green where the odd sites are.
        const bool firstGreen = !sites.evenGreen;
        const bool rowBlue = sites.rowColour == kBlue;
        std::uint8_t* p = im.at(s, r);
        const int n = e - s;
        const int done = bodies.interior ? bodies.interior(m, g, p, n, firstGreen, rowBlue) : 0;
        withFlag(firstGreen, [&](auto green) {
            withFlag(rowBlue, [&](auto blue) {
                interiorPlain<Writer, decltype(green)::value, decltype(blue)::value ? kBlue : kRed>(
                    m, g, p, done, n);
            });
        });
    };
    walkInterior(h, range, readRow, greenRow, interior);
}

#if VOBX_SIMD_X86

template <class Writer>
void pairedOwnPlain(const std::uint8_t* p, Plane* first, Plane* second, int from, int n,
                    int firstChannel, int secondChannel) {
    constexpr Offset kP = Writer::kBytes;
    for (int i = from; i < n; ++i) {
        first[i] = get<Writer>(p + 2 * i * kP, firstChannel);
        second[i] = get<Writer>(p + (2 * i + 1) * kP, secondChannel);
    }
}

// Columns [s, e) of the interior rows among `range`, in paired rows.
//
//   row y:       pair p:  column s + 2p (first site)  column s + 2p + 1 (second site)
// A row whose first sites are green has its K sites second; the rows above and below have
// the other order. So the green left of a K site lies in the same pair or the one before,
// and the sites above and below a site are of the other kind, in the same pair.
template <class Writer>
void fillStripPaired(const Image<Writer>& im, const PairedBodies& bodies, PairedRows& rows, int s,
                     int e, RowRange range) {
    const int w = im.width;
    const int h = im.height;
    const int lo = std::max(0, s - 3);
    const int hi = std::min(w, e + 3);
    const int gFrom = std::max(0, s - 1);
    const int gTo = std::min(w, e + 1);
    const int coreFrom = std::max(2, gFrom);
    const int coreTo = std::min(w - 2, gTo);
    const auto greens = [&](int y) { return rows.green[y % 5] + kPairMargin; };
    const auto colours = [&](int y) { return rows.colour[y % 5] + kPairMargin; };
    const auto filled = [&](int y) { return rows.filled[y % 3] + kPairMargin; };
    // s is odd: the first sites are green where the odd sites are.
    const auto firstGreen = [&](int y) { return !RowSites::of(im.blueRow, im.green, y).evenGreen; };
    // The first pair whose site in slot 0 (first) or 1 (second) lies at column x or beyond.
    const auto pairFrom = [&](int x, int slot) { return (x - s - slot + 1) >> 1; };
    const auto readRow = [&](int y) {
        const RowSites sites = RowSites::of(im.blueRow, im.green, y);
        const bool green = !sites.evenGreen;
        Plane* first = green ? greens(y) : colours(y);
        Plane* second = green ? colours(y) : greens(y);
        const int firstChannel = sites.oddChannel();
        const int secondChannel = sites.evenChannel();
        // Whole pairs [p0, p1) of the kept columns, a second site before them and a first
        // one after them where those columns are kept.
        const int p0 = pairFrom(lo, 0);
        const int p1 = (hi - s) >> 1;
        if (s + 2 * p0 - 1 >= lo) {
            second[p0 - 1] = get<Writer>(im.at(s + 2 * p0 - 1, y), secondChannel);
        }
        const std::uint8_t* at = im.at(s + 2 * p0, y);
        const int n = p1 - p0;
        const int done =
            bodies.own ? bodies.own(at, first + p0, second + p0, n, firstChannel, secondChannel)
                       : 0;
        pairedOwnPlain<Writer>(at, first + p0, second + p0, done, n, firstChannel, secondChannel);
        if (s + 2 * p1 < hi) {
            first[p1] = get<Writer>(im.at(s + 2 * p1, y), firstChannel);
        }
    };
    // The green plane at the K sites of row y over the columns the red and blue of its
    // neighbours read: the buffer's green on the rings, the core green elsewhere.
    const auto greenRow = [&](int y) {
        const bool green = firstGreen(y);
        const int slot = green ? 1 : 0;
        Plane* dst = filled(y);
        const auto fromBuffer = [&](int from, int to) {
            for (int p = pairFrom(from, slot); s + 2 * p + slot < to; ++p) {
                dst[p] = get<Writer>(im.at(s + 2 * p + slot, y), kGreen);
            }
        };
        if (y < 2 || y > h - 3) {
            fromBuffer(gFrom, gTo);
            return;
        }
        // From pair 0 rather than 1, where the vectors then lie on cache lines: the pair
        // before the core is taken from the buffer after it.
        const int core = pairFrom(coreFrom, slot);
        const int from = core == 1 ? 0 : core;
        const int n = pairFrom(coreTo, slot) - from;
        const PairedRowSet in{greens(y) + from,      colours(y) + from,     nullptr,
                              colours(y - 2) + from, colours(y + 2) + from, greens(y - 1) + from,
                              greens(y + 1) + from};
        bodies.green(in, dst + from, n, green);
        // After the core, whose last vector may run into the columns beyond it.
        fromBuffer(gFrom, coreFrom);
        fromBuffer(coreTo, gTo);
    };
    const auto interior = [&](int r) {
        const bool green = firstGreen(r);
        const bool rowBlue = RowSites::of(im.blueRow, im.green, r).rowColour == kBlue;
        const PairedRowSet in{greens(r),      colours(r),    filled(r),    colours(r - 1),
                              colours(r + 1), filled(r - 1), filled(r + 1)};
        std::uint8_t* p = im.at(s, r);
        const int n = (e - s) / 2;
        bodies.interior(in, p, n, green, rowBlue);
    };
    walkInterior(h, range, readRow, greenRow, interior);
}

template <class Writer>
PairedBodies pairedBodies(simd::Isa isa) {
    if (isa < simd::Isa::kAvx2) {
        return {};
    }
    if (isa >= simd::Isa::kAvx512) {
        if constexpr (Writer::kBytes == 6) {
            return {pairedOwnWideAvx512, pairedGreenWideAvx512, pairedInteriorWideAvx512};
        } else {
            return {pairedOwnAvx512<Writer::kBytes>, pairedGreenAvx512,
                    pairedInteriorAvx512<Writer::kBytes>};
        }
    }
    if constexpr (Writer::kBytes == 6) {
        return {pairedOwnAvx2<6>, pairedGreenWideAvx2, pairedInteriorWideAvx2};
    } else if constexpr (Writer::kBytes == 4) {
        return {pairedOwn32Avx2, pairedGreenAvx2, pairedInteriorAvx2<4>};
    } else {
        return {pairedOwnAvx2<3>, pairedGreenAvx2, pairedInteriorAvx2<3>};
    }
}

#endif

template <class Writer>
void laplacianFill(simd::Isa isa, std::uint8_t* buffer, int width, int height, int blueRow,
                   int green) {
    const FillBodies bodies = fillBodies<Writer>(isa);
    const Image<Writer> im{buffer,  width, height,
                           blueRow, green, static_cast<Offset>(strideOf<Writer>(width))};
    const int w = width;
    const int h = height;

    // Outer ring and second-ring greens: a walk along the sides, done once.
    onOneWorker([&] {
        corner(im, 0, 0, 1, 1);
        corner(im, w - 1, 0, -1, 1);
        corner(im, 0, h - 1, 1, -1);
        corner(im, w - 1, h - 1, -1, -1);
        walkSide(im, 0, 0, 1, 0, w, 0, 1, 1);            // first row, left to right
        walkSide(im, 0, 0, 0, 1, h, 1, 0, 2);            // first column, downward
        walkSide(im, 0, h - 1, 1, 0, w, 0, -1, 1);       // last row, left to right
        walkSide(im, w - 1, h - 1, 0, -1, h, -1, 0, 2);  // last column, upward
    });

    // Core green and the red and blue of the interior, strip by strip. A row reads the
    // placed samples of the rows up to three away and writes whole pixels.
    const auto interior = [&](RowRange range) {
#if VOBX_SIMD_X86
        if (const PairedBodies paired = pairedBodies<Writer>(isa); paired.interior) {
            PairedRows rows;
            rows.clear(w);
            for (int s = 1; s < w - 1; s += kPairedStrip) {
                fillStripPaired(im, paired, rows, s, std::min(w - 1, s + kPairedStrip), range);
            }
            return;
        }
#endif
        StripRows rows;
        for (int s = 1; s < w - 1; s += kStrip) {
            fillStrip(im, bodies, rows, s, std::min(w - 1, s + kStrip), range);
        }
    };
    forLastRows(h, 3, RowOrder::kSame, interior);
}

constexpr std::uint32_t kColourMask =
    std::endian::native == std::endian::little ? 0x00ffffffu : 0xffffff00u;

// Exchanges the colour bits of two 32-bit pixels held as words; the fourth byte stays.
void swapColourBits(std::uint32_t& a, std::uint32_t& b) {
    const std::uint32_t differ = (a ^ b) & kColourMask;
    a ^= differ;
    b ^= differ;
}

// Exchanges the colour channels of two pixels; the fourth byte of a 32-bit pixel stays.
template <class Writer>
void swapColours(std::uint8_t* a, std::uint8_t* b) {
    constexpr std::size_t kBytes = Writer::kBytes;
    if constexpr (kBytes == 4) {
        std::uint32_t va;
        std::uint32_t vb;
        std::memcpy(&va, a, 4);
        std::memcpy(&vb, b, 4);
        swapColourBits(va, vb);
        std::memcpy(a, &va, 4);
        std::memcpy(b, &vb, 4);
    } else {
        std::uint8_t t[kBytes];
        std::memcpy(t, a, kBytes);
        std::memcpy(a, b, kBytes);
        std::memcpy(b, t, kBytes);
    }
}

// Exchanges the colour channels of the first n pixels of two rows, pixel i with pixel i,
// through a small block on the stack so that whole runs move at once.
template <class Writer>
void swapRuns(std::uint8_t* a, std::uint8_t* b, int n) {
    constexpr int kRun = 128;
    for (int done = 0; done < n; done += kRun) {
        const int count = std::min(kRun, n - done);
        std::uint8_t* pa = a + static_cast<Offset>(done) * Writer::kBytes;
        std::uint8_t* pb = b + static_cast<Offset>(done) * Writer::kBytes;
        const std::size_t bytes = static_cast<std::size_t>(count) * Writer::kBytes;
        if constexpr (Writer::kBytes == 4) {
            std::uint32_t va[kRun];
            std::uint32_t vb[kRun];
            std::memcpy(va, pa, bytes);
            std::memcpy(vb, pb, bytes);
            for (int i = 0; i < count; ++i) {
                swapColourBits(va[i], vb[i]);
            }
            std::memcpy(pa, va, bytes);
            std::memcpy(pb, vb, bytes);
        } else {
            std::uint8_t t[kRun * Writer::kBytes];
            std::memcpy(t, pa, bytes);
            std::memcpy(pa, pb, bytes);
            std::memcpy(pb, t, bytes);
        }
    }
}

#if VOBX_SIMD_X86

// Exchanges whole groups of pixels of two rows, 16 bytes at a time (groups of 16 pixels
// of 3 bytes, 4 of 4, 8 of 6), keeping the fourth bytes of 32-bit pixels in place; returns
// how many pixels it did.
template <int kBytes>
int swapRowsSse2(std::uint8_t* a, std::uint8_t* b, int n) {
    constexpr int kGroup = kBytes == 4 ? 16 : 48;
    const int bytes = n * kBytes / kGroup * kGroup;
    const __m128i keep = _mm_set1_epi32(kBytes == 4 ? static_cast<int>(0xff000000u) : 0);
    for (int i = 0; i < bytes; i += 16) {
        __m128i* pa = reinterpret_cast<__m128i*>(a + i);
        __m128i* pb = reinterpret_cast<__m128i*>(b + i);
        const __m128i va = _mm_loadu_si128(pa);
        const __m128i vb = _mm_loadu_si128(pb);
        _mm_storeu_si128(pa, _mm_or_si128(_mm_andnot_si128(keep, vb), _mm_and_si128(keep, va)));
        _mm_storeu_si128(pb, _mm_or_si128(_mm_andnot_si128(keep, va), _mm_and_si128(keep, vb)));
    }
    return bytes / kBytes;
}

#endif

using SwapBody = int (*)(std::uint8_t* a, std::uint8_t* b, int n);

#if VOBX_SIMD_X86

// Exchanges pixel i from a with pixel i counted backwards from the end b (the pixel just
// before b is pixel 0), for whole blocks of n pixels, and returns how many it did; the
// blocks of a and b must not overlap.
//
// 32-bit pixels: four a vector, reversed by a dword shuffle, fourth bytes kept.
int swapReversed32Sse2(std::uint8_t* a, std::uint8_t* b, int n) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i* pa = reinterpret_cast<__m128i*>(a + 4 * i);
        __m128i* pb = reinterpret_cast<__m128i*>(b - 4 * (i + 4));
        const __m128i va = _mm_loadu_si128(pa);
        const __m128i vb = _mm_loadu_si128(pb);
        const __m128i ra = _mm_shuffle_epi32(va, 0x1b);
        const __m128i rb = _mm_shuffle_epi32(vb, 0x1b);
        _mm_storeu_si128(pa, _mm_or_si128(_mm_andnot_si128(keep, rb), _mm_and_si128(keep, va)));
        _mm_storeu_si128(pb, _mm_or_si128(_mm_andnot_si128(keep, ra), _mm_and_si128(keep, vb)));
    }
    return i;
}

// 24-bit and 48-bit pixels: 48-byte blocks (16 or 8 pixels) reversed by byte shuffles;
// pick[o][s] takes the bytes of output vector o that lie in input vector s.
struct ReverseMasks {
    std::uint8_t pick[3][3][16];
};
constexpr ReverseMasks reverseMasks(int pixelBytes) {
    ReverseMasks m{};
    const int pixels = 48 / pixelBytes;
    for (int n = 0; n < 48; ++n) {
        const int q = n / pixelBytes;
        const int from = pixelBytes * (pixels - 1 - q) + n % pixelBytes;
        for (int s = 0; s < 3; ++s) {
            m.pick[n / 16][s][n % 16] =
                from / 16 == s ? static_cast<std::uint8_t>(from % 16) : 0x80;
        }
    }
    return m;
}
alignas(16) constexpr ReverseMasks kReverse24 = reverseMasks(3);
alignas(16) constexpr ReverseMasks kReverse48 = reverseMasks(6);

VOBX_TARGET_AVX2 inline void reverseBlock(const ReverseMasks& m, const __m128i (&in)[3],
                                          __m128i (&out)[3]) {
    for (int o = 0; o < 3; ++o) {
        __m128i v = _mm_setzero_si128();
        for (int s = 0; s < 3; ++s) {
            v = _mm_or_si128(
                v, _mm_shuffle_epi8(
                       in[s], _mm_load_si128(reinterpret_cast<const __m128i*>(m.pick[o][s]))));
        }
        out[o] = v;
    }
}

template <int kBytes>
VOBX_TARGET_AVX2 int swapReversedAvx2(std::uint8_t* a, std::uint8_t* b, int n) {
    constexpr int kPixels = 48 / kBytes;
    const ReverseMasks& m = kBytes == 3 ? kReverse24 : kReverse48;
    int i = 0;
    for (; i + kPixels <= n; i += kPixels) {
        std::uint8_t* pa = a + kBytes * i;
        std::uint8_t* pb = b - kBytes * (i + kPixels);
        __m128i va[3];
        __m128i vb[3];
        for (int k = 0; k < 3; ++k) {
            va[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16 * k));
            vb[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * k));
        }
        __m128i ra[3];
        __m128i rb[3];
        reverseBlock(m, va, ra);
        reverseBlock(m, vb, rb);
        for (int k = 0; k < 3; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pa + 16 * k), rb[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pb + 16 * k), ra[k]);
        }
    }
    return i;
}

#endif

// Every SIMD form swaps rows with the SSE2 body: the pass is bound by memory.
template <class Writer>
SwapBody swapBody(simd::Isa isa) {
#if VOBX_SIMD_X86
    if (isa != simd::Isa::kPlain) {
        return swapRowsSse2<Writer::kBytes>;
    }
#endif
    (void)isa;
    return nullptr;
}

// The body that exchanges pixels with their mirrored places: 32-bit pixels in every SIMD
// form, 24-bit and 48-bit ones by the byte shuffles of the AVX2 form.
template <class Writer>
SwapBody reversedBody(simd::Isa isa) {
#if VOBX_SIMD_X86
    if constexpr (Writer::kBytes == 4) {
        if (isa != simd::Isa::kPlain) {
            return swapReversed32Sse2;
        }
    } else {
        if (isa >= simd::Isa::kAvx2) {
            return swapReversedAvx2<Writer::kBytes>;
        }
    }
#endif
    (void)isa;
    return nullptr;
}

template <class Writer>
void flipInPlace(simd::Isa isa, std::uint8_t* buffer, int width, int height, int mirror,
                 int vertical) {
    constexpr Offset kP = Writer::kBytes;
    const Offset stride = static_cast<Offset>(strideOf<Writer>(width));
    const auto row = [&](int j) { return buffer + j * stride; };
    if (vertical && mirror) {
        // A half turn: pixel i of row j trades places with pixel W-1-i of row H-1-j.
        const SwapBody body = reversedBody<Writer>(isa);
        forLastRows(height / 2, 0, RowOrder::kPairs, [&](RowRange pairs) {
            for (int j = pairs.begin; j < pairs.end; ++j) {
                std::uint8_t* top = row(j);
                std::uint8_t* bottomEnd = row(height - 1 - j) + width * kP;
                const int done = body ? body(top, bottomEnd, width) : 0;
                for (int i = done; i < width; ++i) {
                    swapColours<Writer>(top + i * kP, bottomEnd - (i + 1) * kP);
                }
            }
        });
    } else if (vertical) {
        const SwapBody body = swapBody<Writer>(isa);
        forLastRows(height / 2, 0, RowOrder::kPairs, [&](RowRange pairs) {
            for (int j = pairs.begin; j < pairs.end; ++j) {
                std::uint8_t* top = row(j);
                std::uint8_t* bottom = row(height - 1 - j);
                const int done = body ? body(top, bottom, width) : 0;
                swapRuns<Writer>(top + done * kP, bottom + done * kP, width - done);
            }
        });
    } else if (mirror) {
        // Blocks from both ends of a row, as long as they do not meet.
        const SwapBody body = reversedBody<Writer>(isa);
        forLastRows(height, 0, RowOrder::kSame, [&](RowRange rows) {
            for (int j = rows.begin; j < rows.end; ++j) {
                std::uint8_t* left = row(j);
                std::uint8_t* rightEnd = left + width * kP;
                const int done = body ? body(left, rightEnd, width / 2) : 0;
                for (int i = done; i < width / 2; ++i) {
                    swapColours<Writer>(left + i * kP, rightEnd - (i + 1) * kP);
                }
            }
        });
    }
}

// Every rule of the fill is symmetric under both reflections of the frame: the row and the
// column estimates keep their directions, the two diagonals trade places, and a tie takes the
// mean of both estimates either way. So the placement applies the flips and the fill works on
// the frame as shown, with the phase of its first pixel, as the last pass: no pass over the
// finished frame follows it.
template <class Writer, class Place, class... Rest>
void threePass(simd::Isa isa, Place place, std::uint8_t* out, const std::uint8_t* in, int width,
               int height, int F, int A, int flipX, int flipV, int interlaced, Rest... rest) {
    place(out, in, width, height, F, A, flipX, flipV, interlaced, rest...);
    const BufferPhase phase = bufferPhase(F, A, flipX, flipV);
    laplacianFill<Writer>(isa, out, width, height, phase.blueRow, phase.green);
}

void laplacianDemosaic8To24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                            int height, int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    threePass<Bgr24>(isa, PlaceSamples8To24, out, in, width, height, firstRowBlue, firstPixelGreen,
                     flipX, flipV, interlaced, table);
}

void laplacianDemosaic8To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                            int height, int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    threePass<Bgr32>(isa, PlaceSamples8To32, out, in, width, height, firstRowBlue, firstPixelGreen,
                     flipX, flipV, interlaced, table);
}

void laplacianDemosaic16To24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                             int height, int firstRowBlue, int firstPixelGreen, int flipX,
                             int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass<Bgr24>(isa, PlaceSamples16To24, out, in, width, height, firstRowBlue, firstPixelGreen,
                     flipX, flipV, interlaced, bigEndian, table);
}

void laplacianDemosaic16To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                             int height, int firstRowBlue, int firstPixelGreen, int flipX,
                             int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass<Bgr32>(isa, PlaceSamples16To32, out, in, width, height, firstRowBlue, firstPixelGreen,
                     flipX, flipV, interlaced, bigEndian, table);
}

void laplacianDemosaic16To48(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                             int height, int firstRowBlue, int firstPixelGreen, int flipX,
                             int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass<Bgr48>(isa, PlaceSamples16To48, out, in, width, height, firstRowBlue, firstPixelGreen,
                     flipX, flipV, interlaced, bigEndian, table);
}

void laplacianDemosaicPackedTo24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in,
                                 int width, int height, int firstRowBlue, int firstPixelGreen,
                                 int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    threePass<Bgr24>(isa, PlaceSamplesPackedTo24, out, in, width, height, firstRowBlue,
                     firstPixelGreen, flipX, flipV, interlaced, table);
}

void laplacianDemosaicPackedTo32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in,
                                 int width, int height, int firstRowBlue, int firstPixelGreen,
                                 int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    threePass<Bgr32>(isa, PlaceSamplesPackedTo32, out, in, width, height, firstRowBlue,
                     firstPixelGreen, flipX, flipV, interlaced, table);
}

constexpr KernelForm kForms[] = {
    {"LaplacianDemosaic8To24",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaic8To24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"LaplacianDemosaic8To32",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaic8To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"LaplacianDemosaic16To24",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaic16To24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                 c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.bigEndian,
                                 c.table16);
     }},
    {"LaplacianDemosaic16To32",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaic16To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                 c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.bigEndian,
                                 c.table16);
     }},
    {"LaplacianDemosaic16To48",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaic16To48(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                 c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.bigEndian,
                                 c.table16);
     }},
    {"LaplacianDemosaicPackedTo24",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaicPackedTo24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                     c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"LaplacianDemosaicPackedTo32",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianDemosaicPackedTo32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                     c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"LaplacianFill24",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianFill<Bgr24>(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
     }},
    {"LaplacianFill32",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianFill<Bgr32>(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
     }},
    {"LaplacianFill48",
     [](simd::Isa isa, const KernelCall& c) {
         laplacianFill<Bgr48>(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
     }},
    {"FlipInPlace24",
     [](simd::Isa isa, const KernelCall& c) {
         flipInPlace<Bgr24>(isa, c.out, c.width, c.height, c.flipX, c.flipV);
     }},
    {"FlipInPlace32",
     [](simd::Isa isa, const KernelCall& c) {
         flipInPlace<Bgr32>(isa, c.out, c.width, c.height, c.flipX, c.flipV);
     }},
    {"FlipInPlace48",
     [](simd::Isa isa, const KernelCall& c) {
         flipInPlace<Bgr48>(isa, c.out, c.width, c.height, c.flipX, c.flipV);
     }},
};

}  // namespace

namespace detail {

std::span<const KernelForm> laplacianForms() {
    return kForms;
}

}  // namespace detail

void LaplacianDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    laplacianDemosaic8To24(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                           flipX, flipV, interlaced, table);
}

void LaplacianDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    laplacianDemosaic8To32(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                           flipX, flipV, interlaced, table);
}

void LaplacianDemosaic16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    laplacianDemosaic16To24(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                            flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaic16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    laplacianDemosaic16To32(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                            flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaic16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    laplacianDemosaic16To48(simd::bestIsa(), out, in, width, height, firstRowBlue, firstPixelGreen,
                            flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaicPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table) {
    laplacianDemosaicPackedTo24(simd::bestIsa(), out, in, width, height, firstRowBlue,
                                firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianDemosaicPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table) {
    laplacianDemosaicPackedTo32(simd::bestIsa(), out, in, width, height, firstRowBlue,
                                firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr24>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void LaplacianFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr32>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void LaplacianFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr48>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void FlipInPlace24(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr24>(simd::bestIsa(), buffer, width, height, mirror, vertical);
}

void FlipInPlace32(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr32>(simd::bestIsa(), buffer, width, height, mirror, vertical);
}

void FlipInPlace48(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr48>(simd::bestIsa(), buffer, width, height, mirror, vertical);
}

}  // namespace vobx
