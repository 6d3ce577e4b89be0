/*
 * Converts colours between linear sRGB, XYZ under D50 and L*a*b*, measures how far two L*a*b*
 * colours lie apart, and holds the names and reference values of the chart. The way from linear
 * sRGB to L*a*b* goes through XYZ under D50, and the way back takes the same steps in reverse.
 * Both directions share one pair of matrices, built from the constants here on first use and
 * constant afterwards. The colour conversions do not clamp, so a colour outside sRGB comes back
 * with channels below 0 or above 1.
 */
#include "tools/colour_science.h"

#include <cmath>
#include <numbers>

namespace vobx::tools {
namespace {

// Serves both as the target of the adaptation in makeTransforms and as the white that L*a*b* is
// measured against. The two uses must agree, or sRGB white would no longer come out with a = b =
// 0.
constexpr Vec3 kD50 = {0.96422, 1.0, 0.82521};

// IEC 61966-2-1: linear sRGB to XYZ under D65; its inverse and the D65 white are derived
// from it, so that sRGB white and a neutral chart patch map onto each other exactly.
constexpr Matrix3 kSrgbToXyzD65 = {{
    {0.4124, 0.3576, 0.1805},
    {0.2126, 0.7152, 0.0722},
    {0.0193, 0.1192, 0.9505},
}};

constexpr Matrix3 kBradford = {{
    {0.8951, 0.2664, -0.1614},
    {-0.7502, 1.7135, 0.0367},
    {0.0389, -0.0685, 1.0296},
}};

struct SrgbTransforms {
    Matrix3 toXyzD50;
    Matrix3 fromXyzD50;
};

// The product in toXyzD50 reads from right to left: linear sRGB to XYZ under D65, then to cone
// responses, a gain for each cone, and back to XYZ. The results of invert go unchecked because
// both matrices come from constants with a non-zero determinant.
SrgbTransforms makeTransforms() {
    const Vec3 d65 = multiply(kSrgbToXyzD65, Vec3{1, 1, 1});
    Matrix3 bradfordInverse{};
    invert(kBradford, bradfordInverse);
    const Vec3 cone50 = multiply(kBradford, kD50);
    const Vec3 cone65 = multiply(kBradford, d65);
    Matrix3 scale{};
    for (int i = 0; i < 3; ++i) {
        // The gain takes the D65 white's response to the D50 white's, so linear (1, 1, 1) lands on
        // kD50 apart from rounding. The entries off the diagonal stay at the zeros they were
        // initialised with.
        scale[i][i] = cone50[i] / cone65[i];
    }
    SrgbTransforms t{};
    t.toXyzD50 = multiply(multiply(multiply(bradfordInverse, scale), kBradford), kSrgbToXyzD65);
    // Inverting the finished product, rather than chaining separate inverses, makes the two
    // matrices undo each other up to rounding.
    invert(t.toXyzD50, t.fromXyzD50);
    return t;
}

const SrgbTransforms& transforms() {
    // A local static is initialised once, on the first call, even when several threads arrive
    // together.
    static const SrgbTransforms t = makeTransforms();
    return t;
}

// The branch point on the f side; its cube, about 0.008856, is the one on the t side. Both
// branches of labF meet there: the line gives 2/29 + 4/29 = 6/29, the same as the cube root.
constexpr double kEpsilon = 6.0 / 29.0;

// The straight line replaces the cube root near zero, where the root's slope grows without bound.
// Negative t also takes the line.
double labF(double t) {
    return t > kEpsilon * kEpsilon * kEpsilon ? std::cbrt(t)
                                              : t / (3 * kEpsilon * kEpsilon) + 4.0 / 29.0;
}

// Tests f where labF tests t, so a value returns through the branch it came from. f = 4/29 gives
// 0, and anything smaller gives a negative result.
double labFInverse(double f) {
    return f > kEpsilon ? f * f * f : 3 * kEpsilon * kEpsilon * (f - 4.0 / 29.0);
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}
double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Hue angle in degrees, 0..360; 0 for a colour without chroma.
double hueAngle(double b, double a) {
    // Tested apart because atan2 looks at the sign of a zero: with b = 0 and a = -0.0 it would
    // return 180 degrees.
    if (a == 0 && b == 0) {
        return 0;
    }
    const double h = degrees(std::atan2(b, a));
    // atan2 covers -180 to 180, so b = -1 with a = 0 gives -90 and becomes 270.
    return h < 0 ? h + 360 : h;
}

}  // namespace

Vec3 multiply(const Matrix3& m, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i) {
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
    return r;
}

// The product applies b first and a second when it is multiplied with a vector.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    return r;
}

bool invert(const Matrix3& m, Matrix3& inverse) {
    Matrix3 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically puts the cofactor's sign in by itself. For i = 0, j =
            // 1 the next line computes m[1][2] * m[2][0] - m[1][0] * m[2][2], which is already the
            // negated minor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];  // adjugate
        }
    }
    // Expands along row 0 of m. Since c is stored transposed, the cofactors of that row stand in
    // column 0 of c.
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    if (det == 0) {
        return false;
    }
    for (auto& row : c) {
        for (double& x : row) {
            x /= det;
        }
    }
    // Assigned last, after m has been read for good, so inverse may be the same object as m.
    inverse = c;
    return true;
}

Lab labFromXyzD50(const Vec3& xyz) {
    const double fx = labF(xyz[0] / kD50[0]);
    const double fy = labF(xyz[1] / kD50[1]);
    const double fz = labF(xyz[2] / kD50[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Solves the three equations of labFromXyzD50 backwards: L alone gives fy, and a and b then give
// fx and fz as offsets from it. L = 100 with a = b = 0 makes all three 1 and returns the white.
Vec3 xyzD50FromLab(const Lab& lab) {
    const double fy = (lab.L + 16) / 116;
    const double fx = fy + lab.a / 500;
    const double fz = fy - lab.b / 200;
    return {kD50[0] * labFInverse(fx), kD50[1] * labFInverse(fy), kD50[2] * labFInverse(fz)};
}

Vec3 xyzD50FromLinearSrgb(const Vec3& rgb) {
    return multiply(transforms().toXyzD50, rgb);
}
Vec3 linearSrgbFromXyzD50(const Vec3& xyz) {
    return multiply(transforms().fromXyzD50, xyz);
}
Lab labFromLinearSrgb(const Vec3& rgb) {
    return labFromXyzD50(xyzD50FromLinearSrgb(rgb));
}
Vec3 linearSrgbFromLab(const Lab& lab) {
    return linearSrgbFromXyzD50(xyzD50FromLab(lab));
}

double srgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgbDecode(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// As Sharma, Wu and Dalal write it out (Color Res. Appl. 30, 2005), hue differences and means
// taken the short way round the circle.
Vec3 deltaE2000Components(const Lab& first, const Lab& second) {
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    const double pow25to7 = 6103515625.0;  // 25^7
    // Stretches a for colours near grey: g is 0.5 at zero chroma, about 0.146 at a mean chroma of
    // 25, and tends to 0 for strong colours. Hue and chroma below are computed from the stretched
    // a.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + pow25to7)));
    const double a1 = (1 + g) * first.a;
    const double a2 = (1 + g) * second.a;
    const double cp1 = std::hypot(a1, first.b);
    const double cp2 = std::hypot(a2, second.b);
    const double h1 = hueAngle(first.b, a1);
    const double h2 = hueAngle(second.b, a2);

    const double dL = second.L - first.L;
    const double dC = cp2 - cp1;
    double dh = 0;
    // A colour without chroma has no hue, so the hue difference stays 0 if either one is neutral.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        // Hues 350 and 10 differ by -340, which becomes 20.
        if (dh > 180) {
            dh -= 360;
        } else if (dh < -180) {
            dh += 360;
        }
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));

    const double lMean = (first.L + second.L) / 2;
    const double cpMean = (cp1 + cp2) / 2;
    // With a neutral colour in the pair the sum is kept unhalved: hueAngle gave the neutral one 0,
    // so the sum is the other colour's hue.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180) {
            hMean = (h1 + h2) / 2;
        } else {
            // Hues 200 and 10 lie more than 180 apart and sum to 210, so the mean is (210 + 360) /
            // 2 = 285, halfway along the shorter arc.
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) +
                     0.24 * std::cos(radians(2 * hMean)) + 0.32 * std::cos(radians(3 * hMean + 6)) -
                     0.20 * std::cos(radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7);
    const double rC = 2 * std::sqrt(cpMean7 / (cpMean7 + pow25to7));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sL = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sC = 1 + 0.045 * cpMean;
    const double sH = 1 + 0.015 * cpMean * t;
    // dTheta lies between 0 and 30, so the sine is at most about 0.87; with rC no larger than 2,
    // rT stays within about 1.74 of zero.
    const double rT = -std::sin(radians(2 * dTheta)) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    // l^2 + c^2 + h^2 + rT c h as a sum of three squares; |rT| < 2 keeps the root real.
    return {l, c + rT / 2 * h, h * std::sqrt(1 - rT * rT / 4)};
}

double deltaE2000(const Lab& first, const Lab& second) {
    const Vec3 d = deltaE2000Components(first, second);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

std::string_view patchName(int index) {
    static constexpr std::array<std::string_view, kChartPatches> kNames = {
        "dark skin", "light skin",    "blue sky",     "foliage",   "blue flower",  "bluish green",
        "orange",    "purplish blue", "moderate red", "purple",    "yellow green", "orange yellow",
        "blue",      "green",         "red",          "yellow",    "magenta",      "cyan",
        "white 9.5", "neutral 8",     "neutral 6.5",  "neutral 5", "neutral 3.5",  "black 2"};
    // at() throws std::out_of_range for a bad index. A negative one turns into a huge std::size_t
    // and is caught the same way.
    return kNames.at(static_cast<std::size_t>(index));
}

// CIE L*a*b* (D50, 2-degree observer). The 2005 set is the chart maker's data of 2005 as
// BabelColor's chart data spreadsheet (2005 column) publishes it, with patch 3 b* -21.925; some
// copies in circulation give -21.905 there. The other set is the maker's for charts made after
// November 2014.
const std::array<Lab, kChartPatches>& chartReference(ChartEdition edition) {
    static constexpr std::array<Lab, kChartPatches> k2005 = {{
        {37.986, 13.555, 14.059},  {65.711, 18.13, 17.81},    {49.927, -4.88, -21.925},
        {43.139, -13.095, 21.905}, {55.112, 8.844, -25.399},  {70.719, -33.397, -0.199},
        {62.661, 36.067, 57.096},  {40.02, 10.41, -45.964},   {51.124, 48.239, 16.248},
        {30.325, 22.976, -21.587}, {72.532, -23.709, 57.255}, {71.941, 19.363, 67.857},
        {28.778, 14.179, -50.297}, {55.261, -38.342, 31.37},  {42.101, 53.378, 28.19},
        {81.733, 4.039, 79.819},   {51.935, 49.986, -14.574}, {51.038, -28.631, -28.638},
        {96.539, -0.425, 1.186},   {81.257, -0.638, -0.335},  {66.766, -0.734, -0.504},
        {50.867, -0.153, -0.27},   {35.656, -0.421, -1.231},  {20.461, -0.079, -0.973},
    }};
    static constexpr std::array<Lab, kChartPatches> k2014 = {{
        {37.54, 14.37, 14.92},  {64.66, 19.27, 17.50},  {49.32, -3.82, -22.54},
        {43.46, -12.74, 22.72}, {54.94, 9.61, -24.79},  {70.48, -32.26, -0.37},
        {62.73, 35.83, 56.50},  {39.43, 10.75, -45.17}, {50.57, 48.64, 16.67},
        {30.10, 22.54, -20.87}, {71.77, -24.13, 58.19}, {71.51, 18.24, 67.37},
        {28.37, 15.42, -49.80}, {54.38, -39.72, 32.27}, {42.43, 51.05, 28.62},
        {81.80, 2.67, 80.41},   {50.63, 51.28, -14.12}, {49.57, -29.71, -28.32},
        {95.19, -1.03, 2.93},   {81.29, -0.57, 0.44},   {66.89, -0.75, -0.06},
        {50.76, -0.13, 0.14},   {35.63, -0.46, -0.48},  {20.64, 0.07, -0.46},
    }};
    // Both tables have static storage, so the returned reference stays valid after the call.
    return edition == ChartEdition::k2005 ? k2005 : k2014;
}

}  // namespace vobx::tools
