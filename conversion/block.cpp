// Two-by-two block demosaic. Output pixel (i, j) takes its colours from the block of
// output columns i - 1, i and rows j - 1, j (columns 0, 1 for i = 0, rows 0, 1 for j = 0),
// which always holds one blue, one red and two green sites. Legend: K is the colour of the
// non-green sites of row j, Q that of row j - 1; * marks the pixel.
//
//   green pixel:   row j - 1   G Q       K pixel:   row j - 1   Q G
//                  row j       K G*                 row j       G K*
//
// K and Q are taken unchanged; green is the mean of the block's two greens, also at a
// green pixel, except on output row 0 (the block's green in row 0) and output column 0
// (the block's green in column 0).
//
// The block is taken in output order, after the flips, so a flipped conversion uses other
// blocks than the unflipped one. The direct kernels read the source in output order (the
// flips become the direction of the read); the fill passes work on the placed samples in
// the buffer. Both walk output row 0 forward, then column 0 downward, then the rest
// backward from the last pixel: every block lies at or before its pixel in memory order,
// so the in-place fill still finds placed samples in every block it reads.

#include "conversion/block.h"

#include <cstddef>
#include <type_traits>

#include "conversion/detail/bgr_avx2.h"
#include "conversion/detail/kernel_form.h"
#include "conversion/detail/output_order.h"
#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/detail/simd.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;

// What is written for a value taken from the block. On the two-pass road the placement
// already looked every sample up in the tone table, so a green mean is the mean of two
// table entries; the direct kernels choose from raw samples and look up the value they
// write, so a green mean is the table entry of the mean of two raw samples.
struct AsPlaced {
    int operator()(int v) const { return v; }
};

struct ToneOfChoice {
    const std::uint8_t* table;
    int operator()(int v) const { return table[v]; }
};

template <int kK, class Put, class Value>
inline void store(const Put& put, const Value& value, int i, int k, int green, int q) {
    if constexpr (kK == kBlue) {
        put(i, value(k), value(green), value(q));
    } else {
        put(i, value(q), value(green), value(k));
    }
}

// Pixel i >= 1 of row s, with o the other row of its block (row j - 1, or row 1 for
// output row 0). kMeanGreen is false on output row 0, which keeps the green of row 0.
template <bool kOwnGreen, int kK, bool kMeanGreen, class Src, class Put, class Value>
inline void blockPixel(const Src& s, const Src& o, int i, const Put& put, const Value& value) {
    constexpr int kQ = kRed - kK;
    const int a = kOwnGreen ? i : i - 1;  // the green column of row s
    const int b = kOwnGreen ? i - 1 : i;  // the green column of row o
    const int green = kMeanGreen ? (s(a, kGreen) + o(b, kGreen)) >> 1 : s(a, kGreen);
    store<kK>(put, value, i, s(b, kK), green, o(a, kQ));
}

// Output row 0, left to right; o is output row 1.
template <bool kEvenGreen, int kK, class Src, class Put, class Value>
void firstRow(const Src& s, const Src& o, int width, const Put& put, const Value& value) {
    constexpr int kQ = kRed - kK;
    if constexpr (kEvenGreen) {
        store<kK>(put, value, 0, s(1, kK), s(0, kGreen), o(0, kQ));
    } else {
        store<kK>(put, value, 0, s(0, kK), (s(1, kGreen) + o(0, kGreen)) >> 1, o(1, kQ));
    }
    blockPixel<!kEvenGreen, kK, false>(s, o, 1, put, value);
    for (int i = 2; i < width; i += 2) {
        blockPixel<kEvenGreen, kK, false>(s, o, i, put, value);
        blockPixel<!kEvenGreen, kK, false>(s, o, i + 1, put, value);
    }
}

// Pixel 0 of output row j >= 1; p is row j - 1. Its green is the one in column 0.
template <bool kEvenGreen, int kK, class Src, class Put, class Value>
void firstColumn(const Src& s, const Src& p, const Put& put, const Value& value) {
    constexpr int kQ = kRed - kK;
    if constexpr (kEvenGreen) {
        store<kK>(put, value, 0, s(1, kK), s(0, kGreen), p(0, kQ));
    } else {
        store<kK>(put, value, 0, s(0, kK), p(0, kGreen), p(1, kQ));
    }
}

#if VOBX_SIMD_X86

// The AVX2 rows work on blocks of 32 pixels of an output row j >= 1 from an even column
// i0, one byte a pixel. Each pixel i takes its values from columns i and i - 1 of row j
// and row j - 1: a green pixel its K from s(i - 1), its Q from p(i) and its green from
// s(i) and p(i - 1), a K pixel the other way round. So every value is a byte-wise choice
// between the row at i0 and the row at i0 - 1, by the parity of the pixel.
struct BlockWindow {
    __m256i at;      // columns i0 to i0 + 31
    __m256i before;  // columns i0 - 1 to i0 + 30
};

// A raw row as shown in output order (avx2::ShownBytes or avx2::ShownHighBytes).
template <class Shown>
struct ShownBlockWindows {
    Shown shown;
    VOBX_TARGET_AVX2 BlockWindow load(int i0) const { return {shown.at(i0), shown.at(i0 - 1)}; }
};

// Placed samples of a buffer row whose even pixels hold kEvenChannel, the odd ones
// kOddChannel.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedBlockWindows {
    const std::uint8_t* row;
    VOBX_TARGET_AVX2 BlockWindow load(int i0) const {
        return {avx2::placed32<kBytes, kEvenChannel, kOddChannel>(row, i0),
                avx2::placed32<kBytes, kOddChannel, kEvenChannel>(row, i0 - 1)};
    }
};

// The 32 pixels of row s from the even column i0, p the row before, written at dst.
template <bool kEvenGreen, int kK, int kBytes, class RowWindows, class PreviousWindows>
VOBX_TARGET_AVX2 inline void blockAvx2(const RowWindows& s, const PreviousWindows& p,
                                       std::uint8_t* dst, int i0) {
    const BlockWindow ws = s.load(i0);
    const BlockWindow wp = p.load(i0);
    // Bytes of the green pixels: the even ones when the row's even columns are green.
    const __m256i green = _mm256_set1_epi16(kEvenGreen ? 0x00FF : static_cast<short>(0xFF00));
    const __m256i k = _mm256_blendv_epi8(ws.at, ws.before, green);
    const __m256i q = _mm256_blendv_epi8(wp.before, wp.at, green);
    const __m256i gs = _mm256_blendv_epi8(ws.before, ws.at, green);
    const __m256i gp = _mm256_blendv_epi8(wp.at, wp.before, green);
    // The rounding-up byte average less the dropped low bit is the truncated mean.
    const __m256i g = _mm256_sub_epi8(
        _mm256_avg_epu8(gs, gp), _mm256_and_si256(_mm256_xor_si256(gs, gp), _mm256_set1_epi8(1)));
    std::uint8_t* block = dst + static_cast<std::ptrdiff_t>(i0) * kBytes;
    if constexpr (kK == kBlue) {
        avx2::storeBgr<kBytes, false>(block, k, g, q);
    } else {
        avx2::storeBgr<kBytes, false>(block, q, g, k);
    }
}

// Pixels of an inner row from the last one backward in blocks of 32; returns how many
// it did. A direct kernel (kOverlap) ends with a block at column 2 that overlaps the one
// after it: it writes the same bytes again from the unchanged source. A fill pass never
// re-runs a pixel and leaves the rest of the row to the plain loop.
template <bool kEvenGreen, int kK, int kBytes, bool kOverlap, class RowWindows,
          class PreviousWindows>
VOBX_TARGET_AVX2 int blockRowAvx2(const RowWindows s, const PreviousWindows p, std::uint8_t* dst,
                                  int width) {
    int i0 = width - 32;
    for (; i0 >= 2; i0 -= 32) {
        blockAvx2<kEvenGreen, kK, kBytes>(s, p, dst, i0);
    }
    const int done = width - 32 - i0;
    if (kOverlap && done > 0 && done < width - 2) {
        blockAvx2<kEvenGreen, kK, kBytes>(s, p, dst, 2);
        return width - 2;
    }
    return done;
}

#endif

// The SIMD part of an inner row: how many pixels from the last one backward it did. Rows
// without a SIMD form (tone tables, 48-bit words) do none.
template <bool kEvenGreen, int kK, class Src, class Put, class Value>
int blockBody(simd::Isa, const Src&, const Src&, int, const Put&, const Value&) {
    return 0;
}

template <bool kEvenGreen, int kK, bool kMirror, class Writer>
int blockBody(simd::Isa isa, const OutputOrderRow<Read8<false>, kMirror>& s,
              const OutputOrderRow<Read8<false>, kMirror>& p, int width,
              const PixelRow<Writer, false>& put, const AsPlaced&) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx2) {
        using W = ShownBlockWindows<avx2::ShownBytes<kMirror>>;
        return blockRowAvx2<kEvenGreen, kK, Writer::kBytes, true>(
            W{{s.row, s.last}}, W{{p.row, p.last}}, put.row, width);
    }
#else
    (void)isa;
    (void)s;
    (void)p;
    (void)width;
    (void)put;
#endif
    return 0;
}

template <bool kEvenGreen, int kK, bool kMirror, class Writer>
int blockBody(simd::Isa isa, const OutputOrderRow<Read16High<false>, kMirror>& s,
              const OutputOrderRow<Read16High<false>, kMirror>& p, int width,
              const PixelRow<Writer, false>& put, const AsPlaced&) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx2) {
        const auto run = [&](auto offset) {
            using W = ShownBlockWindows<avx2::ShownHighBytes<kMirror, decltype(offset)::value>>;
            return blockRowAvx2<kEvenGreen, kK, Writer::kBytes, true>(
                W{{s.row, s.last}}, W{{p.row, p.last}}, put.row, width);
        };
        return s.reader.msb ? run(std::integral_constant<int, 1>{})
                            : run(std::integral_constant<int, 0>{});
    }
#else
    (void)isa;
    (void)s;
    (void)p;
    (void)width;
    (void)put;
#endif
    return 0;
}

// The fill pass reads the placed channel of each pixel: kEvenGreen rows hold green at
// their even pixels and kK at the odd ones, the row before the opposite.
template <bool kEvenGreen, int kK, class Writer>
int blockBody(simd::Isa isa, const BufferRow<Writer>& s, const BufferRow<Writer>& p, int width,
              const PixelRow<Writer, false>& put, const AsPlaced&) {
#if VOBX_SIMD_X86
    if constexpr (Writer::kBytes != 6) {
        if (isa >= simd::Isa::kAvx2) {
            constexpr int kBytes = Writer::kBytes;
            constexpr int kQ = kRed - kK;
            using Row =
                PlacedBlockWindows<kBytes, kEvenGreen ? kGreen : kK, kEvenGreen ? kK : kGreen>;
            using Previous =
                PlacedBlockWindows<kBytes, kEvenGreen ? kQ : kGreen, kEvenGreen ? kGreen : kQ>;
            return blockRowAvx2<kEvenGreen, kK, kBytes, false>(Row{s.row}, Previous{p.row}, put.row,
                                                               width);
        }
    }
#else
    (void)isa;
    (void)s;
    (void)p;
    (void)width;
    (void)put;
#endif
    return 0;
}

// Pixels W - 1 down to 1 of output row j >= 1; p is row j - 1. The last pixel is odd. The
// SIMD body does the first pixels of the walk.
template <bool kEvenGreen, int kK, class Src, class Put, class Value>
void innerRow(simd::Isa isa, const Src& s, const Src& p, int width, const Put& put,
              const Value& value) {
    for (int i = width - 1 - blockBody<kEvenGreen, kK>(isa, s, p, width, put, value); i > 1;
         i -= 2) {
        blockPixel<!kEvenGreen, kK, true>(s, p, i, put, value);
        blockPixel<kEvenGreen, kK, true>(s, p, i - 1, put, value);
    }
    blockPixel<!kEvenGreen, kK, true>(s, p, 1, put, value);
}

// Calls f(evenGreen, rowColour) with the site colours of row r as template constants.
template <class F>
void withRowSites(int blueRow, int green, int r, F&& f) {
    const RowSites sites = RowSites::of(blueRow, green, r);
    withFlag(sites.evenGreen, [&](auto evenGreen) {
        withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
            f(evenGreen, std::integral_constant < int,
              decltype(rowBlue)::value ? kBlue : kRed > {});
        });
    });
}

// Output rows [range.begin, range.end) in the order of the walk.
template <class Rows, class Value>
void blockRows(simd::Isa isa, int width, int blueRow, int green, const Rows& rows,
               const Value& value, RowRange range) {
    if (range.begin == 0) {
        withRowSites(blueRow, green, 0, [&](auto evenGreen, auto k) {
            firstRow<decltype(evenGreen)::value, decltype(k)::value>(rows.src(0), rows.src(1),
                                                                     width, rows.put(0), value);
        });
    }
    const int from = range.begin > 1 ? range.begin : 1;
    for (int j = from; j < range.end; ++j) {
        withRowSites(blueRow, green, j, [&](auto evenGreen, auto k) {
            firstColumn<decltype(evenGreen)::value, decltype(k)::value>(
                rows.src(j), rows.src(j - 1), rows.put(j), value);
        });
    }
    for (int j = range.end - 1; j >= from; --j) {
        withRowSites(blueRow, green, j, [&](auto evenGreen, auto k) {
            innerRow<decltype(evenGreen)::value, decltype(k)::value>(
                isa, rows.src(j), rows.src(j - 1), width, rows.put(j), value);
        });
    }
}

// The one-pass roads read the raw frame, so workers share their rows. The fill needs the
// row above each row still as placed, a chain through the whole frame: one worker runs it.
template <class Rows, class Value>
void blockFrame(simd::Isa isa, int width, int height, int blueRow, int green, const Rows& rows,
                const Value& value) {
    if constexpr (kHaloOf<Rows> != 0) {
        onOneWorker([&] {
            blockRows(isa, width, blueRow, green, rows, value, RowRange{0, height});
        });
    } else {
        forLastRows(height, 0, rows.order(), [&](RowRange range) {
            blockRows(isa, width, blueRow, green, rows, value, range);
        });
    }
}

// The block rule on rows read in output order, through the reader.
template <class Writer, class Reader, class Value>
void blockOutputOrder(simd::Isa isa, const KernelCall& c, int interlaced, const Reader& reader,
                      const Value& value) {
    // For even sizes the phase of output pixel (0, 0) is the phase a placement would give.
    const BufferPhase phase = bufferPhase(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
    withFlag(c.flipX, [&](auto mirror) {
        const OutputOrderRows<Writer, decltype(mirror)::value, Reader> rows{
            c.out, c.in, c.width, c.height, c.flipV, interlaced, reader};
        blockFrame(isa, c.width, c.height, phase.blueRow, phase.green, rows, value);
    });
}

template <class Writer>
void blockDirect(simd::Isa isa, const KernelCall& c) {
    if (c.table8) {
        blockOutputOrder<Writer>(isa, c, 0, Read8<false>{}, ToneOfChoice{c.table8});
    } else {
        blockOutputOrder<Writer>(isa, c, 0, Read8<false>{}, AsPlaced{});
    }
}

template <class Writer>
void blockFill(simd::Isa isa, const KernelCall& c) {
    blockFrame(isa, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
               BufferRows<Writer>{c.out, c.width}, AsPlaced{});
}

// The fill pass of a two-pass road, run with the form the call chose.
template <class Writer>
struct FillWith {
    simd::Isa isa;
    void operator()(std::uint8_t* buffer, int width, int height, int blueRow, int green) const {
        blockFill<Writer>(isa, demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0));
    }
};

// The two-pass roads without a table run in one pass: the frame read in output order
// through the reader of the placement (the 16-bit reduction) gives what the fill pass
// would read from the placed buffer. Tables and packed input have no one-pass SIMD rows
// (their samples are looked up one by one), so they keep the placement and the SIMD fill,
// which is faster.
template <class Writer, auto kPlace>
void blockTwoPass8(simd::Isa isa, const KernelCall& c) {
    if (c.table8) {
        twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
        return;
    }
    blockOutputOrder<Writer>(isa, c, c.interlaced, Read8<false>{}, AsPlaced{});
}

template <class Writer, auto kPlace>
void blockTwoPass16(simd::Isa isa, const KernelCall& c) {
    if (c.table16) {
        twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
        return;
    }
    blockOutputOrder<Writer>(isa, c, c.interlaced, Read16High<false>{nullptr, c.bigEndian ? 0 : 1},
                             AsPlaced{});
}

template <class Writer, auto kPlace>
void blockTwoPassPacked(simd::Isa isa, const KernelCall& c) {
    twoPass(kPlace, FillWith<Writer>{isa}, c.out, c.in, c.width, c.height, c.firstRowBlue,
            c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
}

// The kernels with a SIMD form, run with the form the caller chooses.
constexpr KernelForm kForms[] = {
    {"BlockDemosaic8To24", blockDirect<Bgr24>},
    {"BlockDemosaic8To32", blockDirect<Bgr32>},
    {"BlockDemosaicTwoPass8To24", blockTwoPass8<Bgr24, PlaceSamples8To24>},
    {"BlockDemosaicTwoPass8To32", blockTwoPass8<Bgr32, PlaceSamples8To32>},
    {"BlockDemosaicTwoPass16To24", blockTwoPass16<Bgr24, PlaceSamples16To24>},
    {"BlockDemosaicTwoPass16To32", blockTwoPass16<Bgr32, PlaceSamples16To32>},
    {"BlockDemosaicTwoPassPackedTo24", blockTwoPassPacked<Bgr24, PlaceSamplesPackedTo24>},
    {"BlockDemosaicTwoPassPackedTo32", blockTwoPassPacked<Bgr32, PlaceSamplesPackedTo32>},
    {"BlockFill24", blockFill<Bgr24>},
    {"BlockFill32", blockFill<Bgr32>},
    {"BlockFill48", blockFill<Bgr48>},
};

}  // namespace

namespace detail {

std::span<const KernelForm> blockForms() {
    return kForms;
}

}  // namespace detail

void BlockDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table) {
    blockDirect<Bgr24>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                     firstPixelGreen, flipX, flipV, table));
}

void BlockDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table) {
    blockDirect<Bgr32>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                     firstPixelGreen, flipX, flipV, table));
}

void BlockDemosaicTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table) {
    blockTwoPass8<Bgr24, PlaceSamples8To24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void BlockDemosaicTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table) {
    blockTwoPass8<Bgr32, PlaceSamples8To32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void BlockDemosaicTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table) {
    blockTwoPass16<Bgr24, PlaceSamples16To24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void BlockDemosaicTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table) {
    blockTwoPass16<Bgr32, PlaceSamples16To32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void BlockDemosaicTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To48, BlockFill48, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
}

void BlockDemosaicTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width,
                                    int height, int firstRowBlue, int firstPixelGreen, int flipX,
                                    int flipV, int interlaced, const std::uint8_t* table) {
    blockTwoPassPacked<Bgr24, PlaceSamplesPackedTo24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void BlockDemosaicTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width,
                                    int height, int firstRowBlue, int firstPixelGreen, int flipX,
                                    int flipV, int interlaced, const std::uint8_t* table) {
    blockTwoPassPacked<Bgr32, PlaceSamplesPackedTo32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void BlockFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr24>(simd::bestIsa(),
                     demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0));
}

void BlockFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr32>(simd::bestIsa(),
                     demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0));
}

void BlockFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr48>(simd::bestIsa(),
                     demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0));
}

}  // namespace vobx
