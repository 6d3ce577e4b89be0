/*
 * Draws the outcome of a calibration as one PNG. reportPng copies the corrected picture, shrunk if
 * it is too wide, to the top of a Canvas, outlines the sampling windows over it, then lays out a
 * grid with one cell per patch below. Colours pass through shown, which brings linear and
 * sRGB-encoded outputs to the same 8-bit screen form. The canvas works top-down in RGB, while the
 * calibration's output and the encoder's input are bottom-up in BGR, so rows and channels are
 * swapped on the way in and again on the way out.
 */
#include "tools/calibrate_report.h"

#include <vobx/records.h>

#include <algorithm>
#include <cmath>

#include "tools/image_files.h"

namespace vobx::tools {
namespace {

// These sizes depend on each other: in a cell the swatch takes 70 pixels, then come a gap of 2 and
// two bars at a pitch of 10, 92 in all, which leaves 8 free before the next row.
constexpr int kCell = 100;
constexpr int kSwatch = 70;
constexpr int kBar = 10;
constexpr int kGap = 8;
constexpr int kLargestPictureWidth = kCell * kChartColumns;

struct Rgb8 {
    std::uint8_t r, g, b;
};

// A top-down RGB canvas, turned into the bottom-up 24-bit image the encoder takes.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width), height_(height), pixels_(width * height, kWhite) {}

    // Points off the canvas are dropped here, so fill and line need no clipping of their own.
    void set(int x, int y, Rgb8 c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
            pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
        }
    }
    void fill(int x0, int y0, int w, int h, Rgb8 c) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                set(x, y, c);
            }
        }
    }
    void line(Point a, Point b, Rgb8 c) {
        // The count follows the longer axis, so neighbouring points are less than a pixel apart
        // and the line has no holes: 10 pixels across give 11 steps. The added 1 also keeps steps
        // above 0 when both ends coincide, which the division below needs.
        const int steps =
            static_cast<int>(std::ceil(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            set(static_cast<int>(std::floor(a.x + t * (b.x - a.x))),
                static_cast<int>(std::floor(a.y + t * (b.y - a.y))), c);
        }
    }
    std::vector<std::uint8_t> png() const {
        // The stride may exceed 3 * width_ because of row padding; the vector starts zeroed, so
        // the padding bytes are 0.
        const std::size_t stride = outputStride(width_, 24);
        std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height_));
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = bytes.data() + static_cast<std::size_t>(height_ - 1 - y) * stride;
            for (int x = 0; x < width_; ++x) {
                const Rgb8 c = pixels_[static_cast<std::size_t>(y) * width_ + x];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
        return encodePng(OutputImage{bytes, width_, height_, 24});
    }

    static constexpr Rgb8 kWhite = {255, 255, 255};

  private:
    int width_, height_;
    std::vector<Rgb8> pixels_;
};

std::uint8_t byteOf(double encoded) {
    return static_cast<std::uint8_t>(std::lround(255 * std::clamp(encoded, 0.0, 1.0)));
}

// An output value as the screen shows it: sRGB-encoded.
Rgb8 shown(const Vec3& output, OutputEncoding encoding) {
    Vec3 v = output;
    // Output that is already sRGB-encoded is left as it is; encoding it twice would make it too
    // bright.
    if (encoding == OutputEncoding::kLinear) {
        for (double& x : v) {
            x = srgbEncode(std::clamp(x, 0.0, 1.0));
        }
    }
    return {byteOf(v[0]), byteOf(v[1]), byteOf(v[2])};
}

// x and y count from the top left and must lie inside the picture, as nothing is checked here.
Rgb8 pictureColour(const Calibration& c, int x, int y) {
    const std::size_t stride = outputStride(c.width, c.depth);
    const std::uint8_t* px = c.output.data() + static_cast<std::size_t>(c.height - 1 - y) * stride +
                             static_cast<std::size_t>(x) * (c.depth / 8);
    Vec3 v{};
    for (int ch = 0; ch < 3; ++ch) {
        const int at = 2 - ch;
        // At depth 48 each channel is two bytes, low byte first, so red (at = 2) is read from
        // bytes 4 and 5 of the pixel.
        v[ch] = c.depth == 48 ? (px[2 * at] | px[2 * at + 1] << 8) / 65535.0 : px[at] / 255.0;
    }
    return shown(v, c.encoding);
}

}  // namespace

std::vector<std::uint8_t> reportPng(const Calibration& c,
                                    const std::array<Lab, kChartPatches>& reference) {
    // The picture is only ever shrunk. With six columns the limit is 600 pixels, so a 1920 x 1080
    // picture gets scale 0.3125 and becomes 600 x 337.
    const double scale = std::min(1.0, static_cast<double>(kLargestPictureWidth) / c.width);
    const int pictureWidth = std::max(1, static_cast<int>(c.width * scale));
    const int pictureHeight = std::max(1, static_cast<int>(c.height * scale));
    // A narrow picture still leaves room for the full grid; the rest of its rows stays white.
    const int width = std::max(pictureWidth, kCell * kChartColumns);
    const int gridTop = pictureHeight + kGap;
    Canvas canvas(width, gridTop + kCell * kChartRows);

    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            // Dividing by the scale finds the nearest source pixel without averaging. The min
            // keeps rounding from stepping past the last column or row.
            canvas.set(x, y,
                       pictureColour(c, std::min(c.width - 1, static_cast<int>(x / scale)),
                                     std::min(c.height - 1, static_cast<int>(y / scale))));
        }
    }
    constexpr Rgb8 kWindow = {255, 0, 255};
    for (const Quad& q : c.windows) {
        for (int k = 0; k < 4; ++k) {
            const Point a = {q[k].x * scale, q[k].y * scale};
            const Point b = {q[(k + 1) % 4].x * scale, q[(k + 1) % 4].y * scale};
            canvas.line(a, b, kWindow);
        }
    }

    constexpr Rgb8 kBeforeBar = {150, 150, 150};
    constexpr Rgb8 kAfterBar = {0, 0, 0};
    // (100 - 8) / 3 is 30, so the three swatches fill 90 pixels and a white gap parts the cells.
    const int stripe = (kCell - kGap) / 3;
    for (int i = 0; i < kChartPatches; ++i) {
        const int x0 = (i % kChartColumns) * kCell;
        const int y0 = gridTop + (i / kChartColumns) * kCell;
        // The reference goes in as linear whatever c.encoding is, because linearSrgbFromLab
        // returns linear light.
        const Rgb8 colours[3] = {
            shown(linearSrgbFromLab(reference[i]), OutputEncoding::kLinear),
            shown(c.beforeOutput[i], c.encoding),
            shown(c.afterOutput[i], c.encoding),
        };
        for (int k = 0; k < 3; ++k) {
            canvas.fill(x0 + k * stripe, y0, stripe, kSwatch, colours[k]);
        }
        // A Delta E of 3.2 draws 32 pixels, and from 9.2 upward the bar stays at 92. At least one
        // pixel is drawn, so a zero error still shows.
        const auto bar = [&](double e, int y, Rgb8 colour) {
            const int length =
                std::min(kCell - kGap, static_cast<int>(std::lround(e * kReportBarScale)));
            canvas.fill(x0, y, std::max(1, length), kBar - 2, colour);
        };
        bar(c.before[i], y0 + kSwatch + 2, kBeforeBar);
        bar(c.after[i], y0 + kSwatch + 2 + kBar, kAfterBar);
    }
    return canvas.png();
}

}  // namespace vobx::tools
