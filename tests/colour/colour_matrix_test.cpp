// Composition of the colour matrix, white balance as a colour, one-push white balance
// and the read-outs, checked on fixed-point values where the composition ends in them.

#include <vobx/colour.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "colour/dense_matrix.h"

namespace vobx {
namespace {

// Three rows of four coefficients, stored row by row in fixed point with 4096 as 1.0. Row r,
// column c is at index 4 * r + c.
constexpr FixedMatrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// Everything but the index keeps its default. Most tests pass 14, which composes to the identity
// when nothing is adjusted.
ConversionSettings neutral(int index) {
    ConversionSettings s;
    s.correctionMatrix = index;
    return s;
}

// The settings are taken by value, so composing leaves the caller's copy unchanged and one object
// can be composed several times. EXPECT is used because ASSERT cannot return from a function with
// a result.
FixedMatrix composed(ConversionSettings s, const CorrectionMatrixTable& table = {}) {
    EXPECT_TRUE(ComposeColorMatrix(s, table));
    FixedMatrix m;
    std::copy_n(s.fixedMatrix, 12, m.begin());
    return m;
}

TEST(DenseMatrix, YiIsTheInverseOfYc) {
    const colour::DenseMatrix p = colour::Yi() * colour::Yc();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(p.at(i, j), i == j ? 1.0 : 0.0, 1e-15);
        }
    }
    // Any matching pair of inverses would pass the product check, so two entries are also pinned
    // by value.
    EXPECT_NEAR(colour::Yi().at(0, 2), 1.401687, 1e-6);
    EXPECT_NEAR(colour::Yi().at(2, 1), 1.772160, 1e-6);
}

TEST(DenseMatrix, SingularInverseFailsWithAZeroMatrix) {
    // The second row is twice the first, so the determinant is 0. The target starts as the
    // identity, which shows that a failed inversion really overwrites it with zeros.
    const colour::DenseMatrix singular =
        colour::DenseMatrix::fromValues({1, 2, 3, 2, 4, 6, 0, 1, 1});
    colour::DenseMatrix inverse = colour::DenseMatrix::identity(3);
    EXPECT_FALSE(singular.inverse3(inverse));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(inverse.at(i / 3, i % 3), 0.0);
    }
    // Three by four times three by four does not fit: 4 columns meet 3 rows.
    EXPECT_THROW(colour::DenseMatrix(3, 4) * colour::DenseMatrix(3, 4), std::invalid_argument);
}

struct Composition {
    const char* what;
    int index;
    double saturation;  // both U and V
    double gain;
    FixedMatrix expected;
};

TEST(ComposeColorMatrix, WorkedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row is the same, so all three outputs come out equal. The coefficients sum to 466 +
    // 2404 + 1224 = 4094, just short of 1.0 in fixed point.
    const FixedMatrix grey = {466, 2404, 1224, 0, 466, 2404, 1224, 0, 466, 2404, 1224, 0};
    // The upper limit is 7.999 * 4096 = 32763.9, stored as 32763; the lower one is -8 * 4096 =
    // -32768.
    const FixedMatrix high = {32763, 0, 0, 0, 0, 32763, 0, 0, 0, 0, 32763, 0};
    const FixedMatrix low = {-32768, 0, 0, 0, 0, -32768, 0, 0, 0, 0, -32768, 0};
    // An infinite Y reaches every coefficient; column 3 becomes inf x 0, a NaN.
    const FixedMatrix allHigh = {32763, 32763, 32763, 0,     32763, 32763,
                                 32763, 0,     32763, 32763, 32763, 0};
    // Gain acts on Y and saturation on U and V, so equal values scale the whole matrix. A
    // coefficient that becomes NaN is expected as 0, hence the all-zero matrix for the NaN gain.
    const Composition cases[] = {
        {"identity, neutral settings", 14, 1, 1, kIdentity},
        {"saturation 0: every row is the Y row", 14, 0, 1, grey},
        {"9 x identity clamps to 7.999", 14, 9, 9, high},
        {"-9 x identity clamps to -8", 14, -9, -9, low},
        {"infinite gain clamps", 14, 1, inf, allHigh},
        {"NaN gain contributes nothing", 14, 1, nan, FixedMatrix{}},
        {"empty slot without slot 1: the identity", 5, 1, 1, kIdentity},
        {"index outside the table: the identity", 17, 1, 1, kIdentity},
    };
    for (const Composition& c : cases) {
        ConversionSettings s = neutral(c.index);
        s.satU = s.satV = c.saturation;
        s.gain = c.gain;
        EXPECT_EQ(composed(s), c.expected) << c.what;
    }
}

TEST(ComposeColorMatrix, HueOf180FlipsUAndV) {
    ConversionSettings s = neutral(14);
    const FixedMatrix plain = composed(s);
    s.hue = 180;
    const FixedMatrix turned = composed(s);
    // -U, -V with Y kept: 2 * Y row - identity, in fixed point.
    ConversionSettings grey = neutral(14);
    grey.satU = grey.satV = 0;
    const FixedMatrix y = composed(grey);
    // The first coefficient, for example, should be near 2 * 466 - 4096 = -3164. The tolerance of
    // 3 covers the rounding of y, which is doubled, and that of the other two matrices.
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(turned[i], 2 * y[i] - plain[i], 3) << i;
    }
}

TEST(ComposeColorMatrix, TableSlotsAndTheirFallbacks) {
    CorrectionMatrixTable table;
    // The rows of slot 1 each sum to 4096, such as 4000 + 100 - 4, so it keeps greys grey. Slot 3
    // is half the identity, which makes the two easy to tell apart.
    const FixedMatrix slot1 = {4000, 100, -4, 0, 20, 4100, -24, 0, -8, 8, 4096, 0};
    const FixedMatrix slot3 = {2048, 0, 0, 0, 0, 2048, 0, 0, 0, 0, 2048, 0};
    table.slots[1] = slot1;
    table.slots[3] = slot3;
    ConversionSettings s = neutral(3);
    EXPECT_EQ(composed(s, table), slot3);
    s.correctionMatrix = 7;  // empty: slot 1
    const FixedMatrix fromSlot1 = composed(s, table);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(fromSlot1[i], slot1[i], 1) << i;
    }
}

TEST(ComposeColorMatrix, IndexSixteenIgnoresTheAdjustments) {
    ConversionSettings s = neutral(16);
    // The clamp still applies although the adjustments do not: 32767 becomes 32763, while -32768
    // is exactly the lower limit and stays. Coefficients not set here keep the identity's values.
    s.customMatrix[0] = 32767;  // 7.99976 clamps to 7.999
    s.customMatrix[3] = -1234;
    s.customMatrix[6] = -32768;
    // The adjustments are all moved away from neutral, so one that leaked into the result would
    // show.
    s.satU = 0;
    s.satV = 3;
    s.hue = 45;
    s.wbU = 0.3;
    s.wbV = -0.2;
    s.gain = 2;
    EXPECT_EQ(composed(s), (FixedMatrix{32763, 0, 0, -1234, 0, 4096, -32768, 0, 0, 0, 4096, 0}));
    // Index 15 takes the same matrix with the adjustments.
    s.correctionMatrix = 15;
    EXPECT_NE(composed(s), (FixedMatrix{32763, 0, 0, -1234, 0, 4096, -32768, 0, 0, 0, 4096, 0}));
}

TEST(ComposeColorMatrix, IndexMinusOneFailsAndZeroKeepsTheBlock) {
    ConversionSettings s = neutral(-1);
    // An arbitrary mark that a composition would overwrite. Index -1 reports failure and index 0
    // success, yet both leave it alone, even with the gain at 2.
    s.fixedMatrix[0] = 1234;
    EXPECT_FALSE(ComposeColorMatrix(s, {}));
    EXPECT_EQ(s.fixedMatrix[0], 1234);
    s.correctionMatrix = 0;
    s.gain = 2;
    EXPECT_TRUE(ComposeColorMatrix(s, {}));
    EXPECT_EQ(s.fixedMatrix[0], 1234);
}

TEST(ColourReadOuts, ActiveMatrixRebuildsWhenDirtyAndIsTheIdentityForIndexZero) {
    ConversionSettings s = neutral(14);
    s.satU = s.satV = 0;
    s.matrixDirty = 1;
    const FixedMatrix grey = {466, 2404, 1224, 0, 466, 2404, 1224, 0, 466, 2404, 1224, 0};
    EXPECT_EQ(GetActiveMatrix(s, {}), grey);
    EXPECT_EQ(s.matrixDirty, 0);
    // Not dirty: the block as it stands.
    s.satU = s.satV = 1;
    EXPECT_EQ(GetActiveMatrix(s, {}), grey);
    s.correctionMatrix = 0;
    // Index 0 reports the identity whatever the block holds, so this 77 must not appear.
    s.fixedMatrix[0] = 77;
    EXPECT_EQ(GetActiveMatrix(s, {}), kIdentity);
    s.customMatrix[4] = -5;
    EXPECT_EQ(GetCustomMatrix(s)[4], -5);
}

TEST(WhiteBalanceColour, RoundTrips) {
    const double colours[][3] = {{1, 1, 1}, {1.2, 0.9, 0.7}, {0.5, 0.6, 1.1}, {2, 0.1, 0.3}};
    for (const auto& c : colours) {
        for (double sat : {1.0, 0.4, 2.5}) {
            ConversionSettings s = neutral(14);
            s.satU = sat;
            // U and V get different saturations, so mixing them up would break the round trip.
            s.satV = sat * 0.8;
            s.matrixDirty = 0;
            ASSERT_TRUE(WhiteBalanceFromColor(s, c[0], c[1], c[2]));
            EXPECT_EQ(s.matrixDirty, 1);
            const auto back = WhiteBalanceToColor(s);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(back[i], c[i], 1e-12) << c[0] << " " << sat;
            }
        }
    }
}

TEST(WhiteBalanceColour, WhiteGivesNeutralSettingsAndTheIdentity) {
    ConversionSettings s = neutral(14);
    ASSERT_TRUE(WhiteBalanceFromColor(s, 1, 1, 1));
    // The settings are compared within a tolerance, but the matrix composed from them must be the
    // identity exactly.
    EXPECT_NEAR(s.gain, 1.0, 1e-12);
    EXPECT_NEAR(s.wbU, 0.0, 1e-12);
    EXPECT_NEAR(s.wbV, 0.0, 1e-12);
    EXPECT_EQ(composed(s), kIdentity);
}

TEST(WhiteBalanceColour, LowSaturationRefusesAndChangesNothing) {
    // Only satU is bad here, so one of the two is enough for a refusal. NaN is listed because it
    // makes every ordered comparison false and could slip past a plain lower-limit test.
    for (double satU : {0.05, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        ConversionSettings s = neutral(14);
        s.satU = satU;
        s.matrixDirty = 0;
        EXPECT_FALSE(WhiteBalanceFromColor(s, 1.2, 1, 0.8));
        EXPECT_EQ(s.gain, 1.0);
        EXPECT_EQ(s.wbU, 0.0);
        EXPECT_EQ(s.wbV, 0.0);
        EXPECT_EQ(s.matrixDirty, 0);
    }
}

TEST(OnePushWhiteBalance, ReddishGreyLowersVAndBecomesNeutral) {
    ConversionSettings s = neutral(14);
    ASSERT_TRUE(OnePushWhiteBalance(s, {}, 0.6, 0.5, 0.5));
    // Too much red means a positive V, so the correction has to be negative.
    EXPECT_LT(s.wbV, 0.0);
    EXPECT_EQ(s.matrixDirty, 0);  // rebuilt at once
    // The measured colour now comes out grey.
    const FixedMatrix m = GetActiveMatrix(s, {});
    const double rgb[3] = {0.6, 0.5, 0.5};  // fixed rows are b, g, r; columns b, g, r
    double out[3];
    for (int r = 0; r < 3; ++r) {
        // The input is in r, g, b order but the columns are b, g, r, hence the reversed indexes.
        // Dividing by 4096 undoes the fixed point, whose single step of about 0.00024 is well
        // inside the tolerance of 0.002.
        out[r] = (m[4 * r] * rgb[2] + m[4 * r + 1] * rgb[1] + m[4 * r + 2] * rgb[0]) / 4096.0;
    }
    EXPECT_NEAR(out[0], out[1], 2e-3);
    EXPECT_NEAR(out[1], out[2], 2e-3);
}

// The gain rule: with the white balance already right, the weakest channel of a full
// white is the gain itself, so gains between 0.4 and 1 are lifted to 1 and others stay.
TEST(OnePushWhiteBalance, GainRule) {
    const struct {
        double gain;
        double expected;
    } cases[] = {{0.5, 1.0}, {0.8, 1.0}, {0.3, 0.3}, {1.5, 1.5}};
    for (const auto& c : cases) {
        ConversionSettings s = neutral(14);
        s.gain = c.gain;
        // An exact grey through the identity needs no white balance, so the gain is the only
        // setting left to move.
        ASSERT_TRUE(OnePushWhiteBalance(s, {}, 0.5, 0.5, 0.5));
        EXPECT_NEAR(s.gain, c.expected, 1e-12) << c.gain;
        EXPECT_NEAR(s.wbU, 0.0, 1e-12);
        EXPECT_NEAR(s.wbV, 0.0, 1e-12);
    }
}

TEST(OnePushWhiteBalance, EmptySlotUsesTheFallbackMatrix) {
    // A grey through the fallback (rows summing to 1) stays grey: no white balance.
    ConversionSettings s = neutral(4);
    ASSERT_TRUE(OnePushWhiteBalance(s, {}, 0.5, 0.5, 0.5));
    EXPECT_NEAR(s.wbU, 0.0, 1e-12);
    EXPECT_NEAR(s.wbV, 0.0, 1e-12);
    // A colour does not: through the fallback it is measured differently from the
    // identity that composition falls back to.
    ConversionSettings viaFallback = neutral(4);
    ConversionSettings viaIdentity = neutral(14);
    ASSERT_TRUE(OnePushWhiteBalance(viaFallback, {}, 0.7, 0.5, 0.4));
    ASSERT_TRUE(OnePushWhiteBalance(viaIdentity, {}, 0.7, 0.5, 0.4));
    // Only the size of the difference matters, not its direction; equal values would mean both
    // took the same matrix.
    EXPECT_GT(std::abs(viaFallback.wbV - viaIdentity.wbV), 1e-3);
}

TEST(OnePushWhiteBalance, RefusalsChangeNothing) {
    // Index 0 keeps its block and index 16 ignores the adjustments, so a white balance would have
    // no effect on either. The measured colour is the reddish one that lowers wbV when accepted.
    for (int index : {0, 16}) {
        ConversionSettings s = neutral(index);
        EXPECT_FALSE(OnePushWhiteBalance(s, {}, 0.6, 0.5, 0.5)) << index;
        EXPECT_EQ(s.wbV, 0.0);
    }
    // Black has no white balance.
    ConversionSettings s = neutral(14);
    EXPECT_FALSE(OnePushWhiteBalance(s, {}, 0, 0, 0));
    EXPECT_EQ(s.wbU, 0.0);
    EXPECT_EQ(s.gain, 1.0);
}

}  // namespace
}  // namespace vobx
