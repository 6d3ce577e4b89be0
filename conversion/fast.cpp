// Fast demosaic. For every position (c, r) the window is the position itself, its left
// neighbour co = c - 1 and the row above ro = r - 1; the first row looks at the row below
// (ro = 1) and the first column at the column to its right (co = 1):
//
//   green site:       green = s(c, r), row colour = s(co, r), other colour = s(c, ro)
//   red or blue site: own = s(c, r), opposite = s(co, ro), green = s(co, r)
//                     (column 0 of the rows below the first: green = s(0, ro))
//
// The single-pass kernels apply the rule to the input in source order and write each
// result at its flipped place; the two-pass kernels place the samples first and apply
// the rule to the output buffer in buffer order, so under a flip their neighbours come
// from the other side.

#include "conversion/fast.h"

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;

// One row of the rule. s is row r and o its other row; s(x, c) is sample x, c the channel
// of that site's colour. kK is the channel of the row's non-green colour, kQ the other.
// Columns 0 and 1 share one window, so they are done before the loop of column pairs.
template <bool kEvenGreen, int kK, bool kFirstRow, class Src, class Put>
void fastRow(const Src& s, const Src& o, int width, const Put& put) {
    constexpr int kQ = kRed - kK;
    const auto store = [&](int x, auto own, auto green, auto opposite) {
        if constexpr (kK == kBlue) {
            put(x, own, green, opposite);
        } else {
            put(x, opposite, green, own);
        }
    };
    if constexpr (kEvenGreen) {
        // G K G K ...
        // Q G Q G ...
        const auto g0 = s(0, kGreen);
        const auto k1 = s(1, kK);
        const auto q0 = o(0, kQ);
        store(0, k1, g0, q0);
        store(1, k1, g0, q0);
        for (int x = 2; x < width; x += 2) {
            const auto g = s(x, kGreen);
            const auto q = o(x, kQ);
            store(x, s(x - 1, kK), g, q);
            store(x + 1, s(x + 1, kK), g, q);
        }
    } else {
        // K G K G ...
        // G Q G Q ...
        const auto k0 = s(0, kK);
        const auto g1 = s(1, kGreen);
        const auto q1 = o(1, kQ);
        store(0, k0, kFirstRow ? g1 : o(0, kGreen), q1);
        store(1, k0, g1, q1);
        for (int x = 2; x < width; x += 2) {
            const auto k = s(x, kK);
            store(x, k, s(x - 1, kGreen), o(x - 1, kQ));
            store(x + 1, k, s(x + 1, kGreen), o(x + 1, kQ));
        }
    }
}

// Rows in order; rows.src(r) reads row r and rows.put(r) writes its results.
template <class Rows>
void fastFrame(int width, int height, int blueRow, int green, const Rows& rows) {
    for (int r = 0; r < height; ++r) {
        const RowSites sites = RowSites::of(blueRow, green, r);
        const auto s = rows.src(r);
        const auto o = rows.src(r == 0 ? 1 : r - 1);
        const auto put = rows.put(r);
        withFlag(sites.evenGreen, [&](auto evenGreen) {
            withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
                withFlag(r == 0, [&](auto firstRow) {
                    fastRow<decltype(evenGreen)::value, decltype(rowBlue)::value ? kBlue : kRed,
                            decltype(firstRow)::value>(s, o, width, put);
                });
            });
        });
    }
}

template <class Writer, class Reader>
void fastDirect(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, const Reader& reader) {
    withFlag(flipX, [&](auto mirror) {
        const DirectRows<Writer, decltype(mirror)::value, Reader> rows{out,    in,    width,
                                                                       height, flipV, reader};
        fastFrame(width, height, firstRowBlue, firstPixelGreen, rows);
    });
}

template <class Writer>
void fastFill(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    fastFrame(width, height, blueRow, green, BufferRows<Writer>{buffer, width});
}

}  // namespace

void Fast8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        fastDirect<Bgr24>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, r);
    });
}

void Fast8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        fastDirect<Bgr32>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, r);
    });
}

void Fast16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        fastDirect<Bgr24>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, r);
    });
}

void Fast16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        fastDirect<Bgr32>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, r);
    });
}

void FastTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table) {
    twoPass(PlaceSamples8To24, FastFill24, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, table);
}

void FastTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table) {
    twoPass(PlaceSamples8To32, FastFill32, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, table);
}

void FastTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To24, FastFill24, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
}

void FastTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To32, FastFill32, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
}

void FastTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To48, FastFill48, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
}

void FastTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo24, FastFill24, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void FastTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo32, FastFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void FastFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    fastFill<Bgr24>(buffer, width, height, blueRow, green);
}

void FastFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    fastFill<Bgr32>(buffer, width, height, blueRow, green);
}

void FastFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    fastFill<Bgr48>(buffer, width, height, blueRow, green);
}

}  // namespace vobx
