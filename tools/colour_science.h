#pragma once

// Colour arithmetic for judging converted pictures: CIE L*a*b* under D50, the sRGB primaries
// and transfer curve, CIE Delta E 2000, and the published reference values of the 24-patch
// colour chart.

#include <array>
#include <string_view>

namespace vobx::tools {

using Vec3 = std::array<double, 3>;
// Rows produce, columns take red, green, blue (RGB order, unlike the fixed layout).
using Matrix3 = std::array<Vec3, 3>;

struct Lab {
    double L = 0;
    double a = 0;
    double b = 0;
};

Vec3 multiply(const Matrix3& m, const Vec3& v);
Matrix3 multiply(const Matrix3& a, const Matrix3& b);
// False for a singular matrix (inverse left as it was).
bool invert(const Matrix3& m, Matrix3& inverse);

// CIE L*a*b* relative to the D50 white (0.96422, 1, 0.82521), and back.
Lab labFromXyzD50(const Vec3& xyz);
Vec3 xyzD50FromLab(const Lab& lab);

// Linear sRGB (IEC 61966-2-1 primaries, D65) to and from XYZ under D50, through the Bradford
// adaptation. A neutral L*a*b* colour (a = b = 0) has equal red, green and blue.
Vec3 xyzD50FromLinearSrgb(const Vec3& rgb);
Vec3 linearSrgbFromXyzD50(const Vec3& xyz);
Lab labFromLinearSrgb(const Vec3& rgb);
Vec3 linearSrgbFromLab(const Lab& lab);

// The sRGB transfer curve on one channel (0..1): encoded from linear and back.
double srgbEncode(double linear);
double srgbDecode(double encoded);

// CIE Delta E 2000 with kL = kC = kH = 1.
double deltaE2000(const Lab& first, const Lab& second);
// Three terms whose squares sum to the square of deltaE2000: smooth where the difference
// itself is zero, so a least-squares fit can drive them.
Vec3 deltaE2000Components(const Lab& first, const Lab& second);

// The 24-patch chart: patch i (0-based) is patch number i + 1, row by row from dark skin to
// black; patch 18 (cyan, index 17) lies outside sRGB.
inline constexpr int kChartPatches = 24;
inline constexpr int kChartColumns = 6;
inline constexpr int kChartRows = 4;
inline constexpr int kWhiteBalancePatch = 19;  // neutral 8, patch number 20
inline constexpr int kCyanPatch = 17;

enum class ChartEdition { k2005, k2014 };

std::string_view patchName(int index);
const std::array<Lab, kChartPatches>& chartReference(ChartEdition edition);

}  // namespace vobx::tools
