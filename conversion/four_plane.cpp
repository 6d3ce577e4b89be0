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

#include <cstddef>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"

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

// Mean of the bytes at offsets a and b from p; only those marked present are read.
template <bool kA, bool kB>
std::uint8_t meanOfPresent(const std::uint8_t* p, Offset a, Offset b) {
    if constexpr (kA && kB) {
        return static_cast<std::uint8_t>((p[a] + p[b]) >> 1);
    } else if constexpr (kA) {
        return p[a];
    } else {
        return p[b];
    }
}

// The three missing bytes of a pixel of plane kOwn; the flags say which neighbours lie
// inside the frame (s is the row stride).
template <int kOwn, bool kLeft, bool kRight, bool kUp, bool kDown>
void fillPixel(std::uint8_t* p, Offset s) {
    constexpr int kRow = kOwn ^ 1;
    constexpr int kColumn = 3 - kOwn;
    constexpr int kDiagonal = kOwn ^ 2;
    p[kRow] = meanOfPresent<kLeft, kRight>(p + kRow, -kPixel, kPixel);
    p[kColumn] = meanOfPresent<kUp, kDown>(p + kColumn, -s, s);
    const std::uint8_t* d = p + kDiagonal;
    int sum = 0;
    if constexpr (kUp && kLeft) {
        sum += d[-s - kPixel];
    }
    if constexpr (kUp && kRight) {
        sum += d[-s + kPixel];
    }
    if constexpr (kDown && kLeft) {
        sum += d[s - kPixel];
    }
    if constexpr (kDown && kRight) {
        sum += d[s + kPixel];
    }
    constexpr int kShift = (kUp && kDown ? 1 : 0) + (kLeft && kRight ? 1 : 0);
    p[kDiagonal] = static_cast<std::uint8_t>(sum >> kShift);
}

// One row whose pixel 0 has plane kFirst: the first pixel, pairs of inner pixels (one of
// each plane of the row), the last pixel.
template <int kFirst, bool kUp, bool kDown>
void fillRow(std::uint8_t* row, Offset s, int width) {
    constexpr int kSecond = kFirst ^ 1;
    fillPixel<kFirst, false, true, kUp, kDown>(row, s);
    for (int x = 1; x < width - 1; x += 2) {
        std::uint8_t* p = row + x * kPixel;
        fillPixel<kSecond, true, true, kUp, kDown>(p, s);
        fillPixel<kFirst, true, true, kUp, kDown>(p + kPixel, s);
    }
    fillPixel<kSecond, true, false, kUp, kDown>(row + (width - 1) * kPixel, s);
}

template <bool kUp, bool kDown>
void fillRowOfPlane(int firstPlane, std::uint8_t* row, Offset s, int width) {
    switch (firstPlane) {
        case 0:
            fillRow<0, kUp, kDown>(row, s, width);
            break;
        case 1:
            fillRow<1, kUp, kDown>(row, s, width);
            break;
        case 2:
            fillRow<2, kUp, kDown>(row, s, width);
            break;
        default:
            fillRow<3, kUp, kDown>(row, s, width);
            break;
    }
}

template <class Reader>
void placeFourPlanes(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F, int A,
                     int flipX, int flipV, int interlaced, const Reader& reader) {
    forEachFrameRow<Bgr32, Reader>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int i, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            const RowSites sites = RowSites::of(F, A, i);
            const int evenPlane = planeOf(sites, true);
            const int oddPlane = planeOf(sites, false);
            for (int k = 0; k < width / 2; ++k) {
                pixelAt<Bgr32, kMirror>(dst, width, 2 * k)[evenPlane] = reader.even(src, k);
                pixelAt<Bgr32, kMirror>(dst, width, 2 * k + 1)[oddPlane] = reader.odd(src, k);
            }
        });
}

}  // namespace

void FourPlaneDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    twoPass(PlaceFourPlanes8To32, FourPlaneFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void PlaceFourPlanes8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                          int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                          int interlaced, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        placeFourPlanes(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                        interlaced, r);
    });
}

void FourPlaneFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    const Offset s = static_cast<Offset>(strideOf<Bgr32>(width));
    const auto firstPlane = [&](int y) { return planeOf(RowSites::of(blueRow, green, y), true); };
    const auto row = [&](int y) { return buffer + y * s; };
    fillRowOfPlane<false, true>(firstPlane(0), row(0), s, width);
    for (int y = 1; y < height - 1; ++y) {
        fillRowOfPlane<true, true>(firstPlane(y), row(y), s, width);
    }
    fillRowOfPlane<true, false>(firstPlane(height - 1), row(height - 1), s, width);
}

}  // namespace vobx
