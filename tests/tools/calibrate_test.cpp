// Calibration from a photographed chart: the colour arithmetic against published data, the
// chart's geometry, the fit on synthesised frames of known cameras, the forms the result is
// handed on in, and every refusal.

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "chart_synthesiser.h"
#include "conversion/mosaic_codes.h"
#include "settings/camera_payloads.h"
#include "settings/registry_values.h"
#include "tools/calibrate_command.h"
#include "tools/calibrate_fit.h"
#include "tools/calibrate_inputs.h"
#include "tools/calibrate_outputs.h"
#include "tools/cli.h"
#include "tools/raw_samples.h"
#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

namespace fs = std::filesystem;

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data, and mathematical observations", Color Res. Appl. 30 (2005),
// Table 1: L*a*b* of each pair and the Delta E 2000 between them.
struct SharmaPair {
    Lab first;
    Lab second;
    double deltaE;
};
// Each L*a*b* is written L, a, b. The pairs at a, b near 2.49 and -2.49 have hues almost 180
// degrees apart, where the formula jumps: moving the second b from 0.0010 to 0.0011 takes the
// difference from 7.1792 to 7.2195, so a wrong branch for the mean hue shows here.
constexpr SharmaPair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(ColourScience, DeltaE2000MatchesThePublishedPairsBothWays) {
    for (const SharmaPair& p : kSharmaPairs) {
        SCOPED_TRACE(testing::Message()
                     << p.first.L << " " << p.first.a << " " << p.first.b << " / " << p.second.L
                     << " " << p.second.a << " " << p.second.b);
        // The table prints four decimals, so the tolerance is half of the last one.
        EXPECT_NEAR(deltaE2000(p.first, p.second), p.deltaE, 5e-5);
        // The swapped order must give the same number; a slip in the sign of the hue difference or
        // in the choice of mean hue can show in one order alone.
        EXPECT_NEAR(deltaE2000(p.second, p.first), p.deltaE, 5e-5);
        // The length of the three components must equal the difference itself. The formula has a
        // cross term between chroma and hue, so the components must already have it folded in.
        const Vec3 d = deltaE2000Components(p.first, p.second);
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), p.deltaE, 5e-5);
    }
}

TEST(ColourScience, SrgbWhiteAndNeutralsAndRoundTrips) {
    // Linear sRGB white has to land on L* 100 with no a* or b*, which holds only if the conversion
    // adapts sRGB's D65 white to the D50 white of Lab.
    const Lab white = labFromLinearSrgb({1, 1, 1});
    EXPECT_NEAR(white.L, 100, 1e-9);
    EXPECT_NEAR(white.a, 0, 1e-9);
    EXPECT_NEAR(white.b, 0, 1e-9);
    // A neutral D50 colour is a grey of sRGB: equal channels.
    const Vec3 grey = linearSrgbFromLab({50, 0, 0});
    EXPECT_NEAR(grey[0], grey[1], 1e-12);
    EXPECT_NEAR(grey[2], grey[1], 1e-12);
    // From the Lab definition: ((50 + 16) / 116) cubed = 0.56897 cubed = 0.18419.
    EXPECT_NEAR(grey[1], 0.18419, 1e-5);  // L* 50 is 18.42% luminance
    // sRGB red of IEC 61966-2-1 in Lab D50 (Bradford), as colour references list it.
    const Lab red = labFromLinearSrgb({1, 0, 0});
    EXPECT_NEAR(red.L, 54.29, 0.02);
    EXPECT_NEAR(red.a, 80.80, 0.1);
    EXPECT_NEAR(red.b, 69.89, 0.1);
    // The set includes cyan, whose linear red is negative, so the round trip is exact only while
    // neither direction clamps.
    for (const Lab& lab : chartReference(ChartEdition::k2005)) {
        const Lab back = labFromLinearSrgb(linearSrgbFromLab(lab));
        EXPECT_NEAR(back.L, lab.L, 1e-9);
        EXPECT_NEAR(back.a, lab.a, 1e-9);
        EXPECT_NEAR(back.b, lab.b, 1e-9);
    }
    // 0.0031308 is where the sRGB curve changes from its straight part to its power part; the
    // values lie on both sides and on the join, so both branches of each function run.
    for (const double v : {0.0, 0.002, 0.0031308, 0.01, 0.2, 0.5, 1.0}) {
        EXPECT_NEAR(srgbDecode(srgbEncode(v)), v, 1e-12);
    }
    // 1.055 * 0.5^(1 / 2.4) - 0.055 = 0.735357. The round trip above would also pass for a wrong
    // curve with a matching inverse, so one absolute value is pinned.
    EXPECT_NEAR(srgbEncode(0.5), 0.735357, 1e-6);
}

TEST(ColourScience, ChartReferenceSetsArePinned) {
    const auto& old = chartReference(ChartEdition::k2005);
    const auto& current = chartReference(ChartEdition::k2014);
    // Indices count from 0 while patch numbers count from 1: old[2] is patch 3, old[19] patch 20
    // and current[23] patch 24.
    EXPECT_DOUBLE_EQ(old[2].b, -21.925);  // patch 3, where copies differ
    EXPECT_DOUBLE_EQ(old[19].L, 81.257);
    EXPECT_DOUBLE_EQ(current[19].b, 0.44);
    EXPECT_DOUBLE_EQ(current[23].L, 20.64);
    EXPECT_EQ(patchName(kWhiteBalancePatch), "neutral 8");
    EXPECT_EQ(patchName(kCyanPatch), "cyan");
    // Cyan lies outside sRGB: red below 0.
    EXPECT_LT(linearSrgbFromLab(old[kCyanPatch])[0], 0);
}

TEST(ChartGeometry, HomographyTakesTheCornersAndKeepsLinesStraight) {
    // Corners run clockwise as seen in the picture, from the top left, with y growing downwards.
    // The quad is deliberately no parallelogram, so an affine map could not take all four corners.
    const std::array<Point, 4> picture = {Point{30, 20}, Point{210, 35}, Point{200, 160},
                                          Point{40, 150}};
    const auto m = Homography::fromPoints(chartCornersInPlane(), picture);
    ASSERT_TRUE(m);
    for (int i = 0; i < 4; ++i) {
        const Point p = m->map(chartCornersInPlane()[i]);
        EXPECT_NEAR(p.x, picture[i].x, 1e-9);
        EXPECT_NEAR(p.y, picture[i].y, 1e-9);
    }
    // The plane's centre maps to where the picture's diagonals cross.
    const Point extent = chartCornersInPlane()[2];
    // A projective map keeps straight lines but not midpoints. Here the diagonals cross near
    // (121.2, 95.1), while the mean of the four corners is (120, 91.25), so averaging the corners
    // would fail the checks below.
    const Point centre = m->map({extent.x / 2, extent.y / 2});
    // Twice the signed area of the triangle o, a, b: zero exactly when the three points lie on one
    // line. As an area it is larger than a distance, hence the looser tolerance of 1e-6.
    const auto cross = [](Point o, Point a, Point b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    EXPECT_NEAR(cross(picture[0], picture[2], centre), 0, 1e-6);
    EXPECT_NEAR(cross(picture[1], picture[3], centre), 0, 1e-6);
    // Every window lies inside its patch.
    for (int i = 0; i < kChartPatches; ++i) {
        // The window is the part of a patch that gets sampled; staying inside the outline keeps
        // its pixels clear of the frame between patches. The check runs under perspective, where
        // the margins differ from patch to patch.
        const Quad outline = patchOutline(*m, i);
        for (const Point& p : patchWindow(*m, i)) {
            EXPECT_TRUE(inside(outline, p)) << i;
        }
    }
    // The first three picture points lie on y = x. Three points on a line leave the map
    // undetermined, so the result is empty.
    EXPECT_FALSE(Homography::fromPoints(chartCornersInPlane(),
                                        {Point{0, 0}, Point{10, 10}, Point{20, 20}, Point{0, 20}}));
}

// The model alone: samples made by an exact camera are corrected back exactly.
TEST(CalibrateFit, ExactCameraSamplesGiveItsInverse) {
    // The same exposure goes into the samples and into the ideal matrix. With two different values
    // the fit would be off by their ratio in every coefficient.
    const synth::SynthCamera camera = synth::typicalCamera();
    const double exposure = synth::exposureFor(camera, ChartEdition::k2005);
    FitProblem problem;
    problem.reference = chartReference(ChartEdition::k2005);
    problem.samples = synth::patchSignals(camera, ChartEdition::k2005, exposure);
    const Matrix3 ideal = synth::idealCorrection(camera, exposure);
    // Some matrix reproduces every reference exactly, so both solvers have the same optimum,
    // whatever error each one minimises, and are held to the same answer.
    for (const Matrix3& m : {leastSquaresMatrix(problem), fitMatrix(problem)}) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(m[r][c], ideal[r][c], 1e-6) << r << "," << c;
            }
        }
    }
    // The white-balance patch is held on its reference.
    const auto e = modelDeltaE(problem, fitMatrix(problem));
    EXPECT_LT(e[kWhiteBalancePatch], 1e-6);
}

// Rounding for a slot: what the library composes from the stored values stays as near the
// fitted matrix as the plain rounding, and a custom matrix 16 is the plain rounding.
TEST(CalibrateFit, SlotValuesComposeNearestTheFittedMatrix) {
    // Rows are outputs and columns are inputs, in the order red, green, blue. The values have more
    // decimals than 1/4096 can hold, so rounding has work to do.
    const Matrix3 fitted = {{{1.71234, -0.50001, -0.21219},
                             {-0.30047, 1.4499, -0.14943},
                             {0.01002, -0.61337, 1.60335}}};
    // A fixed matrix holds twelve values in 4096ths, in three rows of four: blue, green, red
    // outputs, each from blue, green, red, then a fourth entry of 0. Red from red is therefore
    // index 10: 1.71234 * 4096 = 7013.7, stored as 7014.
    const FixedMatrix rounded = roundToFixed(fitted);
    EXPECT_EQ(rounded[10], std::lround(1.71234 * 4096));  // red from red
    EXPECT_EQ(rounded[0], std::lround(1.60335 * 4096));   // blue from blue
    EXPECT_EQ(rounded[3], 0);
    // The largest error of a single coefficient, in steps of 1/4096, between a composed matrix and
    // the unrounded fit.
    const auto distance = [&](const FixedMatrix& composed) {
        double d = 0;
        const Matrix3 m = matrixOfFixed(composed);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                d = std::max(d, std::abs(m[r][c] - fitted[r][c]) * 4096);
            }
        }
        return d;
    };
    for (int slot = 1; slot <= 13; ++slot) {
        // composeSlot gives the matrix applied for stored values, which can depend on the slot, so
        // slotValues is asked for each slot separately.
        const FixedMatrix values = slotValues(fitted, slot);
        // Plain rounding is the baseline: choosing other stored values is allowed only if the
        // composed result gets no further from the fit.
        EXPECT_LE(distance(composeSlot(values, slot)), distance(composeSlot(rounded, slot)));
        // One step at most from the rounding.
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_LE(std::abs(values[k] - rounded[k]), 1);
        }
        // An absolute limit as well, since the comparison above would still pass if both
        // candidates were far off.
        EXPECT_LE(distance(composeSlot(values, slot)), 1.0);
    }
    const std::optional<std::array<int, 2>> none = outOfFixedRange(fitted);
    EXPECT_FALSE(none);
    Matrix3 big = fitted;
    // Stored coefficients are signed 16-bit values in 4096ths. 8.2 * 4096 = 33587 exceeds 32767
    // and is reported by row and column, while -8.0 * 4096 = -32768 is the lowest value that still
    // fits.
    big[2][0] = 8.2;
    EXPECT_EQ(outOfFixedRange(big), (std::array<int, 2>{2, 0}));
    big[2][0] = -8.0;
    EXPECT_FALSE(outOfFixedRange(big));
}

// Picture corners of the chart in a 480 x 360 frame: upright, smaller and moved, and under
// a perspective that shrinks its right side.
const std::array<Point, 4> kUpright = {Point{24, 20}, Point{456, 20}, Point{456, 308},
                                       Point{24, 308}};
const std::array<Point, 4> kSmall = {Point{140, 120}, Point{428, 120}, Point{428, 312},
                                     Point{140, 312}};
// The left side is 332 pixels tall and the right side 244, so patches on the right cover fewer
// pixels.
const std::array<Point, 4> kWarped = {Point{16, 12}, Point{452, 56}, Point{444, 300},
                                      Point{28, 344}};

// Turns a mosaic code into the two flags that place its colours. The code must be one that
// findMosaicCode knows, as its result is used directly.
RawFrameFormat frameFormat(const char* code, int pixelFormat) {
    const MosaicCode* m = findMosaicCode(code);
    RawFrameFormat f{};
    f.width = 480;
    f.height = 360;
    f.firstRowBlue = m->firstRowBlue;
    f.firstPixelGreen = m->firstPixelGreen;
    f.pixelFormat = pixelFormat;
    return f;
}

// One camera, frame and setting, with the limits its fit has to meet. The cases further down fill
// the fields by position, so a change of order here must be made there too.
struct FitCase {
    const char* name;
    const char* code;
    int pixelFormat;
    std::array<Point, 4> corners;
    Vec3 light;
    // Share of each patch's light vector by which it is displaced; 0 is a camera that one matrix
    // can undo exactly.
    double patchError;
    bool noise;
    int method;
    // In hundredths, so 220 is a gamma of 2.2; empty leaves the samples linear.
    std::optional<std::int32_t> gamma;
    double meanBound;         // mean Delta E 2000 of the measured output, cyan apart
    double coefficientSteps;  // distance from the camera's inverse in 4096ths; 0: not checked
};

// Averages the other 23 patches. Cyan has a floor set by the output's gamut, not by the fit, and
// would hide small errors in the rest.
double meanWithoutCyan(const std::array<double, kChartPatches>& e) {
    double sum = 0;
    for (int i = 0; i < kChartPatches; ++i) {
        sum += i == kCyanPatch ? 0 : e[i];
    }
    return sum / (kChartPatches - 1);
}

// Cases print as their names in test listings.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrateFrames : public testing::TestWithParam<FitCase> {};

// Synthesises a frame from a known camera, calibrates from it and judges the result against the
// case's bounds. Linear cases can also be compared with the camera's true inverse; gamma cases
// have no such matrix and are compared with simpler ways of fitting instead.
TEST_P(CalibrateFrames, MeetTheirTargets) {
    const FitCase& t = GetParam();
    synth::SynthCamera camera = synth::typicalCamera();
    camera.light = t.light;
    camera.patchError = t.patchError;
    camera.noise = t.noise;
    // Twelve significant bits whatever the sample format, so the 16-bit cases carry converter
    // steps of 16 and not a full 16-bit resolution.
    camera.converterBits = 12;
    const RawFrameFormat format = frameFormat(t.code, t.pixelFormat);
    // The seed, 3, is fixed, so the noise and with it the measured means repeat from run to run.
    const auto bytes = synth::synthesiseChart(format, t.corners, camera, ChartEdition::k2005, 3);
    SettingsOptions settings;
    settings.method = t.method;
    settings.gamma = t.gamma;
    const Calibration c =
        calibrateFrame(bytes, format, settings, t.corners, chartReference(ChartEdition::k2005), 2);
    // Taken from the output measured after correction, so demosaicing, rounding and output steps
    // count here, unlike in the model comparisons further down.
    const double mean = meanWithoutCyan(c.after);
    EXPECT_LE(mean, t.meanBound);
    if (!t.gamma) {
        // Cyan is out of gamut: its best with the output clamped is near 2.8.
        EXPECT_LT(c.after[kCyanPatch], 3.5);
    }
    if (t.coefficientSteps > 0) {
        // exposureFor leaves out the camera's overExposure, so this is the inverse of the frame's
        // camera only while that factor is 1.
        const Matrix3 ideal =
            synth::idealCorrection(camera, synth::exposureFor(camera, ChartEdition::k2005));
        // Compared in 4096ths: a limit of 30 steps is 30 / 4096, or about 0.007, in each
        // coefficient.
        const Matrix3 got = matrixOfFixed(c.customMatrix);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(got[r][col] * 4096, ideal[r][col] * 4096, t.coefficientSteps)
                    << r << "," << col;
            }
        }
    }
    if (t.gamma) {
        // Through a tone curve the fit must beat least squares on the output values clearly.
        constexpr double kGainOverLeastSquares = 0.2;
        // Rebuilds the fit's problem from the patch means measured in this frame, so that other
        // matrices can be judged on the same data by modelDeltaE.
        FitProblem problem;
        problem.reference = chartReference(ChartEdition::k2005);
        problem.encoding = c.encoding;
        for (int i = 0; i < kChartPatches; ++i) {
            problem.samples[i] = c.patches[i].mean;
        }
        EXPECT_LE(mean,
                  meanWithoutCyan(modelDeltaE(problem, c.leastSquares)) - kGainOverLeastSquares);
        // Plain least squares on the output values of all 24 patches, nothing held: the fit
        // must beat it by half a unit over the whole chart.
        Matrix3 normal{}, cross{};
        // Sums for the normal equations: normal is the sum of x times x transposed, and cross the
        // sum of x times y transposed, with x the sample and y the wanted output of a patch.
        for (int i = 0; i < kChartPatches; ++i) {
            const Vec3& x = problem.samples[i];
            // The target is in the output's own encoding, so the squares being minimised are those
            // of output values and not of colour differences.
            const Vec3 y = outputOfLab(problem.reference[i], problem.encoding);
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) {
                    normal[j][k] += x[j] * x[k];
                    cross[j][k] += x[j] * y[k];
                }
            }
        }
        Matrix3 inverse{};
        // Fails if the patches' samples do not span all three channels, since the equations then
        // have no single solution.
        ASSERT_TRUE(invert(normal, inverse));
        const Matrix3 solved = multiply(inverse, cross);  // column r: the row of output r
        Matrix3 plain{};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                // Matrix3 keeps one output per row, so the solution is transposed before it can be
                // used as a correction.
                plain[r][k] = solved[k][r];
            }
        }
        // Unlike meanWithoutCyan, this counts all 24 patches, because the plain solution was
        // fitted to cyan as well.
        const auto meanOf = [](const std::array<double, kChartPatches>& e) {
            double sum = 0;
            for (const double v : e) {
                sum += v;
            }
            return sum / kChartPatches;
        };
        EXPECT_LE(meanOf(c.after), meanOf(modelDeltaE(problem, plain)) - 0.5);
        // A matrix fitted for linear data (the samples with the gamma undone), as fitting tools
        // for linear pipelines make it, then run where the pipeline runs it.
        FitProblem linear = problem;
        linear.encoding = OutputEncoding::kLinear;
        for (Vec3& sample : linear.samples) {
            for (double& v : sample) {
                // Raising to the gamma undoes the curve: a sample of 0.5 stands for a linear
                // signal of 0.5^2.2 = 0.218.
                v = std::pow(v, *t.gamma / 100.0);
            }
        }
        // The matrix is solved on the linear copy but judged on problem, whose samples still carry
        // the gamma. It has to come out more than 2 units worse, which shows that the fit must
        // know the encoding it works in.
        EXPECT_GT(meanWithoutCyan(modelDeltaE(problem, leastSquaresMatrix(linear))), mean + 2.0);
    }
    // The custom matrix and the slot's composition apply nearly the same matrix.
    const Matrix3 slot = matrixOfFixed(composeSlot(c.slotValues, 2));
    const Matrix3 custom = matrixOfFixed(c.customMatrix);
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_LE(std::abs(slot[r][col] - custom[r][col]) * 4096, 1.0);
        }
    }
    // Properties end up in the test report, where the margin to each bound can be read even when
    // the case passes.
    RecordProperty("mean", std::to_string(mean));
    RecordProperty("cyan", std::to_string(c.after[kCyanPatch]));
}

constexpr Vec3 kDay = {1, 1, 1};
// Red, green and blue strength of the light. The matrix has to do the white balance too: compared
// with kDay, blue needs a gain 1 / 0.38 = 2.63 times as large.
constexpr Vec3 kTungsten = {1.0, 0.62, 0.38};

// All four mosaic orders occur among the exact cases. The bound on the mean grows with what a
// matrix cannot undo: 0.1 for an exact camera, 0.2 with noise, 0.75 with patch errors, 1.0 for
// 8-bit output and 2.2 through a gamma. The last argument turns each name into part of the test's
// name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Synthesised, CalibrateFrames,
    testing::Values(
        // Exact camera, 16-bit, no noise: the camera's inverse within 30 steps.
        FitCase{"exact_grbg_16le",
                "GRBG",
                kPixel16LittleEndian,
                kUpright,
                kDay,
                0,
                false,
                2,
                {},
                0.1,
                30},
        FitCase{"exact_rggb_16be_tungsten",
                "RGGB",
                kPixel16BigEndian,
                kSmall,
                kTungsten,
                0,
                false,
                1,
                {},
                0.1,
                30},
        FitCase{"exact_bggr_16le_warped",
                "BGGR",
                kPixel16LittleEndian,
                kWarped,
                kDay,
                0,
                false,
                3,
                {},
                0.1,
                30},
        FitCase{"exact_gbrg_16le_tungsten_warped",
                "GBRG",
                kPixel16LittleEndian,
                kWarped,
                kTungsten,
                0,
                false,
                8,
                {},
                0.1,
                30},
        // With noise.
        FitCase{
            "noise_grbg_16le", "GRBG", kPixel16LittleEndian, kWarped, kDay, 0, true, 2, {}, 0.2, 0},
        FitCase{"noise_bggr_16be_tungsten",
                "BGGR",
                kPixel16BigEndian,
                kUpright,
                kTungsten,
                0,
                true,
                2,
                {},
                0.2,
                0},
        // A camera no 3 x 3 matrix undoes: each patch's light off by 1% of its length.
        FitCase{"error_rggb_16le",
                "RGGB",
                kPixel16LittleEndian,
                kUpright,
                kDay,
                0.01,
                true,
                2,
                {},
                0.75,
                0},
        FitCase{"error_gbrg_16be_tungsten",
                "GBRG",
                kPixel16BigEndian,
                kWarped,
                kTungsten,
                0.01,
                true,
                2,
                {},
                0.75,
                0},
        // Through a gamma of 2.2 on the raw samples.
        FitCase{"gamma_grbg_16le", "GRBG", kPixel16LittleEndian, kUpright, kDay, 0, true, 2, 220,
                2.2, 0},
        FitCase{"gamma_bggr_16le_tungsten", "BGGR", kPixel16LittleEndian, kWarped, kTungsten, 0,
                true, 2, 220, 2.2, 0},
        // 8-bit and packed input give 24-bit output; its steps limit the dark patches.
        FitCase{"exact_grbg_8", "GRBG", kPixel8, kUpright, kDay, 0, false, 2, {}, 1.0, 0},
        FitCase{"exact_rggb_12p", "RGGB", kPixel12Packed, kWarped, kDay, 0, false, 2, {}, 1.0, 0},
        FitCase{"gamma_gbrg_8", "GBRG", kPixel8, kSmall, kDay, 0, true, 2, 220, 2.2, 0}),
    [](const testing::TestParamInfo<FitCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vobx::tools

namespace vobx::tools {
namespace {

// The slot's forms read back by the decoders the filter and the camera link use.
TEST(CalibrateOutputs, FormsDecodeToTheSlot) {
    // Every value differs in size or sign, so a swapped pair or a lost sign cannot go unnoticed.
    // The fourth entry of each row stays 0, as the stored forms have no place for it.
    const FixedMatrix slot = {5100, -820, -301, 0, -450, 6001, -1200, 0, 80, -2222, 7345, 0};
    const std::array<std::int16_t, 9> stored = {5100,  -820, -301,  -450, 6001,
                                                -1200, 80,   -2222, 7345};
    EXPECT_EQ(storedCoefficients(slot), stored);

    // 9 and 10 lie on either side of the change from a digit to a letter in the value's name; 1
    // and 13 are the ends of the slot range.
    for (const int slotIndex : {1, 9, 10, 13}) {
        SCOPED_TRACE(slotIndex);
        // Registry: the value's name picks the slot, its data the nine values.
        CorrectionMatrixTable fromRegistry;
        settings::ModelMatricesLoad load(fromRegistry);
        const std::string file = registryFile(slot, slotIndex, 0x1a2b);
        // The name is one hexadecimal digit: slot 10 is \"A\" and slot 13 is \"D\".
        const std::string name(1, "0123456789ABCDEF"[slotIndex]);
        // Each coefficient is two bytes, low byte first: 5100 is 0x13EC and gives ec,13; -820 is
        // 0xFCCC in two's complement and gives cc,fc. Lines end in CR LF, and the model number is
        // written as four upper-case hexadecimal digits.
        EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Software\\Korvanta Corporation\\Tarvo\\"
                            "Matrices\\1A2B]\r\n\"" +
                            name +
                            "\"=hex:ec,13,cc,fc,d3,fe,3e,fe,71,17,50,fb,50,00,52,f7,b1,"
                            "1c\r\n"),
                  std::string::npos)
            << file;
        EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
        // The loader gets the value's bytes and not the file's text, so the text is covered by the
        // search above and the meaning of the bytes by the slot read back here.
        EXPECT_TRUE(load.take(name, matricesValueData(slot)));
        ASSERT_TRUE(fromRegistry.slot(slotIndex));
        EXPECT_EQ(*fromRegistry.slot(slotIndex), slot);

        // Camera: one matrix-list record.
        const std::vector<std::uint8_t> record = matrixListRecord(slot, slotIndex);
        ASSERT_EQ(record.size(), settings::kMatrixRecordBytes);
        const auto fromCamera = settings::decodeMatrixList(record);
        ASSERT_TRUE(fromCamera && fromCamera->slot(slotIndex));
        EXPECT_EQ(*fromCamera->slot(slotIndex), slot);
    }
    // Eleven characters are the first four bytes: 03 00 for the slot, then 5100 as ec 13.
    EXPECT_EQ(hexBytes(matrixListRecord(slot, 3)).substr(0, 11), "03 00 ec 13");
}

TEST(CalibrateOutputs, ElementPropertyPlacesTheSlotInRgbOrder) {
    // The property lists red first, the reverse of the slot. Index 10, 6144 / 4096 = 1.5, comes
    // first; index 8, -1024 / 4096 = -0.25, is red from blue and comes third; index 0, 4096, is
    // blue from blue and ends the list as 1.
    const FixedMatrix slot = {4096, 0, 0, 0, 0, 2048, 0, 0, -1024, 0, 6144, 0};
    EXPECT_EQ(elementProperty(slot, 1), "correction-matrices=\"<<1.5,0,-0.25,0,0.5,0,0,0,1>>\"");
    // Position gives the slot, so slots 1 and 2 must appear as empty entries ahead of the matrix
    // for slot 3.
    EXPECT_EQ(elementProperty(slot, 3),
              "correction-matrices=\"<<>,<>,<1.5,0,-0.25,0,0.5,0,0,0,1>>\"");
}

TEST(CalibrateOutputs, ReferenceFilesAndCorners) {
    // A space after a comma and an exponent are both accepted: 8e1 is 80, the y of the last
    // corner.
    const auto corners = parseCorners("--corners", "1,2,3.5,4, 5,6,7,8e1");
    EXPECT_DOUBLE_EQ(corners[1].x, 3.5);
    EXPECT_DOUBLE_EQ(corners[3].y, 80);
    EXPECT_THROW(parseCorners("--corners", "1,2,3"), UsageError);
    EXPECT_THROW(parseCorners("--corners", "1,2,3,4,5,6,7,x"), UsageError);
    // inf reads as a floating-point number, so it takes a separate check for finite values to
    // refuse it.
    EXPECT_THROW(parseCorners("--corners", "1,2,3,4,5,6,7,inf"), UsageError);
    // The process id keeps test processes running side by side from sharing the file.
    const fs::path path = fs::path(testing::TempDir()) / ("vobx_ref_" + std::to_string(getpid()));
    {
        // The block closes the stream, which flushes it, before loadReference opens the file.
        std::ofstream f(path);
        f << "# my chart\n";
        for (int i = 0; i < kChartPatches; ++i) {
            // Mixes a space and a tab as separators. For the last patch, i = 23, the line is 33,
            // -23 and 11.5.
            f << 10 + i << " " << -i << "\t" << 0.5 * i << "\n";
        }
    }
    const auto lab = loadReference(path.string());
    EXPECT_DOUBLE_EQ(lab[23].L, 33);
    EXPECT_DOUBLE_EQ(lab[23].b, 11.5);
    {
        std::ofstream f(path, std::ios::app);
        // A 25th patch after a complete set must be refused, not ignored.
        f << "1 2 3\n";
    }
    EXPECT_THROW(loadReference(path.string()), UsageError);
    fs::remove(path);
    // An edition's name selects the built-in set in place of a file.
    EXPECT_DOUBLE_EQ(loadReference("2014")[0].L, 37.54);

    // Malformed files, each refused with the line at fault.
    std::string good;
    for (int i = 0; i < kChartPatches; ++i) {
        // Each line is eight characters with its newline, so good.substr(8) below is the text
        // without its first patch.
        good += "50 1 -1\n";
    }
    const std::pair<std::string, const char*> bad[] = {
        {"50 1,5 -1\n" + good.substr(8), "line 1: '1,5' is not one number"},
        {"50 1\n" + good.substr(8), "line 1: 2 values, 3 needed"},
        {good.substr(8) + "# last\n50 nan 0\n", "line 25: 'nan' is not a finite number"},
        {good + "1 2 3\n", "line 25: more than 24 patches"},
        {good.substr(8), "holds 23 patches, 24 needed"},
    };
    // The unbroken text has to parse, or the refusals below would prove nothing about the changes
    // made to it.
    EXPECT_EQ(parseReference(good, "f")[23].b, -1);
    for (const auto& [text, message] : bad) {
        // The message is needed as well as the type, hence no EXPECT_THROW. Text that is accepted
        // reaches ADD_FAILURE.
        try {
            parseReference(text, "f");
            ADD_FAILURE() << message;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// The program's refusals: the status, a message naming the patch or the option, no file.
class CalibrateCli : public testing::Test {
  protected:
    // Each test gets a directory of its own, named by process and test so that parallel runs stay
    // apart. It is emptied first in case an earlier process with the same id left one behind.
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("vobx_calibrate_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string writeChart(const synth::SynthCamera& camera, int pixelFormat,
                           const std::array<Point, 4>& corners) {
        RawFrameFormat f = frameFormat("GRBG", pixelFormat);
        const auto bytes = synth::synthesiseChart(f, corners, camera, ChartEdition::k2005, 5);
        const std::string path = (dir_ / "chart.raw").string();
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the program is run on it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs the program in this process and returns its exit status. argv points into args, which
    // lives until the call returns, and both streams are cleared first so that a check sees the
    // text of the latest run alone.
    int run(std::vector<std::string> args) {
        std::vector<const char*> argv = {"vobx"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        out_.str("");
        err_.str("");
        return runCli(static_cast<int>(argv.size()), argv.data(), out_, err_);
    }

    // Joins the points in the form --corners takes: kUpright becomes 24,20,456,20,456,308,24,308.
    static std::string cornersText(const std::array<Point, 4>& c) {
        std::ostringstream s;
        for (int i = 0; i < 4; ++i) {
            s << (i ? "," : "") << c[i].x << "," << c[i].y;
        }
        return s.str();
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(CalibrateCli, WritesEveryOutputOfAFit) {
    const std::string raw = writeChart(synth::typicalCamera(), kPixel16LittleEndian, kUpright);
    const std::string json = (dir_ / "fit.json").string();
    const std::string reg = (dir_ / "fit.reg").string();
    const std::string report = (dir_ / "report.png").string();
    const std::string through = (dir_ / "through.png").string();
    // Asks for all outputs in one run, so that one of them failing or spoiling another shows up.
    ASSERT_EQ(run({"calibrate",      raw,    "--width",  "480",  "--height",  "360",
                   "--pixel-format", "16le", "--method", "2",    "--corners", cornersText(kUpright),
                   "--slot",         "4",    "--model",  "300",  "--json",    json,
                   "--reg",          reg,    "--report", report, "-o",        through}),
              kExitConverted)
        << err_.str();
    EXPECT_NE(out_.str().find("slot 4 (registry and camera order): "), std::string::npos);
    // Slot 4 has three empty entries ahead of its matrix.
    EXPECT_NE(out_.str().find("element: correction-matrices=\"<<>,<>,<>,<"), std::string::npos);
    std::ifstream j(json);
    const std::string text((std::istreambuf_iterator<char>(j)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"custom_matrix\": ["), std::string::npos);
    // Matching the start of the number sets a limit: \"0.\" means a mean below 1, and \"0.0\" on
    // the next line a mean below 0.1 without cyan.
    EXPECT_NE(text.find("\"delta_e_2000\": {\"mean\": 0."), std::string::npos) << text;
    EXPECT_NE(text.find("\"mean_without_cyan\": 0.0"), std::string::npos) << text;
    EXPECT_NE(out_.str().find("after without cyan: 0.0"), std::string::npos) << out_.str();
    std::ifstream r(reg);
    const std::string regText((std::istreambuf_iterator<char>(r)),
                              std::istreambuf_iterator<char>());
    // The model is given in decimal and the key is in hexadecimal: 300 = 0x012C.
    EXPECT_NE(regText.find("Tarvo\\Matrices\\012C]\r\n\"4\"=hex:"), std::string::npos);
    std::ifstream png(report, std::ios::binary);
    // A PNG file starts with a byte outside ASCII followed by the letters PNG, so the comparison
    // begins at index 1. The array is zeroed, so a missing or short file fails the comparison.
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_TRUE(fs::exists(through));
}

// A black level in the frame is no refusal, but the matrix cannot remove it: a warning.
TEST_F(CalibrateCli, WarnsAboutABlackPedestal) {
    // The run without a pedestal checks that the warning stays away, the one at 5% of full scale
    // that it appears; both must still convert.
    for (const double pedestal : {0.0, 0.05}) {
        SCOPED_TRACE(pedestal);
        synth::SynthCamera camera = synth::typicalCamera();
        camera.pedestal = pedestal;
        const std::string raw = writeChart(camera, kPixel16LittleEndian, kUpright);
        ASSERT_EQ(run({"calibrate", raw, "--width", "480", "--height", "360", "--pixel-format",
                       "16le", "--corners", cornersText(kUpright)}),
                  kExitConverted)
            << err_.str();
        EXPECT_EQ(err_.str().find("above black; the matrix has no offset") != std::string::npos,
                  pedestal > 0)
            << err_.str();
    }
}

TEST_F(CalibrateCli, RefusalsNameTheCauseAndWriteNothing) {
    synth::SynthCamera bright = synth::typicalCamera();
    bright.overExposure = 1.5;  // white at 120% of full scale
    synth::SynthCamera dark = synth::typicalCamera();
    // White's largest channel sits at 0.8 * 0.04 = 3.2% of full scale.
    dark.overExposure = 0.04;
    // The right edge moves to x = 496, beyond the 480 pixel width. Patch 6, the last of the top
    // row, is the first to fall outside.
    const std::array<Point, 4> shifted = {Point{24 + 40, 20}, Point{456 + 40, 20},
                                          Point{456 + 40, 308}, Point{24 + 40, 308}};
    // These corners stay within the picture but miss the drawn chart by up to 36 pixels, so the
    // windows they give cross patch borders.
    const std::array<Point, 4> offset = {Point{60, 50}, Point{470, 50}, Point{470, 340},
                                         Point{60, 340}};
    struct Case {
        const char* name;
        const synth::SynthCamera camera;
        std::vector<std::string> extra;
        std::string corners;
        const char* message;
    };
    // The causes range from options that can be judged on their own to faults that show only in
    // the samples. The last one depends on the input: 16-bit samples give 48-bit output, which BMP
    // does not take.
    const Case cases[] = {
        {"mono",
         synth::typicalCamera(),
         {"--code", "MONO"},
         cornersText(kUpright),
         "monochrome frame has no colours"},
        {"method0",
         synth::typicalCamera(),
         {"--method", "0"},
         cornersText(kUpright),
         "--method 0 shows the mosaic as grey"},
        {"hue",
         synth::typicalCamera(),
         {"--hue", "10"},
         cornersText(kUpright),
         "--hue: the matrix is fitted for the colour adjustments at rest"},
        {"clipped", bright, {}, cornersText(kUpright), "patch 19 (white 9.5) is clipped"},
        {"dark", dark, {}, cornersText(kUpright), "expose the chart brighter"},
        {"outside",
         synth::typicalCamera(),
         {},
         cornersText(shifted),
         "--corners put patch 6 (bluish green) outside the 480 x 360 picture"},
        {"straddles",
         synth::typicalCamera(),
         {},
         cornersText(offset),
         "straddles patches; check --corners"},
        {"line", synth::typicalCamera(), {}, "0,0,10,10,20,20,0,20", "lie on one line"},
        {"reg_without_model",
         synth::typicalCamera(),
         {"--reg", (dir_ / "x.reg").string()},
         cornersText(kUpright),
         "--reg needs --model"},
        {"bmp_48",
         synth::typicalCamera(),
         {"-o", (dir_ / "x.bmp").string()},
         cornersText(kUpright),
         "cannot hold 48-bit output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so files of an earlier case are removed; otherwise the
        // checks below could blame the wrong one.
        for (const char* file : {"out.json", "out.png", "x.reg", "x.bmp"}) {
            fs::remove(dir_ / file);
        }
        // The chart is drawn at kUpright for each case; only the corners given on the command line
        // differ.
        const std::string raw = writeChart(c.camera, kPixel16LittleEndian, kUpright);
        const std::string json = (dir_ / "out.json").string();
        std::vector<std::string> args = {"calibrate",      raw,
                                         "--width",        "480",
                                         "--height",       "360",
                                         "--pixel-format", "16le",
                                         "--corners",      c.corners,
                                         "--json",         json,
                                         "--report",       (dir_ / "out.png").string()};
        // JSON and report are requested in every case, so a refusal that comes after either has
        // been written is caught.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(args), kExitUsage);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_EQ(err_.str().rfind("vobx calibrate: ", 0), 0u) << err_.str();
        EXPECT_FALSE(fs::exists(json));
        EXPECT_FALSE(fs::exists(dir_ / "out.png"));
        EXPECT_FALSE(fs::exists(dir_ / "x.reg"));
        EXPECT_FALSE(fs::exists(dir_ / "x.bmp"));
        // Standard output must stay empty too: a refused run may not print a matrix that could be
        // taken for a result.
        EXPECT_TRUE(out_.str().empty());
    }
}

}  // namespace
}  // namespace vobx::tools
