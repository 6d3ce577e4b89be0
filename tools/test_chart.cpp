#include "tools/test_chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/raw_samples.h"

namespace vobx::tools {
namespace {

std::uint16_t level(double v) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

Rgb16 grey(double v) {
    return {level(v), level(v), level(v)};
}

Rgb16 rgb(double r, double g, double b) {
    return {level(r), level(g), level(b)};
}

Rgb16 rgb8(int r, int g, int b) {
    return {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
            static_cast<std::uint16_t>(b * 257)};
}

// Fully saturated colour of hue h (0 to 1 around the circle).
Rgb16 hue(double h) {
    const double sector = h * 6.0;
    const double f = sector - std::floor(sector);
    switch (static_cast<int>(sector) % 6) {
        case 0:
            return rgb(1, f, 0);
        case 1:
            return rgb(1 - f, 1, 0);
        case 2:
            return rgb(0, 1, f);
        case 3:
            return rgb(0, 1 - f, 1);
        case 4:
            return rgb(f, 0, 1);
        default:
            return rgb(1, 0, 1 - f);
    }
}

const Rgb16 kGap = grey(0.1);
const Rgb16 kBackground = grey(0.5);

// Primary and secondary bars, then natural colours (skin, sky, foliage...).
const Rgb16 kPatches[3][8] = {
    {rgb8(255, 255, 255), rgb8(255, 255, 0), rgb8(0, 255, 255), rgb8(0, 255, 0), rgb8(255, 0, 255),
     rgb8(255, 0, 0), rgb8(0, 0, 255), rgb8(0, 0, 0)},
    {rgb8(115, 82, 68), rgb8(194, 150, 130), rgb8(98, 122, 157), rgb8(87, 108, 67),
     rgb8(133, 128, 177), rgb8(103, 189, 170), rgb8(214, 126, 44), rgb8(80, 91, 166)},
    {rgb8(193, 90, 99), rgb8(94, 60, 108), rgb8(157, 188, 64), rgb8(224, 163, 46),
     rgb8(56, 61, 150), rgb8(70, 148, 73), rgb8(175, 54, 60), rgb8(231, 199, 31)},
};

// Pixel (x, y) of a band w x h split into cols x rows cells with a gap of g pixels at
// the top and left of every cell. Returns false in a gap, else the cell and its pixel.
struct Cell {
    int column;
    int row;
    int x;
    int y;
    int width;
    int height;
};
bool cellAt(int x, int y, int w, int h, int cols, int rows, int g, Cell& cell) {
    cell.column = x * cols / w;
    cell.row = y * rows / h;
    const int x0 = cell.column * w / cols;
    const int y0 = cell.row * h / rows;
    cell.x = x - x0 - g;
    cell.y = y - y0 - g;
    cell.width = (cell.column + 1) * w / cols - x0 - g;
    cell.height = (cell.row + 1) * h / rows - y0 - g;
    return cell.x >= 0 && cell.y >= 0;
}

Rgb16 patches(int x, int y, int w, int h, int g) {
    Cell c;
    return cellAt(x, y, w, h, 8, 3, g, c) ? kPatches[c.row][c.column] : kGap;
}

Rgb16 greyRamps(int x, int y, int w, int h) {
    const double u = (x + 0.5) / w;
    if (y < h / 2) {
        return grey(u);
    }
    return grey(std::floor(u * 16.0) / 15.0);
}

Rgb16 colourRamps(int x, int y, int w, int h) {
    const double u = (x + 0.5) / w;
    switch (y * 4 / h) {
        case 0:
            return rgb(u, 0, 0);
        case 1:
            return rgb(0, u, 0);
        case 2:
            return rgb(0, 0, u);
        default:
            return hue(u);
    }
}

// Black and white gratings of periods 2, 3, 4, 6 and 8 pixels, vertical then
// horizontal; then a pixel checkerboard, two diagonal gratings, red and cyan columns
// one pixel wide, and an edge slanted by 5 degrees.
Rgb16 lines(int x, int y, int w, int h, int g) {
    static constexpr int kPeriods[5] = {2, 3, 4, 6, 8};
    Cell c;
    if (!cellAt(x, y, w, h, 5, 3, g, c)) {
        return kBackground;
    }
    const int p = kPeriods[c.column];
    const int on = std::max(1, p / 2);
    switch (c.row) {
        case 0:
            return grey(c.x % p < on ? 1.0 : 0.0);
        case 1:
            return grey(c.y % p < on ? 1.0 : 0.0);
        default:
            break;
    }
    switch (c.column) {
        case 0:
            return grey((c.x + c.y) % 2 == 0 ? 1.0 : 0.0);
        case 1:
            return grey((c.x + c.y) % 4 < 2 ? 1.0 : 0.0);
        case 2:
            return grey((c.x - c.y + 6 * (c.height + 1)) % 6 < 3 ? 1.0 : 0.0);
        case 3:
            return c.x % 2 == 0 ? rgb(1, 0, 0) : rgb(0, 1, 1);
        default: {
            const double slope = std::tan(5.0 * std::numbers::pi / 180.0);
            return grey(c.x - c.width / 2.0 < (c.y - c.height / 2.0) * slope ? 0.0 : 1.0);
        }
    }
}

// cos(k r^2) has the local frequency k r / pi cycles per pixel; k = pi / side puts half
// the sampling rate at r = side / 2.
Rgb16 zonePlate(int x, int y, int side) {
    const double dx = x + 0.5 - side / 2.0;
    const double dy = y + 0.5 - side / 2.0;
    const double k = std::numbers::pi / side;
    return grey(0.5 + 0.5 * std::cos(k * (dx * dx + dy * dy)));
}

std::uint16_t luminance(const Rgb16& c) {
    return static_cast<std::uint16_t>((2126u * c.r + 7152u * c.g + 722u * c.b + 5000u) / 10000u);
}

}  // namespace

Rgb16 chartColour(int x, int y, int width, int height) {
    const int gap = std::max(1, width / 256);
    const int patchEnd = height / 4;
    const int greyEnd = height * 3 / 8;
    const int colourEnd = height / 2;
    if (y < patchEnd) {
        return patches(x, y, width, patchEnd, gap);
    }
    if (y < greyEnd) {
        return greyRamps(x, y - patchEnd, width, greyEnd - patchEnd);
    }
    if (y < colourEnd) {
        return colourRamps(x, y - greyEnd, width, colourEnd - greyEnd);
    }
    const int lower = height - colourEnd;
    const int side = std::min(lower, width / 2);
    const int platePos = width - side;
    if (x < platePos) {
        return lines(x, y - colourEnd, platePos, lower, gap);
    }
    const int plateTop = colourEnd + (lower - side) / 2;
    if (y < plateTop || y >= plateTop + side) {
        return kBackground;
    }
    return zonePlate(x - platePos, y - plateTop, side);
}

std::vector<std::uint16_t> mosaicPicture(const RawFrameFormat& format, const Picture& picture) {
    const int w = format.width;
    const int h = format.height;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h);
    const int firstField = (h + 1) / 2;
    for (int i = 0; i < h; ++i) {
        // Frame row i: the phase counts from here; the picture row depends on the
        // storage order, the buffer row on the fields.
        const int pictureRow = format.bottomUp ? h - 1 - i : i;
        const int bufferRow = format.interlaced ? (i % 2 == 0 ? i / 2 : firstField + i / 2) : i;
        std::uint16_t* row = samples.data() + static_cast<std::size_t>(bufferRow) * w;
        const bool blueRow = (format.firstRowBlue != 0) != (i % 2 != 0);
        for (int x = 0; x < w; ++x) {
            const Rgb16 c = picture(x, pictureRow);
            if (format.monochrome) {
                row[x] = luminance(c);
                continue;
            }
            const bool green = ((x + i) % 2 == 0) == (format.firstPixelGreen != 0);
            row[x] = green ? c.g : blueRow ? c.b : c.r;
        }
    }
    return samples;
}

std::vector<std::uint8_t> chartFrame(const RawFrameFormat& format) {
    const int w = format.width;
    const int h = format.height;
    const auto samples =
        mosaicPicture(format, [w, h](int x, int y) { return chartColour(x, y, w, h); });
    return packSamples(samples, w, h, format.pixelFormat);
}

}  // namespace vobx::tools
