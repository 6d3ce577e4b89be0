// Grey conversion. Single-pass kernels write the grey value of each sample into every
// channel of its pixel; the field kernels do the same while interleaving the two fields
// of an interlaced frame; the two-pass kernels place the samples with a fixed phase and
// then copy each pixel's placed channel into the other two.

#include "conversion/grey.h"

#include <cstring>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;

template <class Writer, class Reader>
void greyRows(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
              int flipV, int interlaced, const Reader& reader) {
    forEachFrameRow<Writer, Reader>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            for (int k = 0; k < width / 2; ++k) {
                Writer::grey(pixelAt<Writer, kMirror>(dst, width, 2 * k), reader.even(src, k));
                Writer::grey(pixelAt<Writer, kMirror>(dst, width, 2 * k + 1), reader.odd(src, k));
            }
        });
}

// 8-bit to 8-bit without table or mirror is a copy of whole rows.
void copyRows(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipV,
              int interlaced) {
    const std::size_t stride = strideOf<Grey8>(width);
    for (int i = 0; i < height; ++i) {
        std::memcpy(outputRow(out, stride, height, flipV, i),
                    frameRow(in, static_cast<std::size_t>(width), height, interlaced, i),
                    static_cast<std::size_t>(width));
    }
}

void grey8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
              int flipV, int interlaced, const std::uint8_t* table) {
    if (!table && !flipX) {
        copyRows(out, in, width, height, flipV, interlaced);
        return;
    }
    withRead8(table, [&](auto r) {
        greyRows<Grey8>(out, in, width, height, flipX, flipV, interlaced, r);
    });
}

// The placed sample sits in the green channel at green sites and in the row colour's
// channel elsewhere; it is copied into the other two channels.
template <class Writer>
void greyFill(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    const std::size_t stride = strideOf<Writer>(width);
    for (int i = 0; i < height; ++i) {
        std::uint8_t* row = buffer + static_cast<std::size_t>(i) * stride;
        const RowSites sites = RowSites::of(blueRow, green, i);
        const int evenChannel = sites.evenChannel();
        const int oddChannel = sites.oddChannel();
        for (int k = 0; k < width / 2; ++k) {
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(2 * k) * Writer::kBytes;
            Writer::grey(p, Writer::get(p, evenChannel));
            Writer::grey(p + Writer::kBytes, Writer::get(p + Writer::kBytes, oddChannel));
        }
    }
}

}  // namespace

void Grey8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
              int flipV, const std::uint8_t* table) {
    grey8To8(out, in, width, height, flipX, flipV, 0, table);
}

void Grey8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table) {
    withRead8(table, [&](auto r) { greyRows<Bgr24>(out, in, width, height, flipX, flipV, 0, r); });
}

void Grey8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table) {
    withRead8(table, [&](auto r) { greyRows<Grey32>(out, in, width, height, flipX, flipV, 0, r); });
}

void Grey16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table,
                   [&](auto r) { greyRows<Grey8>(out, in, width, height, flipX, flipV, 0, r); });
}

void Grey16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table,
                   [&](auto r) { greyRows<Bgr24>(out, in, width, height, flipX, flipV, 0, r); });
}

void Grey16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table,
                   [&](auto r) { greyRows<Bgr32>(out, in, width, height, flipX, flipV, 0, r); });
}

void GreyPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                   int flipV, const std::uint8_t* table) {
    withReadPacked<2>(table,
                      [&](auto r) { greyRows<Grey8>(out, in, width, height, flipX, flipV, 0, r); });
}

void GreyFields8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                    int flipV, const std::uint8_t* table) {
    grey8To8(out, in, width, height, flipX, flipV, 1, table);
}

void GreyFields16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                     int flipV, int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table,
                   [&](auto r) { greyRows<Grey8>(out, in, width, height, flipX, flipV, 1, r); });
}

void GreyFieldsPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                         int flipX, int flipV, const std::uint8_t* table) {
    withReadPacked<2>(table,
                      [&](auto r) { greyRows<Grey8>(out, in, width, height, flipX, flipV, 1, r); });
}

// Any fixed phase serves the two-pass grey kernels, since the fill copies whichever
// channel a sample went to; they use blue-row flag 0 and green flag 0.
void GreyTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To24, GreyFill24, out, in, width, height, 0, 0, flipX, flipV, interlaced,
            table);
}

void GreyTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To32, GreyFill32, out, in, width, height, 0, 0, flipX, flipV, interlaced,
            table);
}

void GreyTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To24, GreyFill24, out, in, width, height, 0, 0, flipX, flipV, interlaced,
            bigEndian, table);
}

void GreyTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To32, GreyFill32, out, in, width, height, 0, 0, flipX, flipV, interlaced,
            bigEndian, table);
}

void GreyTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To48, GreyFill48, out, in, width, height, 0, 0, flipX, flipV, interlaced,
            bigEndian, table);
}

void GreyTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo24, GreyFill24, out, in, width, height, 0, 0, flipX, flipV,
            interlaced, table);
}

void GreyTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo32, GreyFill32, out, in, width, height, 0, 0, flipX, flipV,
            interlaced, table);
}

void GreyFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr24>(buffer, width, height, blueRow, green);
}

void GreyFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr32>(buffer, width, height, blueRow, green);
}

void GreyFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr48>(buffer, width, height, blueRow, green);
}

}  // namespace vobx
