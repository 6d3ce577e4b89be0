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

#include <type_traits>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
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

// Source row j of the direct road in output order: output row j shows source row j or
// H - 1 - j, and a mirrored row is read from its end.
template <class Reader, bool kMirror>
struct OutputOrderRow {
    const std::uint8_t* row;
    int last;
    Reader reader;
    auto operator()(int i, int) const { return reader.at(row, kMirror ? last - i : i); }
};

template <class Writer, bool kMirror, class Reader>
struct OutputOrderRows {
    std::uint8_t* out;
    const std::uint8_t* in;
    int width;
    int height;
    int flipV;
    Reader reader;

    OutputOrderRow<Reader, kMirror> src(int j) const {
        const int y = flipV ? j : height - 1 - j;
        return {in + static_cast<std::size_t>(y) * Reader::rowBytes(width), width - 1, reader};
    }
    PixelRow<Writer, false> put(int j) const {
        return {out + static_cast<std::size_t>(j) * strideOf<Writer>(width), width};
    }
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

// Pixels W - 1 down to 1 of output row j >= 1; p is row j - 1. The last pixel is odd.
template <bool kEvenGreen, int kK, class Src, class Put, class Value>
void innerRow(const Src& s, const Src& p, int width, const Put& put, const Value& value) {
    for (int i = width - 1; i > 1; i -= 2) {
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

template <class Rows, class Value>
void blockFrame(int width, int height, int blueRow, int green, const Rows& rows,
                const Value& value) {
    withRowSites(blueRow, green, 0, [&](auto evenGreen, auto k) {
        firstRow<decltype(evenGreen)::value, decltype(k)::value>(rows.src(0), rows.src(1), width,
                                                                 rows.put(0), value);
    });
    for (int j = 1; j < height; ++j) {
        withRowSites(blueRow, green, j, [&](auto evenGreen, auto k) {
            firstColumn<decltype(evenGreen)::value, decltype(k)::value>(
                rows.src(j), rows.src(j - 1), rows.put(j), value);
        });
    }
    for (int j = height - 1; j >= 1; --j) {
        withRowSites(blueRow, green, j, [&](auto evenGreen, auto k) {
            innerRow<decltype(evenGreen)::value, decltype(k)::value>(rows.src(j), rows.src(j - 1),
                                                                     width, rows.put(j), value);
        });
    }
}

template <class Writer>
void blockDirect(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                 int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table) {
    // For even sizes the phase of output pixel (0, 0) is the phase a placement would give.
    const BufferPhase phase = bufferPhase(firstRowBlue, firstPixelGreen, flipX, flipV);
    withFlag(flipX, [&](auto mirror) {
        const OutputOrderRows<Writer, decltype(mirror)::value, Read8<false>> rows{
            out, in, width, height, flipV, {}};
        if (table) {
            blockFrame(width, height, phase.blueRow, phase.green, rows, ToneOfChoice{table});
        } else {
            blockFrame(width, height, phase.blueRow, phase.green, rows, AsPlaced{});
        }
    });
}

template <class Writer>
void blockFill(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFrame(width, height, blueRow, green, BufferRows<Writer>{buffer, width}, AsPlaced{});
}

}  // namespace

void BlockDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table) {
    blockDirect<Bgr24>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, table);
}

void BlockDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table) {
    blockDirect<Bgr32>(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, table);
}

void BlockDemosaicTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To24, BlockFill24, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, table);
}

void BlockDemosaicTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To32, BlockFill32, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, table);
}

void BlockDemosaicTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To24, BlockFill24, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
}

void BlockDemosaicTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To32, BlockFill32, out, in, width, height, firstRowBlue, firstPixelGreen,
            flipX, flipV, interlaced, bigEndian, table);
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
    twoPass(PlaceSamplesPackedTo24, BlockFill24, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void BlockDemosaicTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width,
                                    int height, int firstRowBlue, int firstPixelGreen, int flipX,
                                    int flipV, int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo32, BlockFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void BlockFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr24>(buffer, width, height, blueRow, green);
}

void BlockFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr32>(buffer, width, height, blueRow, green);
}

void BlockFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    blockFill<Bgr48>(buffer, width, height, blueRow, green);
}

}  // namespace vobx
