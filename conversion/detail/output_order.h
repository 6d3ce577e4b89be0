#pragma once

// The raw frame read in output order, for the two-pass roads that work in one pass: a
// placement followed by a fill pass equals the fill's rule applied, with the buffer
// phase, to the frame as the buffer shows it. Output row j shows frame row j (effective
// vertical flip 1) or H - 1 - j, with the two fields interleaved, read from its right end
// when mirrored, every sample through the reader the placement would use.

#include <cstddef>
#include <cstdint>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"

namespace vobx::detail {

// Frame row j in output order; s(i, channel) is sample i of the row as shown, the
// channel ignored.
template <class Reader, bool kMirror>
struct OutputOrderRow {
    const std::uint8_t* row;
    int last;
    Reader reader;
    auto operator()(int i, int) const { return reader.at(row, kMirror ? last - i : i); }
};

// The rows a rule reads in output order (the direct block road passes no fields); put(j)
// writes whole pixels of output row j.
template <class Writer, bool kMirror, class Reader>
struct OutputOrderRows {
    std::uint8_t* out;
    const std::uint8_t* in;
    int width;
    int height;
    int flipV;
    int interlaced;
    Reader reader;

    OutputOrderRow<Reader, kMirror> src(int j) const {
        const int y = flipV ? j : height - 1 - j;
        return {frameRow(in, Reader::rowBytes(width), height, interlaced, y), width - 1, reader};
    }
    PixelRow<Writer, false> put(int j) const {
        return {out + static_cast<std::size_t>(j) * strideOf<Writer>(width), width};
    }
    static RowOrder order() { return RowOrder::kSame; }
};

}  // namespace vobx::detail
