// The trackbar scales of the colour and tone pages: positions shown for filter values, values
// sent for positions, and the filter's integers, including values no trackbar can show.

#include "pages/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vobx::pages {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Converting NaN or a value outside the int range with a plain cast is undefined in C++. The table
// expects 0 for NaN and the nearest limit for the rest: 3e9 lies above 2147483647 and gives kMax.
// The last two rows lie just inside the limits and must be truncated, not clamped.
TEST(PageScales, TruncationTowardZeroIsDefinedForEveryDouble) {
    const struct {
        double x;
        int32_t expected;
    } cases[] = {
        {1.99, 1},
        {-1.99, -1},
        {-45.7, -45},
        {0.0, 0},
        {-0.0, 0},
        {kNaN, 0},
        {kInf, kMax},
        {-kInf, kMin},
        {3e9, kMax},
        {-3e9, kMin},
        {2147483646.5, 2147483646},
        {-2147483647.5, -2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncateToInt(c.x), c.expected) << c.x;
}

TEST(PageScales, ColourPositionsAndValues) {
    const struct {
        const char* what;
        int32_t (*position)(double);
        double value;
        int32_t expected;
    } shown[] = {
        {"saturation of 1.2 and 0.8", percentPosition, (1.2 + 0.8) / 2, 100},
        {"saturation beyond the range", percentPosition, 3.0, 300},
        {"gain 0", percentPosition, 0.0, 0},
        {"hue -45.7", huePosition, -45.7, 135},
        {"hue 45.7", huePosition, 45.7, 225},
        {"white balance -0.305", whiteBalancePosition, -0.305, 70},
        {"white balance 0.5", whiteBalancePosition, 0.5, 150},
        {"huge hue", huePosition, 1e300, kMax},
        {"huge negative white balance", whiteBalancePosition, -1e300, kMin + 100},
        {"NaN gain", percentPosition, kNaN, 0},
    };
    for (const auto& c : shown)
        EXPECT_EQ(c.position(c.value), c.expected) << c.what;

    // The way back: 150 / 100 is 1.5, 200 - 180 is 20, and (200 - 100) / 100 is 1.
    // EXPECT_DOUBLE_EQ leaves room for the rounding of the factor 0.01.
    EXPECT_DOUBLE_EQ(percentValue(150), 1.5);
    EXPECT_EQ(percentValue(0), 0.0);
    EXPECT_EQ(hueValue(200), 20.0);
    EXPECT_EQ(hueValue(0), -180.0);
    EXPECT_EQ(whiteBalanceValue(100), 0.0);
    EXPECT_DOUBLE_EQ(whiteBalanceValue(0), -1.0);
    EXPECT_DOUBLE_EQ(whiteBalanceValue(200), 1.0);
    // A value sent for a position shows that position again, or one next to it where p x 0.01
    // times 100 falls just short of p (29 gives 0.29, shown at 28): the page then sends the same
    // value once more for a repeated notification, which the filter takes as it is.
    for (int32_t p = 0; p <= kColourRangeMax; ++p) {
        EXPECT_NEAR(percentPosition(percentValue(p)), p, 1) << p;
        EXPECT_NEAR(whiteBalancePosition(whiteBalanceValue(p)), p, 1) << p;
    }
    EXPECT_EQ(percentPosition(percentValue(29)), 28);
    EXPECT_EQ(percentPosition(percentValue(150)), 150);
    // The hue moves in whole degrees, p - 180 and back, which doubles hold exactly, so no
    // tolerance is needed.
    for (int32_t p = 0; p <= kHueRangeMax; ++p)
        EXPECT_EQ(huePosition(hueValue(p)), p) << p;
}

// The filter's factors are hundredths, and its brightness of -10000 to 10000 stands for -256 to
// 256 levels. Both directions truncate toward zero: -0.019 is -1.9 hundredths and becomes -1.
TEST(PageScales, ToneParametersBetweenFilterAndPage) {
    EXPECT_EQ(toneFactorFromFilter(100), 1.0);
    EXPECT_DOUBLE_EQ(toneFactorFromFilter(150), 1.5);
    EXPECT_EQ(toneFactorToFilter(1.0), 100);
    EXPECT_EQ(toneFactorToFilter(-0.019), -1);
    // A level is 39.0625 filter units, so 39 is still level 0, while -40 is -1.024 and gives -1.
    const struct {
        int32_t filter;
        int32_t levels;
    } brightness[] = {
        {5000, 128}, {10000, 256}, {-10000, -256},   {39, 0},
        {-40, -1},   {0, 0},       {kMax, 54975581}, {kMin, -54975581},
    };
    for (const auto& c : brightness)
        EXPECT_EQ(brightnessFromFilter(c.filter), c.levels) << c.filter;
    // One level is sent as 39, which reads back as level 0 by the table above, so the two
    // conversions are not exact inverses. The last row is the largest level that still fits:
    // 54975581 x 39.0625 is 2147483632.8.
    const struct {
        int32_t levels;
        int32_t filter;
    } back[] = {
        {128, 5000}, {256, 10000}, {-256, -10000}, {1, 39}, {-1, -39}, {54975581, 2147483632},
    };
    for (const auto& c : back)
        EXPECT_EQ(brightnessToFilter(c.levels), c.filter) << c.levels;
    // Levels whose product leaves the 32-bit range give the limit instead of wrapping around.
    EXPECT_EQ(brightnessToFilter(kMax), kMax);
    EXPECT_EQ(brightnessToFilter(kMin), kMin);
}

// Positions shown for page values; tolerance 1 where the logarithm lands on an exact power of
// ten, whose truncation the extended-precision evaluation may put one unit lower.
TEST(PageScales, TonePositionsShown) {
    // The gamma positions follow 100 + 100 x log10(gamma): 1.5 gives 117.6, shown at 117. Gamma
    // 0.05 would land at -30 and is held at 0, as are zero and negative values, which have no
    // logarithm. Contrast goes through its read-out first: 2.35 gives 1.35 x 6.667 = 9, and 100 x
    // log10(9 + 1) is 100. Brightness -3 is -1.17 percent, hence 99.
    const struct {
        const char* what;
        int32_t actual;
        int32_t expected;
        int32_t tolerance;
    } cases[] = {
        {"neutral gamma", gammaPosition(1.0), 100, 0},
        {"gamma 0.1", gammaPosition(0.1), 0, 1},
        {"gamma 10", gammaPosition(10.0), 200, 1},
        {"gamma 1.5", gammaPosition(1.5), 117, 0},
        {"gamma below 0.1", gammaPosition(0.05), 0, 0},
        {"gamma 0", gammaPosition(0.0), 0, 0},
        {"negative gamma", gammaPosition(-1.0), 0, 0},
        {"neutral contrast", contrastPosition(1.0), 0, 0},
        {"contrast below neutral", contrastPosition(0.5), 0, 0},
        {"contrast 2.35", contrastPosition(2.35), 100, 1},
        {"contrast 15.85", contrastPosition(15.85), 200, 1},
        {"brightness 0", brightnessReadout(0) + 100, 100, 0},
        {"brightness 128", brightnessReadout(128) + 100, 150, 0},
        {"brightness -256", brightnessReadout(-256) + 100, 0, 0},
        {"brightness -3", brightnessReadout(-3) + 100, 99, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;
    EXPECT_EQ(contrastReadout(1.0), 0.0);
    // Below neutral the formula would give a negative read-out; it is held at 0.
    EXPECT_EQ(contrastReadout(0.2), 0.0);
    // Computed in single precision: 0.15 x 6.666666666666667 is not 1.0 exactly there.
    EXPECT_EQ(contrastReadout(1.15), static_cast<double>(0.15f * 6.666666666666667f));
    // NaN fails ordinary comparisons, so it needs a defined result of its own.
    EXPECT_EQ(contrastPosition(kNaN), 0);
}

// Values a position gives, as the filter's integers; exact powers of ten within one hundredth.
TEST(PageScales, ToneValuesSent) {
    // These rows chain the steps a trackbar move takes. Gamma at 150 is 10^0.5 = 3.162, sent as
    // 316. Contrast at 50 has the read-out 10^0.5 - 1 = 2.162, which gives 1 + 2.162 x 0.15 =
    // 1.324, sent as 132. Brightness at 101 is 2.56 levels, cut to 2, and 2 x 39.0625 is sent as
    // 78.
    const struct {
        const char* what;
        int32_t actual;
        int32_t expected;
        int32_t tolerance;
    } cases[] = {
        {"gamma at 100", toneFactorToFilter(gammaFromPosition(100)), 100, 0},
        {"gamma at 0", toneFactorToFilter(gammaFromPosition(0)), 10, 1},
        {"gamma at 200", toneFactorToFilter(gammaFromPosition(200)), 1000, 1},
        {"gamma at 150", toneFactorToFilter(gammaFromPosition(150)), 316, 0},
        {"contrast at 0", toneFactorToFilter(contrastFromReadout(contrastReadoutFromPosition(0))),
         100, 0},
        {"contrast at 100",
         toneFactorToFilter(contrastFromReadout(contrastReadoutFromPosition(100))), 235, 1},
        {"contrast at 200",
         toneFactorToFilter(contrastFromReadout(contrastReadoutFromPosition(200))), 1585, 1},
        {"contrast at 50", toneFactorToFilter(contrastFromReadout(contrastReadoutFromPosition(50))),
         132, 0},
        {"brightness at 200", brightnessToFilter(brightnessFromPosition(200)), 10000, 0},
        {"brightness at 0", brightnessToFilter(brightnessFromPosition(0)), -10000, 0},
        {"brightness at 150", brightnessToFilter(brightnessFromPosition(150)), 5000, 0},
        {"brightness at 101", brightnessToFilter(brightnessFromPosition(101)), 78, 0},
        {"brightness at 99", brightnessToFilter(brightnessFromPosition(99)), -78, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;
    // The truncation works toward zero on both sides of the middle, so one step up and one step
    // down are symmetric.
    EXPECT_EQ(brightnessFromPosition(101), 2);
    EXPECT_EQ(brightnessFromPosition(99), -2);
    EXPECT_DOUBLE_EQ(contrastReadoutFromPosition(100), 9.0);
    EXPECT_EQ(contrastReadoutFromPosition(0), 0.0);
}

}  // namespace
}  // namespace vobx::pages
