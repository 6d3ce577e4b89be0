// Edge-sensing bilinear demosaic. Every pixel keeps its own sample in its own channel and
// takes the two missing colours from its eight neighbours. Legend: K is the colour of the
// non-green sites of the pixel's row, Q the other one; L, Rt, U, D are the horizontal and
// vertical neighbours.
//
//   green site:   Q          K site:   Q G Q
//               K G K                  G K G
//                 Q                    Q G Q
//   K = mean(L, Rt), Q = mean(U, D)    Q = mean of the four corners; green = mean(L, Rt)
//                                      when |Rt - L| < |D - U|, mean(U, D) when greater,
//                                      the mean of all four when equal
//
// A neighbour outside the frame is left out of its mean; on the border no gradient is
// tested. The direct kernels apply the rule to the input in source order and write each
// pixel at its flipped place; the fill passes apply it to the placed samples in buffer
// order. Both use the same rule, so the roads agree except where the corner policy of the
// road differs.

#include "conversion/edge_sense.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "conversion/detail/bgr_avx2.h"
#include "conversion/detail/bgr_avx512.h"
#include "conversion/detail/kernel_form.h"
#include "conversion/detail/output_order.h"
#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/detail/simd.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;

// Green at a red or blue corner from its one horizontal neighbour h and its one vertical
// neighbour v. The direct road for 8-bit input halves both before adding at blue corners,
// so a flat odd frame loses one unit there; everywhere else the sum is halved.
struct HalvedBlueCorners {
    template <int kColour>
    static int green(int h, int v) {
        if constexpr (kColour == kBlue) {
            return (h >> 1) + (v >> 1);
        } else {
            return (h + v) >> 1;
        }
    }
};

struct HalvedSumCorners {
    template <int kColour>
    static int green(int h, int v) {
        return (h + v) >> 1;
    }
};

// Mean of the neighbours a and b that lie inside the frame (at least one does).
template <bool kA, bool kB, class A, class B>
int meanOf(const A& a, const B& b) {
    if constexpr (kA && kB) {
        return (a() + b()) >> 1;
    } else if constexpr (kA) {
        return a();
    } else {
        return b();
    }
}

// The direct road writes whole pixels.
template <int kOwn, class Put>
void write(const Put& put, int x, int b, int g, int r) {
    put(x, b, g, r);
}

// A fill pass writes only the two channels a pixel lacks. Its own channel keeps the placed
// sample that the next pixels read; rewriting it would make those reads wait on the store
// (for 16-bit channels stored byte by byte the wait is long).
template <class Writer>
struct MissingChannels {
    std::uint8_t* row;
};

template <int kOwn, class Writer>
void write(const MissingChannels<Writer>& put, int x, int b, int g, int r) {
    std::uint8_t* p = put.row + static_cast<std::ptrdiff_t>(x) * Writer::kBytes;
    using Channel = typename Writer::Channel;
    if constexpr (kOwn != kBlue) {
        Writer::set(p, kBlue, static_cast<Channel>(b));
    }
    if constexpr (kOwn != kGreen) {
        Writer::set(p, kGreen, static_cast<Channel>(g));
    }
    if constexpr (kOwn != kRed) {
        Writer::set(p, kRed, static_cast<Channel>(r));
    }
}

// The rows of a fill pass: buffer rows read in place, written two channels a pixel.
template <class Writer>
struct FillRows : BufferRows<Writer> {
    MissingChannels<Writer> put(int r) const { return {this->row(r)}; }
};

// Pixel x of row s, with u the row above and d the row below; kUp, kDown, kLeft and kRight
// say which neighbours lie inside the frame, so rows and columns on the border have their
// own instances and no pixel tests its position. s(x, c) is sample x, c its colour's channel.
template <class Corner, bool kGreenSite, int kK, bool kUp, bool kDown, bool kLeft, bool kRight,
          class Src, class Put>
inline void site(const Src& u, const Src& s, const Src& d, int x, const Put& put) {
    constexpr int kQ = kRed - kK;
    constexpr int kOwn = kGreenSite ? kGreen : kK;
    const auto store = [&](int own, int green, int opposite) {
        if constexpr (kK == kBlue) {
            write<kOwn>(put, x, own, green, opposite);
        } else {
            write<kOwn>(put, x, opposite, green, own);
        }
    };
    if constexpr (kGreenSite) {
        const int k =
            meanOf<kLeft, kRight>([&] { return s(x - 1, kK); }, [&] { return s(x + 1, kK); });
        const int q = meanOf<kUp, kDown>([&] { return u(x, kQ); }, [&] { return d(x, kQ); });
        store(k, s(x, kGreen), q);
    } else {
        int corners = 0;
        if constexpr (kUp && kLeft) {
            corners += u(x - 1, kQ);
        }
        if constexpr (kUp && kRight) {
            corners += u(x + 1, kQ);
        }
        if constexpr (kDown && kLeft) {
            corners += d(x - 1, kQ);
        }
        if constexpr (kDown && kRight) {
            corners += d(x + 1, kQ);
        }
        constexpr int kCount = (int{kUp} + int{kDown}) * (int{kLeft} + int{kRight});
        const int q = corners >> (kCount == 4 ? 2 : kCount == 2 ? 1 : 0);
        int green;
        if constexpr (kUp && kDown && kLeft && kRight) {
            const int l = s(x - 1, kGreen);
            const int rt = s(x + 1, kGreen);
            const int up = u(x, kGreen);
            const int dn = d(x, kGreen);
            const int hd = std::abs(rt - l);
            const int vd = std::abs(dn - up);
            // Selected with masks rather than branches: on real images the comparison
            // is as good as random, and a mispredicted branch costs more than all three means.
            const int horizontal = -int{hd < vd};
            const int vertical = -int{hd > vd};
            green = (((l + rt) >> 1) & horizontal) | (((up + dn) >> 1) & vertical) |
                    (((l + rt + up + dn) >> 2) & ~(horizontal | vertical));
        } else if constexpr (kLeft && kRight) {
            green = (s(x - 1, kGreen) + s(x + 1, kGreen)) >> 1;
        } else if constexpr (kUp && kDown) {
            green = (u(x, kGreen) + d(x, kGreen)) >> 1;
        } else {
            const int h = kLeft ? s(x - 1, kGreen) : s(x + 1, kGreen);
            const int v = kUp ? u(x, kGreen) : d(x, kGreen);
            green = Corner::template green<kK>(h, v);
        }
        store(s(x, kK), green, q);
    }
}

#if VOBX_SIMD_X86

// The AVX2 rows work on blocks of 32 inner pixels from an odd column x0, in 16-bit lanes:
// lane i of the A registers holds pixel x0 + 2i, of the B registers pixel x0 + 2i + 1.
// A window holds the samples x - 1, x, x + 1 and x + 2 around each A pixel x, which are
// also the samples x - 1 and x + 1 around its B pixel.
struct Window {
    __m256i e0;  // x - 1
    __m256i o0;  // x
    __m256i e1;  // x + 1
    __m256i o1;  // x + 2
};

// From the 32 samples at x0 - 1 and the 32 at x0 + 1, one byte each.
VOBX_TARGET_AVX2 inline Window splitWindow(__m256i before, __m256i after) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    return {_mm256_and_si256(before, low), _mm256_srli_epi16(before, 8),
            _mm256_and_si256(after, low), _mm256_srli_epi16(after, 8)};
}

// A raw row as shown in output order (avx2::ShownBytes or avx2::ShownHighBytes): the
// direct road reads it in source order, the one-pass two-pass road from either end.
template <class Shown>
struct ShownWindows {
    Shown shown;
    VOBX_TARGET_AVX2 Window load(int x0) const {
        return splitWindow(shown.at(x0 - 1), shown.at(x0 + 1));
    }
};

// Placed samples of a buffer row; x0 - 1 and x0 + 1 are even pixels.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedWindows {
    const std::uint8_t* row;
    VOBX_TARGET_AVX2 Window load(int x0) const {
        return splitWindow(avx2::placed32<kBytes, kEvenChannel, kOddChannel>(row, x0 - 1),
                           avx2::placed32<kBytes, kEvenChannel, kOddChannel>(row, x0 + 1));
    }
};

// Blue, green and red of 16 pixels, one per 16-bit lane.
struct Lanes {
    __m256i c[3];
};

VOBX_TARGET_AVX2 inline __m256i add(__m256i a, __m256i b) {
    return _mm256_add_epi16(a, b);
}

// A green site: the row colour from L and Rt, the column colour from U and D.
template <int kK>
VOBX_TARGET_AVX2 inline void greenLanes(__m256i l, __m256i own, __m256i rt, __m256i up, __m256i dn,
                                        Lanes& p) {
    p.c[kK] = _mm256_srli_epi16(add(l, rt), 1);
    p.c[kRed - kK] = _mm256_srli_epi16(add(up, dn), 1);
    p.c[kGreen] = own;
}

// A K site: the opposite colour from the four corners, green by the smaller gradient.
template <int kK>
VOBX_TARGET_AVX2 inline void colourLanes(__m256i l, __m256i own, __m256i rt, __m256i ul, __m256i ur,
                                         __m256i up, __m256i dn, __m256i dl, __m256i dr, Lanes& p) {
    p.c[kK] = own;
    p.c[kRed - kK] = _mm256_srli_epi16(add(add(ul, ur), add(dl, dr)), 2);
    const __m256i hd = _mm256_abs_epi16(_mm256_sub_epi16(rt, l));
    const __m256i vd = _mm256_abs_epi16(_mm256_sub_epi16(dn, up));
    const __m256i h = add(l, rt);
    const __m256i v = add(up, dn);
    const __m256i both = _mm256_srli_epi16(add(h, v), 2);
    const __m256i green =
        _mm256_blendv_epi8(both, _mm256_srli_epi16(h, 1), _mm256_cmpgt_epi16(vd, hd));
    p.c[kGreen] = _mm256_blendv_epi8(green, _mm256_srli_epi16(v, 1), _mm256_cmpgt_epi16(hd, vd));
}

// The 32 inner pixels of an inner row from the odd column x, written at dst (the output
// row, or the buffer row itself), through the matrix m with kMatrix.
template <bool kEvenGreen, int kK, bool kMirror, int kBytes, bool kMatrix, class UpWindows,
          class RowWindows>
VOBX_TARGET_AVX2 inline void edgeBlockAvx2(const UpWindows& u, const RowWindows& s,
                                           const UpWindows& d, std::uint8_t* dst, int width, int x,
                                           const avx2::ColourMatrix& m) {
    const Window wu = u.load(x);
    const Window ws = s.load(x);
    const Window wd = d.load(x);
    Lanes a;
    Lanes b;
    if constexpr (kEvenGreen) {
        colourLanes<kK>(ws.e0, ws.o0, ws.e1, wu.e0, wu.e1, wu.o0, wd.o0, wd.e0, wd.e1, a);
        greenLanes<kK>(ws.o0, ws.e1, ws.o1, wu.e1, wd.e1, b);
    } else {
        greenLanes<kK>(ws.e0, ws.o0, ws.e1, wu.o0, wd.o0, a);
        colourLanes<kK>(ws.o0, ws.e1, ws.o1, wu.o0, wu.o1, wu.e1, wd.e1, wd.o0, wd.o1, b);
    }
    const __m256i blue = _mm256_or_si256(a.c[kBlue], _mm256_slli_epi16(b.c[kBlue], 8));
    const __m256i green = _mm256_or_si256(a.c[kGreen], _mm256_slli_epi16(b.c[kGreen], 8));
    const __m256i red = _mm256_or_si256(a.c[kRed], _mm256_slli_epi16(b.c[kRed], 8));
    std::uint8_t* block = dst + static_cast<std::ptrdiff_t>(kMirror ? width - 32 - x : x) * kBytes;
    if constexpr (kMatrix) {
        static_assert(kBytes == 3);
        avx2::storeBgr24Matrix<kMirror>(block, blue, green, red, m);
    } else {
        avx2::storeBgr<kBytes, kMirror>(block, blue, green, red);
    }
}

// Inner pixels of an inner row from column `from` (odd) in blocks of 32; returns how many
// pixels from column 1 on are done. A direct kernel (kOverlap) ends with a block that ends at the
// last inner pixel and overlaps the one before: it writes the same bytes again from the unchanged
// input. A fill pass never re-runs a pixel and leaves the rest of the row to the plain loop. With
// kMatrix every block goes through the colour matrix (the overlap computes the same bytes
// again from the input, never from what it wrote).
template <bool kEvenGreen, int kK, bool kMirror, int kBytes, bool kOverlap, bool kMatrix = false,
          class UpWindows, class RowWindows>
VOBX_TARGET_AVX2 int edgeRowAvx2(const UpWindows u, const RowWindows s, const UpWindows d,
                                 std::uint8_t* dst, int width, const std::int16_t* matrix = nullptr,
                                 int from = 1) {
    avx2::ColourMatrix m{};
    if constexpr (kMatrix) {
        m = avx2::colourMatrix(matrix);
    }
    int x = from;
    for (; x + 32 <= width - 1; x += 32) {
        edgeBlockAvx2<kEvenGreen, kK, kMirror, kBytes, kMatrix>(u, s, d, dst, width, x, m);
    }
    if (kOverlap && x > 1 && x < width - 1) {
        edgeBlockAvx2<kEvenGreen, kK, kMirror, kBytes, kMatrix>(u, s, d, dst, width, width - 33, m);
        return width - 2;
    }
    return x - 1;
}

// The AVX-512 rows: the lanes of the AVX2 rows twice as wide, blocks of 64 inner pixels from
// an odd column x0. The matrix applies to the lanes' words before they are packed to bytes.
struct Window512 {
    __m512i e0;  // x - 1
    __m512i o0;  // x
    __m512i e1;  // x + 1
    __m512i o1;  // x + 2
};

VOBX_TARGET_AVX512 inline Window512 splitWindow512(__m512i before, __m512i after) {
    const __m512i low = _mm512_set1_epi16(0x00FF);
    return {_mm512_and_si512(before, low), _mm512_srli_epi16(before, 8),
            _mm512_and_si512(after, low), _mm512_srli_epi16(after, 8)};
}

// A raw row as shown in output order (avx512::ShownBytes or avx512::ShownHighBytes).
template <class Shown>
struct ShownWindows512 {
    Shown shown;
    VOBX_TARGET_AVX512 Window512 load(int x0) const {
        return splitWindow512(shown.at(x0 - 1), shown.at(x0 + 1));
    }
};

// Placed samples of a buffer row; x0 - 1 and x0 + 1 are even pixels.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedWindows512 {
    const std::uint8_t* row;
    VOBX_TARGET_AVX512 Window512 load(int x0) const {
        return splitWindow512(avx512::placed64<kBytes, kEvenChannel, kOddChannel>(row, x0 - 1),
                              avx512::placed64<kBytes, kEvenChannel, kOddChannel>(row, x0 + 1));
    }
};

struct Lanes512 {
    __m512i c[3];
};

VOBX_TARGET_AVX512 inline __m512i add(__m512i a, __m512i b) {
    return _mm512_add_epi16(a, b);
}

template <int kK>
VOBX_TARGET_AVX512 inline void greenLanes(__m512i l, __m512i own, __m512i rt, __m512i up,
                                          __m512i dn, Lanes512& p) {
    p.c[kK] = _mm512_srli_epi16(add(l, rt), 1);
    p.c[kRed - kK] = _mm512_srli_epi16(add(up, dn), 1);
    p.c[kGreen] = own;
}

template <int kK>
VOBX_TARGET_AVX512 inline void colourLanes(__m512i l, __m512i own, __m512i rt, __m512i ul,
                                           __m512i ur, __m512i up, __m512i dn, __m512i dl,
                                           __m512i dr, Lanes512& p) {
    p.c[kK] = own;
    p.c[kRed - kK] = _mm512_srli_epi16(add(add(ul, ur), add(dl, dr)), 2);
    const __m512i hd = _mm512_abs_epi16(_mm512_sub_epi16(rt, l));
    const __m512i vd = _mm512_abs_epi16(_mm512_sub_epi16(dn, up));
    const __m512i h = add(l, rt);
    const __m512i v = add(up, dn);
    const __m512i both = _mm512_srli_epi16(add(h, v), 2);
    const __m512i green =
        _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(vd, hd), both, _mm512_srli_epi16(h, 1));
    p.c[kGreen] =
        _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(hd, vd), green, _mm512_srli_epi16(v, 1));
}

// The 64 inner pixels of an inner row from the odd column x, written at dst, through the
// matrix m with kMatrix (kFourth: its column 3 reads the fourth bytes of the 32-bit pixels);
// ws is the window of the row itself at x.
template <bool kEvenGreen, int kK, bool kMirror, int kBytes, bool kMatrix, bool kFourth,
          class UpWindows>
VOBX_INLINE_AVX512 void edgeBlockAvx512(const UpWindows& u, const Window512& ws, const UpWindows& d,
                                        std::uint8_t* dst, int width, int x,
                                        const avx512::ColourMatrix& m) {
    const Window512 wu = u.load(x);
    const Window512 wd = d.load(x);
    Lanes512 a;
    Lanes512 b;
    if constexpr (kEvenGreen) {
        colourLanes<kK>(ws.e0, ws.o0, ws.e1, wu.e0, wu.e1, wu.o0, wd.o0, wd.e0, wd.e1, a);
        greenLanes<kK>(ws.o0, ws.e1, ws.o1, wu.e1, wd.e1, b);
    } else {
        greenLanes<kK>(ws.e0, ws.o0, ws.e1, wu.o0, wd.o0, a);
        colourLanes<kK>(ws.o0, ws.e1, ws.o1, wu.o0, wu.o1, wu.e1, wd.e1, wd.o0, wd.o1, b);
    }
    std::uint8_t* block = dst + static_cast<std::ptrdiff_t>(kMirror ? width - 64 - x : x) * kBytes;
    if constexpr (kMatrix) {
        __m512i even[3];
        __m512i odd[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            even[c] = _mm512_slli_epi16(a.c[c], 4);
            odd[c] = _mm512_slli_epi16(b.c[c], 4);
        }
        __m512i evenFourth = _mm512_setzero_si512();
        __m512i oddFourth = _mm512_setzero_si512();
        if constexpr (kFourth) {
            evenFourth = avx512::fourthWords<kMirror, false>(block);
            oddFourth = avx512::fourthWords<kMirror, true>(block);
        }
        avx512::matrixWords<kFourth>(m, even, evenFourth, a.c);
        avx512::matrixWords<kFourth>(m, odd, oddFourth, b.c);
    }
    // Packed with unsigned saturation: the matrix's results are clamped to bytes here.
    const __m512i blue = _mm512_packus_epi16(a.c[kBlue], b.c[kBlue]);
    const __m512i green = _mm512_packus_epi16(a.c[kGreen], b.c[kGreen]);
    const __m512i red = _mm512_packus_epi16(a.c[kRed], b.c[kRed]);
    constexpr int kFourthByte = kMatrix ? avx512::kGreenFourth : avx512::kKeepFourth;
    avx512::storeBgr<kBytes, kMirror, kFourthByte>(block, blue, green, red);
}

// Inner pixels of an inner row from column 1 in blocks of 64, as edgeRowAvx2. With kFourth
// no block overlaps the one before: it would read the fourth bytes the matrix wrote there.
template <bool kEvenGreen, int kK, bool kMirror, int kBytes, bool kOverlap, bool kMatrix,
          bool kFourth, class UpWindows, class RowWindows>
VOBX_TARGET_AVX512 int edgeBlocksAvx512(const UpWindows u, const RowWindows s, const UpWindows d,
                                        std::uint8_t* dst, int width, const std::int16_t* matrix) {
    avx512::ColourMatrix m{};
    if constexpr (kMatrix) {
        m = avx512::colourMatrix<kFourth>(matrix);
    }
    // The row's own window for the next block is loaded before this block is stored: in a
    // fill pass in place the store covers the first pixel of that window (whose placed sample
    // it leaves as it was), and a load after it would wait for the store to complete.
    int x = 1;
    Window512 ws{};
    if (x + 64 <= width - 1) {
        ws = s.load(x);
    }
    for (; x + 64 <= width - 1; x += 64) {
        const Window512 next = x + 128 <= width - 1 ? s.load(x + 64) : ws;
        edgeBlockAvx512<kEvenGreen, kK, kMirror, kBytes, kMatrix, kFourth>(u, ws, d, dst, width, x,
                                                                           m);
        ws = next;
    }
    if (kOverlap && !kFourth && x > 1 && x < width - 1) {
        edgeBlockAvx512<kEvenGreen, kK, kMirror, kBytes, kMatrix, kFourth>(
            u, s.load(width - 65), d, dst, width, width - 65, m);
        return width - 2;
    }
    return x - 1;
}

// Column 3 of the matrix counts only for 32-bit pixels, and only where it is not zero.
template <bool kEvenGreen, int kK, bool kMirror, int kBytes, bool kOverlap, bool kMatrix = false,
          class UpWindows, class RowWindows>
int edgeRowAvx512(const UpWindows& u, const RowWindows& s, const UpWindows& d, std::uint8_t* dst,
                  int width, const std::int16_t* matrix = nullptr) {
    if constexpr (kMatrix && kBytes == 4) {
        if (avx512::usesFourth(matrix)) {
            return edgeBlocksAvx512<kEvenGreen, kK, kMirror, kBytes, kOverlap, true, true>(
                u, s, d, dst, width, matrix);
        }
    }
    return edgeBlocksAvx512<kEvenGreen, kK, kMirror, kBytes, kOverlap, kMatrix, false>(
        u, s, d, dst, width, matrix);
}

#endif

// The SIMD part of the inner pixels of an inner row: how many pixels from column 1 on it
// did. Rows without a SIMD form (48-bit words) do none.
template <bool kEvenGreen, int kK, class Src, class Put>
int edgeBody(simd::Isa, const Src&, const Src&, const Src&, int, const Put&) {
    return 0;
}

// Output rows written plainly or through the matrix (PixelRow, MatrixPixelRow).
template <bool kEvenGreen, int kK, class Reader, class Writer, bool kMirror,
          template <class, bool> class Put>
int edgeBody(simd::Isa isa, const SampleRow<Reader>& u, const SampleRow<Reader>& s,
             const SampleRow<Reader>& d, int width, const Put<Writer, kMirror>& put) {
#if VOBX_SIMD_X86
    constexpr int kBytes = Writer::kBytes;
    constexpr bool kMatrix = kMatrixPut<Put<Writer, kMirror>>;
    const int last = width - 1;
    if (isa >= simd::Isa::kAvx512) {
        const auto run = [&](auto shown) {
            using W = ShownWindows512<decltype(shown)>;
            return edgeRowAvx512<kEvenGreen, kK, kMirror, kBytes, true, kMatrix>(
                W{{u.row, last}}, W{{s.row, last}}, W{{d.row, last}}, put.row, width,
                matrixOf(put));
        };
        if constexpr (std::is_same_v<Reader, Read8<false>>) {
            return run(avx512::ShownBytes<false>{});
        } else if constexpr (std::is_same_v<Reader, Read16High<false>>) {
            return s.reader.msb ? run(avx512::ShownHighBytes<false, 1>{})
                                : run(avx512::ShownHighBytes<false, 0>{});
        }
    }
    // The AVX2 rows apply the matrix to 24-bit pixels only; to 32-bit pixels the matrix form
    // at that level is the plain one (the matrix then goes into a colour pass instead).
    if constexpr (!(kMatrix && kBytes == 4)) {
        if (isa >= simd::Isa::kAvx2) {
            const auto run = [&](auto shown) {
                using W = ShownWindows<decltype(shown)>;
                return edgeRowAvx2<kEvenGreen, kK, kMirror, kBytes, true, kMatrix>(
                    W{{u.row, last}}, W{{s.row, last}}, W{{d.row, last}}, put.row, width,
                    matrixOf(put));
            };
            if constexpr (std::is_same_v<Reader, Read8<false>>) {
                return run(avx2::ShownBytes<false>{});
            } else if constexpr (std::is_same_v<Reader, Read16High<false>>) {
                return s.reader.msb ? run(avx2::ShownHighBytes<false, 1>{})
                                    : run(avx2::ShownHighBytes<false, 0>{});
            }
        }
    }
#else
    (void)isa;
    (void)u;
    (void)s;
    (void)d;
    (void)width;
    (void)put;
#endif
    return 0;
}

// The one-pass two-pass road: raw rows as the buffer shows them, whole pixels written in
// buffer order, plainly or through the matrix (the input is not changed, so the last block
// may overlap).
template <bool kEvenGreen, int kK, class Reader, bool kReversed, class Writer,
          template <class, bool> class Put>
int edgeBody(simd::Isa isa, const OutputOrderRow<Reader, kReversed>& u,
             const OutputOrderRow<Reader, kReversed>& s, const OutputOrderRow<Reader, kReversed>& d,
             int width, const Put<Writer, false>& put) {
#if VOBX_SIMD_X86
    constexpr int kBytes = Writer::kBytes;
    constexpr bool kMatrix = kMatrixPut<Put<Writer, false>>;
    if (isa >= simd::Isa::kAvx512) {
        const auto run = [&](auto shown) {
            using W = ShownWindows512<decltype(shown)>;
            return edgeRowAvx512<kEvenGreen, kK, false, kBytes, true, kMatrix>(
                W{{u.row, u.last}}, W{{s.row, s.last}}, W{{d.row, d.last}}, put.row, width,
                matrixOf(put));
        };
        if constexpr (std::is_same_v<Reader, Read8<false>>) {
            return run(avx512::ShownBytes<kReversed>{});
        } else if constexpr (std::is_same_v<Reader, Read8<true>>) {
            using W = ShownWindows512<avx512::ShownTableBytes<kReversed>>;
            const std::uint8_t* table = s.reader.table;
            return edgeRowAvx512<kEvenGreen, kK, false, kBytes, true, kMatrix>(
                W{{u.row, u.last, table}}, W{{s.row, s.last, table}}, W{{d.row, d.last, table}},
                put.row, width, matrixOf(put));
        } else if constexpr (std::is_same_v<Reader, Read16High<false>>) {
            return s.reader.msb ? run(avx512::ShownHighBytes<kReversed, 1>{})
                                : run(avx512::ShownHighBytes<kReversed, 0>{});
        }
    }
    // The AVX2 rows apply the matrix to 24-bit pixels only.
    if constexpr (!(kMatrix && kBytes == 4)) {
        if (isa >= simd::Isa::kAvx2) {
            const auto run = [&](auto shown) {
                using W = ShownWindows<decltype(shown)>;
                return edgeRowAvx2<kEvenGreen, kK, false, kBytes, true, kMatrix>(
                    W{{u.row, u.last}}, W{{s.row, s.last}}, W{{d.row, d.last}}, put.row, width,
                    matrixOf(put));
            };
            if constexpr (std::is_same_v<Reader, Read8<false>>) {
                return run(avx2::ShownBytes<kReversed>{});
            } else if constexpr (std::is_same_v<Reader, Read16High<false>>) {
                return s.reader.msb ? run(avx2::ShownHighBytes<kReversed, 1>{})
                                    : run(avx2::ShownHighBytes<kReversed, 0>{});
            }
        }
    }
#else
    (void)isa;
    (void)u;
    (void)s;
    (void)d;
    (void)width;
    (void)put;
#endif
    return 0;
}

// The fill pass reads the placed channel of each pixel. The body writes whole pixels: the
// own channel gets the placed sample it already holds.
template <bool kEvenGreen, int kK, class Writer>
int edgeBody(simd::Isa isa, const BufferRow<Writer>& u, const BufferRow<Writer>& s,
             const BufferRow<Writer>& d, int width, const MissingChannels<Writer>& put) {
#if VOBX_SIMD_X86
    if constexpr (Writer::kBytes != 6) {
        constexpr int kBytes = Writer::kBytes;
        constexpr int kQ = kRed - kK;
        constexpr int kRowEven = kEvenGreen ? kGreen : kK;
        constexpr int kRowOdd = kEvenGreen ? kK : kGreen;
        constexpr int kOtherEven = kEvenGreen ? kQ : kGreen;
        constexpr int kOtherOdd = kEvenGreen ? kGreen : kQ;
        using Row = PlacedWindows<kBytes, kRowEven, kRowOdd>;
        using Other = PlacedWindows<kBytes, kOtherEven, kOtherOdd>;
        int from = 1;
        if (isa >= simd::Isa::kAvx512) {
            using Row512 = PlacedWindows512<kBytes, kRowEven, kRowOdd>;
            using Other512 = PlacedWindows512<kBytes, kOtherEven, kOtherOdd>;
            // What is left after the blocks of 64 may still hold a block of 32.
            from += edgeRowAvx512<kEvenGreen, kK, false, kBytes, false>(
                Other512{u.row}, Row512{s.row}, Other512{d.row}, put.row, width);
        }
        if (isa >= simd::Isa::kAvx2) {
            return edgeRowAvx2<kEvenGreen, kK, false, kBytes, false>(
                Other{u.row}, Row{s.row}, Other{d.row}, put.row, width, nullptr, from);
        }
    }
#else
    (void)isa;
    (void)u;
    (void)s;
    (void)d;
    (void)width;
    (void)put;
#endif
    return 0;
}

// One row: the first pixel, the inner pixels in pairs (an odd column, then an even one),
// the last pixel. The width is even, so the last pixel is odd. Inner rows hand the inner
// pixels to the SIMD body first.
template <class Corner, bool kEvenGreen, int kK, bool kUp, bool kDown, class Src, class Put>
void edgeRow(simd::Isa isa, const Src& u, const Src& s, const Src& d, int width, const Put& put) {
    site<Corner, kEvenGreen, kK, kUp, kDown, false, true>(u, s, d, 0, put);
    int x = 1;
    if constexpr (kUp && kDown) {
        x += edgeBody<kEvenGreen, kK>(isa, u, s, d, width, put);
    }
    for (; x < width - 1; x += 2) {
        site<Corner, !kEvenGreen, kK, kUp, kDown, true, true>(u, s, d, x, put);
        site<Corner, kEvenGreen, kK, kUp, kDown, true, true>(u, s, d, x + 1, put);
    }
    site<Corner, !kEvenGreen, kK, kUp, kDown, true, false>(u, s, d, width - 1, put);
}

// The first row, the rows in between and the last row; rows.src(r) reads row r and
// rows.put(r) writes its pixels, the finished ones of every road. A missing row above or
// below is never read.
template <class Corner, class Rows>
void edgeFrame(simd::Isa isa, int width, int height, int blueRow, int green, const Rows& rows) {
    const auto row = [&](int r, auto up, auto down) {
        const RowSites sites = RowSites::of(blueRow, green, r);
        const auto s = rows.src(r);
        const auto u = rows.src(decltype(up)::value ? r - 1 : r);
        const auto d = rows.src(decltype(down)::value ? r + 1 : r);
        const auto put = rows.put(r);
        withFlag(sites.evenGreen, [&](auto evenGreen) {
            withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
                edgeRow<Corner, decltype(evenGreen)::value, decltype(rowBlue)::value ? kBlue : kRed,
                        decltype(up)::value, decltype(down)::value>(isa, u, s, d, width, put);
            });
        });
    };
    forLastRows(height, kHaloOf<Rows>, rows.order(), [&](RowRange range) {
        for (int r = range.begin; r < range.end; ++r) {
            if (r == 0) {
                row(0, std::false_type{}, std::true_type{});
            } else if (r == height - 1) {
                row(r, std::true_type{}, std::false_type{});
            } else {
                row(r, std::true_type{}, std::true_type{});
            }
        }
    });
}

template <class Corner, class Writer, class Reader>
void edgeDirect(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
                int firstRowBlue, int firstPixelGreen, int flipX, int flipV, const Reader& reader) {
    withFlag(flipX, [&](auto mirror) {
        const DirectRows<Writer, decltype(mirror)::value, Reader> rows{out,    in,    width,
                                                                       height, flipV, reader};
        edgeFrame<Corner>(isa, width, height, firstRowBlue, firstPixelGreen, rows);
    });
}

// The direct road writing every pixel through the call's matrix.
template <class Corner, class Writer, class Reader>
void edgeDirectMatrix(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    withFlag(c.flipX, [&](auto mirror) {
        using Rows = DirectRows<Writer, decltype(mirror)::value, Reader>;
        const MatrixRows<Rows> rows{{c.out, c.in, c.width, c.height, c.flipV, reader}, c.matrix};
        edgeFrame<Corner>(isa, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, rows);
    });
}

template <class Writer>
void edgeFill(simd::Isa isa, std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFrame<HalvedSumCorners>(isa, width, height, blueRow, green,
                                FillRows<Writer>{{buffer, width}});
}

// The fill pass of a two-pass road, run with the form the call chose.
template <class Writer>
struct FillWith {
    simd::Isa isa;
    void operator()(std::uint8_t* buffer, int width, int height, int blueRow, int green) const {
        edgeFill<Writer>(isa, buffer, width, height, blueRow, green);
    }
};

// The two-pass roads in one pass: the fill's rule, with the buffer phase and its corner
// rounding, on the frame read in output order through the reader of the placement (the
// 16-bit reduction), whole pixels written in buffer order.
template <class Writer, class Reader>
void edgeOutputOrder(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    const BufferPhase phase = bufferPhase(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
    withFlag(c.flipX, [&](auto mirror) {
        const OutputOrderRows<Writer, decltype(mirror)::value, Reader> rows{
            c.out, c.in, c.width, c.height, c.flipV, c.interlaced, reader};
        edgeFrame<HalvedSumCorners>(isa, c.width, c.height, phase.blueRow, phase.green, rows);
    });
}

// The same writing every pixel through the call's matrix.
template <class Writer, class Reader>
void edgeOutputOrderMatrix(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    const BufferPhase phase = bufferPhase(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
    withFlag(c.flipX, [&](auto mirror) {
        using Rows = OutputOrderRows<Writer, decltype(mirror)::value, Reader>;
        const MatrixRows<Rows> rows{{c.out, c.in, c.width, c.height, c.flipV, c.interlaced, reader},
                                    c.matrix};
        edgeFrame<HalvedSumCorners>(isa, c.width, c.height, phase.blueRow, phase.green, rows);
    });
}

// Readers with a table or packed input have no one-pass SIMD rows below AVX-512 (their
// samples are looked up one by one), so they keep the placement and the SIMD fill, which is
// faster; the AVX-512 rows look 8-bit samples up in the table 64 at a time.
template <class Writer, auto kPlace>
void edgeTwoPass8(simd::Isa isa, const KernelCall& c) {
    if (c.table8 && isa >= simd::Isa::kAvx512) {
        edgeOutputOrder<Writer>(isa, c, Read8<true>{c.table8});
        return;
    }
    if (c.table8) {
        twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
        return;
    }
    edgeOutputOrder<Writer>(isa, c, Read8<false>{});
}

template <class Writer, auto kPlace>
void edgeTwoPass16(simd::Isa isa, const KernelCall& c) {
    if (c.table16) {
        twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
        return;
    }
    edgeOutputOrder<Writer>(isa, c, Read16High<false>{nullptr, c.bigEndian ? 0 : 1});
}

template <class Writer, auto kPlace>
void edgeTwoPassPacked(simd::Isa isa, const KernelCall& c) {
    twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
            c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
}

// 8-bit input: with a table the two-pass road, else the direct kernel.
template <class Writer, auto kPlace>
void edge8To(simd::Isa isa, const KernelCall& c) {
    if (c.table8) {
        edgeTwoPass8<Writer, kPlace>(isa, c);
        return;
    }
    edgeDirect<HalvedBlueCorners, Writer>(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                          c.firstPixelGreen, c.flipX, c.flipV, Read8<false>{});
}

// 16-bit input: the direct road reads the most significant byte of every sample.
template <class Writer, auto kPlace>
void edge16To(simd::Isa isa, const KernelCall& c) {
    if (c.table16) {
        edgeTwoPass16<Writer, kPlace>(isa, c);
        return;
    }
    edgeDirect<HalvedSumCorners, Writer>(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                         c.firstPixelGreen, c.flipX, c.flipV,
                                         Read16High<false>{nullptr, c.bigEndian ? 0 : 1});
}

template <class Writer>
void edgeFillOf(simd::Isa isa, const KernelCall& c) {
    edgeFill<Writer>(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
}

// The roads with the matrix in their writers. A tone table sends a call through the two-pass
// rule, here in one pass: the 16-bit table's rows are plain, the 8-bit one's have SIMD forms
// at the AVX-512 level only.
template <class Writer>
void edgeMatrixOutputOrder8(simd::Isa isa, const KernelCall& c) {
    withRead8(c.table8, [&](auto reader) { edgeOutputOrderMatrix<Writer>(isa, c, reader); });
}

template <class Writer>
void edgeMatrixOutputOrder16(simd::Isa isa, const KernelCall& c) {
    withRead16High(c.bigEndian, c.table16,
                   [&](auto reader) { edgeOutputOrderMatrix<Writer>(isa, c, reader); });
}

template <class Writer>
void edgeMatrix8To(simd::Isa isa, const KernelCall& c) {
    if (c.table8) {
        edgeMatrixOutputOrder8<Writer>(isa, c);
        return;
    }
    edgeDirectMatrix<HalvedBlueCorners, Writer>(isa, c, Read8<false>{});
}

template <class Writer>
void edgeMatrix16To(simd::Isa isa, const KernelCall& c) {
    if (c.table16) {
        edgeMatrixOutputOrder16<Writer>(isa, c);
        return;
    }
    edgeDirectMatrix<HalvedSumCorners, Writer>(isa, c,
                                               Read16High<false>{nullptr, c.bigEndian ? 0 : 1});
}

constexpr KernelForm kMatrixForms[] = {
    {"EdgeSense8To24", edgeMatrix8To<Bgr24>},
    {"EdgeSense8To32", edgeMatrix8To<Bgr32>},
    {"EdgeSense16To24", edgeMatrix16To<Bgr24>},
    {"EdgeSense16To32", edgeMatrix16To<Bgr32>},
    {"EdgeSenseTwoPass8To24", edgeMatrixOutputOrder8<Bgr24>},
    {"EdgeSenseTwoPass8To32", edgeMatrixOutputOrder8<Bgr32>},
    {"EdgeSenseTwoPass16To24", edgeMatrixOutputOrder16<Bgr24>},
    {"EdgeSenseTwoPass16To32", edgeMatrixOutputOrder16<Bgr32>},
};

// The kernels with a SIMD form, run with the form the caller chooses.
constexpr KernelForm kForms[] = {
    {"EdgeSense8To24", edge8To<Bgr24, PlaceSamples8To24>},
    {"EdgeSense8To32", edge8To<Bgr32, PlaceSamples8To32>},
    {"EdgeSense16To24", edge16To<Bgr24, PlaceSamples16To24>},
    {"EdgeSense16To32", edge16To<Bgr32, PlaceSamples16To32>},
    {"EdgeSenseTwoPass8To24", edgeTwoPass8<Bgr24, PlaceSamples8To24>},
    {"EdgeSenseTwoPass8To32", edgeTwoPass8<Bgr32, PlaceSamples8To32>},
    {"EdgeSenseTwoPass16To24", edgeTwoPass16<Bgr24, PlaceSamples16To24>},
    {"EdgeSenseTwoPass16To32", edgeTwoPass16<Bgr32, PlaceSamples16To32>},
    {"EdgeSenseTwoPassPackedTo24", edgeTwoPassPacked<Bgr24, PlaceSamplesPackedTo24>},
    {"EdgeSenseTwoPassPackedTo32", edgeTwoPassPacked<Bgr32, PlaceSamplesPackedTo32>},
    {"EdgeSenseFill24", edgeFillOf<Bgr24>},
    {"EdgeSenseFill32", edgeFillOf<Bgr32>},
    {"EdgeSenseFill48", edgeFillOf<Bgr48>},
};

}  // namespace

namespace detail {

std::span<const KernelForm> edgeSenseForms() {
    return kForms;
}

std::span<const KernelForm> edgeSenseMatrixForms() {
    return kMatrixForms;
}

}  // namespace detail

void EdgeSense8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table) {
    edge8To<Bgr24, PlaceSamples8To24>(
        simd::bestIsa(),
        demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, table));
}

void EdgeSense8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table) {
    edge8To<Bgr32, PlaceSamples8To32>(
        simd::bestIsa(),
        demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, table));
}

void EdgeSense16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table) {
    edge16To<Bgr24, PlaceSamples16To24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, bigEndian, table));
}

void EdgeSense16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table) {
    edge16To<Bgr32, PlaceSamples16To32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, bigEndian, table));
}

void EdgeSenseTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    edgeTwoPass8<Bgr24, PlaceSamples8To24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void EdgeSenseTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    edgeTwoPass8<Bgr32, PlaceSamples8To32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void EdgeSenseTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    edgeTwoPass16<Bgr24, PlaceSamples16To24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void EdgeSenseTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    edgeTwoPass16<Bgr32, PlaceSamples16To32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void EdgeSenseTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To48, EdgeSenseFill48, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void EdgeSenseTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table) {
    edgeTwoPassPacked<Bgr24, PlaceSamplesPackedTo24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void EdgeSenseTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table) {
    edgeTwoPassPacked<Bgr32, PlaceSamplesPackedTo32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void EdgeSenseFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr24>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void EdgeSenseFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr32>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void EdgeSenseFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr48>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

}  // namespace vobx
