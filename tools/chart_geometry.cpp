/*
 * Finds chart patches in a picture and measures them. Homography::fromPoints derives the map from
 * chart plane to picture out of four point pairs by setting up eight linear equations for solve8;
 * patchWindow and patchOutline send squares of the plane through that map. The resulting quads are
 * in top-down picture pixels, where pixel x covers x to x + 1. samplePatch then gathers the pixels
 * whose centres pass inside, and does the flip to the bottom-up rows of the image itself.
 */
#include "tools/chart_geometry.h"

#include <vobx/records.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/colour_science.h"

namespace vobx::tools {
namespace {

// Solves a x = b for 8 unknowns by Gaussian elimination with partial pivoting.
std::optional<std::array<double, 8>> solve8(std::array<std::array<double, 9>, 8> a) {
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                pivot = r;
            }
        }
        // No usable pivot means the equations do not determine the unknowns, and dividing by it
        // would blow up the result.
        if (std::abs(a[pivot][col]) < 1e-12) {
            return std::nullopt;
        }
        std::swap(a[col], a[pivot]);
        // Rows above the pivot are cleared as well as those below, so only the diagonal and the
        // right-hand side in column 8 remain and no back substitution is needed.
        for (int r = 0; r < 8; ++r) {
            if (r == col) {
                continue;
            }
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < 9; ++c) {
                a[r][c] -= f * a[col][c];
            }
        }
    }
    std::array<double, 8> x{};
    for (int i = 0; i < 8; ++i) {
        x[i] = a[i][8] / a[i][i];
    }
    return x;
}

// Twice the signed area of the triangle o, a, b. With y pointing down it is positive when the
// three turn clockwise on the screen, and 0 when they lie on one line.
double cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The corners go round the square in order, which inside and the drawing of outlines depend on.
Quad square(const Homography& m, double x0, double y0, double side) {
    return {m.map({x0, y0}), m.map({x0 + side, y0}), m.map({x0 + side, y0 + side}),
            m.map({x0, y0 + side})};
}

Point patchOrigin(int index) {
    return {static_cast<double>(index % kChartColumns), static_cast<double>(index / kChartColumns)};
}

}  // namespace

// With six columns and four rows the far corner is at (5.8, 3.8): the last pitch counts only the
// patch, not the gap after it.
std::array<Point, 4> chartCornersInPlane() {
    const double right = kChartColumns - 1 + kPatchSide;
    const double bottom = kChartRows - 1 + kPatchSide;
    return {Point{0, 0}, Point{right, 0}, Point{right, bottom}, Point{0, bottom}};
}

std::optional<Homography> Homography::fromPoints(const std::array<Point, 4>& from,
                                                 const std::array<Point, 4>& to) {
    // Three points on one line leave the map undetermined or singular.
    for (int i = 0; i < 4; ++i) {
        // The wrapped indices reach all four triples of the target points; two equal points give
        // area 0 and are caught too.
        const Point& a = to[i];
        const Point& b = to[(i + 1) % 4];
        const Point& c = to[(i + 2) % 4];
        if (std::abs(cross(a, b, c)) < 1e-9) {
            return std::nullopt;
        }
    }
    std::array<std::array<double, 9>, 8> a{};
    for (int i = 0; i < 4; ++i) {
        const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
        // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplying by the denominator leaves
        // an equation linear in the eight unknowns. v gives the second row in the same way.
        a[2 * i] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        a[2 * i + 1] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    }
    const auto x = solve8(a);
    if (!x) {
        return std::nullopt;
    }
    Homography m;
    for (int i = 0; i < 8; ++i) {
        m.h_[i] = (*x)[i];
    }
    m.h_[8] = 1;
    return m;
}

// The division by w makes the perspective. Points where w is 0 have no finite image.
Point Homography::map(const Point& p) const {
    const double w = h_[6] * p.x + h_[7] * p.y + h_[8];
    return {(h_[0] * p.x + h_[1] * p.y + h_[2]) / w, (h_[3] * p.x + h_[4] * p.y + h_[5]) / w};
}

Quad patchWindow(const Homography& planeToPicture, int index) {
    const Point o = patchOrigin(index);
    // The window starts 0.2 into the patch and is 0.4 wide, so index 0 covers 0.2 to 0.6 both
    // ways. The margin keeps the patch's edges out of the mean.
    return square(planeToPicture, o.x + kPatchSide / 4, o.y + kPatchSide / 4, kPatchSide / 2);
}

Quad patchOutline(const Homography& planeToPicture, int index) {
    const Point o = patchOrigin(index);
    return square(planeToPicture, o.x, o.y, kPatchSide);
}

bool inside(const Quad& q, const Point& p) {
    // The point is inside when it is on the same side of all four edges, whichever way round the
    // corners run. A zero sets neither flag, so points on an edge count as inside.
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const double c = cross(q[i], q[(i + 1) % 4], p);
        negative = negative || c < 0;
        positive = positive || c > 0;
    }
    return !(negative && positive);
}

bool onPicture(const Quad& q, int width, int height) {
    // The limits are width and height themselves, not one less, because these are pixel edges and
    // not pixel indices.
    return std::all_of(q.begin(), q.end(), [&](const Point& p) {
        return p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height;
    });
}

PatchStats samplePatch(const OutputImage& image, const Quad& q) {
    double left = q[0].x, right = q[0].x, top = q[0].y, bottom = q[0].y;
    for (const Point& p : q) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // The bounding box is cut to the picture, so a quad partly outside is sampled where it
    // overlaps, and one wholly outside yields no pixels.
    const int x0 = std::max(0, static_cast<int>(std::floor(left)));
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(right)));
    const int y0 = std::max(0, static_cast<int>(std::floor(top)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(bottom)));
    const std::size_t stride = outputStride(image.width, image.depth);
    const int bytesPerPixel = image.depth / 8;
    const double full = image.depth == 48 ? 65535.0 : 255.0;
    std::array<double, 3> sum{}, squares{}, atFull{};
    PatchStats stats;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* row =
            image.bytes.data() + static_cast<std::size_t>(image.height - 1 - y) * stride;
        for (int x = x0; x <= x1; ++x) {
            if (!inside(q, {x + 0.5, y + 0.5})) {
                continue;
            }
            const std::uint8_t* px = row + static_cast<std::size_t>(x) * bytesPerPixel;
            for (int c = 0; c < 3; ++c) {
                // Pixels hold blue, green, red.
                const int at = 2 - c;
                const double v = image.depth == 48 ? px[2 * at] | px[2 * at + 1] << 8 : px[at];
                sum[c] += v;
                squares[c] += v * v;
                atFull[c] += v >= full ? 1 : 0;
            }
            ++stats.pixels;
        }
    }
    // Returning the zeroed stats here avoids a division by zero; callers can tell the case by
    // pixels == 0.
    if (stats.pixels == 0) {
        return stats;
    }
    for (int c = 0; c < 3; ++c) {
        const double mean = sum[c] / stats.pixels;
        stats.mean[c] = mean / full;
        // The variance is the mean of the squares less the square of the mean: values 10 and 14
        // give 148 - 144 = 4, a spread of 2 before scaling. Rounding can push it just below 0 on a
        // flat patch, hence the max before the root.
        stats.spread[c] = std::sqrt(std::max(0.0, squares[c] / stats.pixels - mean * mean)) / full;
        stats.clipped[c] = atFull[c] / stats.pixels;
    }
    return stats;
}

}  // namespace vobx::tools
