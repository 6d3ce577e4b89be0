#pragma once

// Row walks shared by every kernel: which input row feeds frame row i (two fields stored
// one after the other), which output row it lands in (the effective vertical flip), the
// column direction (mirrored rows are written from their right end), the site colours of
// a row, and the phase of the output buffer that a fill pass starts from.

#include <vobx/records.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "colour/colour_pass.h"
#include "conversion/detail/pixel_io.h"
#include "conversion/detail/strips.h"

namespace vobx::detail {

// Input row that holds frame row i: the buffer row itself, or for two fields the even
// frame rows first (2k from row k) and the odd ones after them (2k + 1 from H/2 + k).
inline const std::uint8_t* frameRow(const std::uint8_t* in, std::size_t rowBytes, int height,
                                    int interlaced, int i) {
    const int row = interlaced ? ((i & 1) ? height / 2 + i / 2 : i / 2) : i;
    return in + static_cast<std::size_t>(row) * rowBytes;
}

// Output row of frame row i: row i when the effective vertical flip is 1, else counted
// from the end of the buffer.
inline std::uint8_t* outputRow(std::uint8_t* out, std::size_t stride, int height, int flipV,
                               int i) {
    const int row = flipV ? i : height - 1 - i;
    return out + static_cast<std::size_t>(row) * stride;
}

template <class Writer>
std::size_t strideOf(int width) {
    return outputStride(width, Writer::kBytes * 8);
}

// Site colours of one row: the row colour is the channel of its non-green sites, and
// evenGreen says whether the even columns are the green ones.
struct RowSites {
    bool evenGreen;
    int rowColour;  // kBlue or kRed

    // Row i of a mosaic whose site (0, 0) has the blue-row flag F and the green flag A.
    static RowSites of(int F, int A, int i) {
        const bool odd = (i & 1) != 0;
        return {(A != 0) != odd, ((F != 0) != odd) ? kBlue : kRed};
    }
    int evenChannel() const { return evenGreen ? kGreen : rowColour; }
    int oddChannel() const { return evenGreen ? rowColour : kGreen; }
};

// Phase of output buffer pixel (0, 0) for a frame placed with the phase (F, A), the
// mirror flag and the effective vertical flip. Mirroring a row of even length, or
// reading the rows from the last of an even count, swaps the phase.
struct BufferPhase {
    int blueRow;
    int green;
};
inline BufferPhase bufferPhase(int F, int A, int flipX, int flipV) {
    const bool invertRows = flipV == 0;
    return {(F != 0) != invertRows ? 1 : 0, ((A != 0) != (flipX != 0)) != invertRows ? 1 : 0};
}

// Pixel x of an output row, counted from the right end of the row when mirrored.
template <class Writer, bool kMirror>
std::uint8_t* pixelAt(std::uint8_t* row, int width, int x) {
    const int column = kMirror ? width - 1 - x : x;
    return row + static_cast<std::ptrdiff_t>(column) * Writer::kBytes;
}

// Calls f with std::true_type or std::false_type, so a flag becomes a template argument.
template <class F>
void withFlag(int flag, F&& f) {
    if (flag) {
        f(std::true_type{});
    } else {
        f(std::false_type{});
    }
}

// Where frame row r lands in the output: row r when the effective vertical flip is 1, else
// counted from the end (outputRow).
inline RowOrder outputOrder(int flipV) {
    return flipV ? RowOrder::kSame : RowOrder::kReversed;
}

// Frame rows in order: f(src, dst, i, mirror) receives the input row that holds frame row
// i, the output row it lands in, and the mirror flag as a template constant. kLast: whether
// the walk writes the finished pixels of the conversion.
template <class Writer, class Reader, bool kLast = false, class F>
void forEachFrameRow(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                     int flipV, int interlaced, F&& f) {
    const std::size_t stride = strideOf<Writer>(width);
    withFlag(flipX, [&](auto mirror) {
        const auto walk = [&](RowRange rows) {
            for (int i = rows.begin; i < rows.end; ++i) {
                f(frameRow(in, Reader::rowBytes(width), height, interlaced, i),
                  outputRow(out, stride, height, flipV, i), i, mirror);
            }
        };
        if constexpr (kLast) {
            forLastRows(height, 0, outputOrder(flipV), walk);
        } else {
            forRows(height, 0, walk);
        }
    });
}

// A row of raw samples as a method reads it: s(x, channel) is sample x. The channel the
// method expects at x is ignored here; it matters for BufferRow.
template <class Reader>
struct SampleRow {
    const std::uint8_t* row;
    Reader reader;
    auto operator()(int x, int) const { return reader.at(row, x); }
};

// A row of an output buffer holding one placed sample per pixel: s(x, channel) is that
// channel of pixel x, the one the site's colour put it in.
template <class Writer>
struct BufferRow {
    std::uint8_t* row;
    typename Writer::Channel operator()(int x, int channel) const {
        return Writer::get(row + static_cast<std::ptrdiff_t>(x) * Writer::kBytes, channel);
    }
};

// Writes blue, green and red of pixel x of an output row.
template <class Writer, bool kMirror>
struct PixelRow {
    std::uint8_t* row;
    int width;
    void operator()(int x, typename Writer::Channel b, typename Writer::Channel g,
                    typename Writer::Channel r) const {
        Writer::put(pixelAt<Writer, kMirror>(row, width, x), b, g, r);
    }
};

// Writes pixel x of an output row through the colour matrix, as the colour pass would leave
// it: a 32-bit pixel's fourth byte feeds column 3 and then takes the green result; the 24-bit
// layout has no fourth lane.
template <class Writer, bool kMirror>
struct MatrixPixelRow {
    std::uint8_t* row;
    int width;
    const std::int16_t* matrix;
    void operator()(int x, std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
        std::uint8_t* p = pixelAt<Writer, kMirror>(row, width, x);
        const int fourth = Writer::kBytes == 4 ? p[3] : 0;
        p[0] = colour::matrixChannel8(matrix, 0, b, g, r, fourth);
        p[1] = colour::matrixChannel8(matrix, 1, b, g, r, fourth);
        p[2] = colour::matrixChannel8(matrix, 2, b, g, r, fourth);
        if constexpr (Writer::kBytes == 4) {
            p[3] = p[1];
        }
    }
};

// The matrix a row writer applies: none, or that of a MatrixPixelRow.
template <class Put>
constexpr const std::int16_t* matrixOf(const Put&) {
    return nullptr;
}
template <class Writer, bool kMirror>
constexpr const std::int16_t* matrixOf(const MatrixPixelRow<Writer, kMirror>& put) {
    return put.matrix;
}
template <class Put>
inline constexpr bool kMatrixPut = false;
template <class Writer, bool kMirror>
inline constexpr bool kMatrixPut<MatrixPixelRow<Writer, kMirror>> = true;

// Rows whose finished 24- or 32-bit pixels are written through the colour matrix.
template <class Rows>
struct MatrixRows : Rows {
    const std::int16_t* matrix;

    template <class Writer, bool kMirror>
    static MatrixPixelRow<Writer, kMirror> through(PixelRow<Writer, kMirror> put,
                                                   const std::int16_t* matrix) {
        return {put.row, put.width, matrix};
    }
    auto put(int r) const { return through(Rows::put(r), matrix); }
};

// The rows a single-pass kernel works on: source row r of the input and the output row
// that the effective vertical flip assigns to it, written mirrored or not.
template <class Writer, bool kMirror, class Reader>
struct DirectRows {
    std::uint8_t* out;
    const std::uint8_t* in;
    int width;
    int height;
    int flipV;
    Reader reader;

    SampleRow<Reader> src(int r) const {
        return {in + static_cast<std::size_t>(r) * Reader::rowBytes(width), reader};
    }
    PixelRow<Writer, kMirror> put(int r) const {
        return {outputRow(out, strideOf<Writer>(width), height, flipV, r), width};
    }
    RowOrder order() const { return outputOrder(flipV); }
};

// The rows a fill pass works on: buffer row r is read and written in place, in buffer
// order.
template <class Writer>
struct BufferRows {
    static constexpr bool kInPlace = true;

    std::uint8_t* buffer;
    int width;

    std::uint8_t* row(int r) const {
        return buffer + static_cast<std::size_t>(r) * strideOf<Writer>(width);
    }
    BufferRow<Writer> src(int r) const { return {row(r)}; }
    PixelRow<Writer, false> put(int r) const { return {row(r), width}; }
    static RowOrder order() { return RowOrder::kSame; }
};

// Rows a walk over Rows reads on either side of the row it writes, when it writes them in
// place (a fill pass reading its neighbours' placed samples); 0 for walks that read the
// raw frame.
template <class Rows>
constexpr int kHaloOf = requires {
    Rows::kInPlace;
}
? 1 : 0;

// The two-pass road: place every sample into its own channel, then complete the pixels
// in place with a fill pass that starts from the phase of the buffer.
template <class Place, class Fill, class... Rest>
void twoPass(Place place, Fill fill, std::uint8_t* out, const std::uint8_t* in, int width,
             int height, int F, int A, int flipX, int flipV, int interlaced, Rest... rest) {
    place(out, in, width, height, F, A, flipX, flipV, interlaced, rest...);
    const BufferPhase phase = bufferPhase(F, A, flipX, flipV);
    fill(out, width, height, phase.blueRow, phase.green);
}

}  // namespace vobx::detail
