#pragma once

// Where the 24 patches of a photographed colour chart lie: a plane-to-picture homography from
// the outer corners of the corner patches, and the sampling window of each patch.

#include <array>
#include <optional>

#include "tools/image_files.h"

namespace vobx::tools {

struct Point {
    double x = 0;
    double y = 0;
};

// Chart plane: patch pitch 1, patches kPatchSide wide with gaps between them; patch 1's
// outer corner at the origin, columns to the right, rows downward.
inline constexpr double kPatchSide = 0.8;

// The outer corners of patches 1 (dark skin), 6 (bluish green), 24 (black) and 19 (white), in
// that order, in the chart plane.
std::array<Point, 4> chartCornersInPlane();

// A projective map of the plane, h[8] = 1.
class Homography {
  public:
    // The map taking each from[i] to to[i]; nullopt when the points are degenerate (three
    // in a line, or two the same).
    static std::optional<Homography> fromPoints(const std::array<Point, 4>& from,
                                                const std::array<Point, 4>& to);
    Point map(const Point& p) const;

  private:
    std::array<double, 9> h_{};
};

// A convex quadrilateral in picture pixels, corners in order round it.
using Quad = std::array<Point, 4>;

// The centre half (in each direction) of patch `index` (0-based) under the map.
Quad patchWindow(const Homography& planeToPicture, int index);
// The whole patch `index` under the map.
Quad patchOutline(const Homography& planeToPicture, int index);
// Whether the pixel whose centre is p lies inside q (edges included).
bool inside(const Quad& q, const Point& p);

// A patch as the output image shows it, channels red, green, blue in 0..1 of full scale.
struct PatchStats {
    std::array<double, 3> mean{};
    std::array<double, 3> spread{};   // standard deviation of each channel
    std::array<double, 3> clipped{};  // share of the pixels at full scale in each channel
    int pixels = 0;
};

// True when all of q lies on the picture.
bool onPicture(const Quad& q, int width, int height);
// The pixels of a 24-, 32- or 48-bit output image (bottom-up) whose centres lie inside q,
// q in top-down picture coordinates.
PatchStats samplePatch(const OutputImage& image, const Quad& q);

}  // namespace vobx::tools
