#include "conversion/placement.h"

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"

namespace vobx {
namespace {

using namespace detail;

// Frame rows in order, each read once from its left end; the site colour comes from the
// row's phase, so the two samples of a pair go to fixed channels for the whole row.
template <class Writer, class Reader>
void place(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F, int A,
           int flipX, int flipV, int interlaced, const Reader& reader) {
    forEachFrameRow<Writer, Reader>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int i, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            const RowSites sites = RowSites::of(F, A, i);
            const int evenChannel = sites.evenChannel();
            const int oddChannel = sites.oddChannel();
            for (int k = 0; k < width / 2; ++k) {
                Writer::set(pixelAt<Writer, kMirror>(dst, width, 2 * k), evenChannel,
                            reader.even(src, k));
                Writer::set(pixelAt<Writer, kMirror>(dst, width, 2 * k + 1), oddChannel,
                            reader.odd(src, k));
            }
        });
}

}  // namespace

void PlaceSamples8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        place<Bgr24>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamples8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        place<Bgr32>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamples16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        place<Bgr24>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamples16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        place<Bgr32>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamples16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    withRead16Word(bigEndian, table, [&](auto r) {
        place<Bgr48>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamplesPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    withReadPacked<1>(table, [&](auto r) {
        place<Bgr24>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void PlaceSamplesPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    withReadPacked<1>(table, [&](auto r) {
        place<Bgr32>(out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

}  // namespace vobx
