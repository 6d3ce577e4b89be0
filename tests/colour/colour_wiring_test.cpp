// The colour matrix pass as the conversion entry runs it: after every colour kernel with
// a correction matrix selected, over the whole output at its stride, from the block the
// record's fixedMatrix refers to; never after a monochrome frame.

#include <vobx/colour.h>
#include <vobx/convert.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_pass.h"
#include "tests/support/random_frame.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small frame keeps the full grid of methods, formats and depths quick to run.
constexpr int kWidth = 8;
constexpr int kHeight = 6;

// Runs one conversion into a fresh buffer and returns the whole buffer, with the status in result.
// The fill is the same on each call for a given depth, so bytes that a conversion leaves alone
// compare equal between two runs.
Bytes convert(const RawFrameFormat& f, const ConversionSettings& s, int depth, const Bytes& input,
              int* result) {
    // The 32 bytes behind the image are part of the returned buffer, so a pass that runs beyond
    // the last row shows up as a difference.
    Bytes out = test::randomBytes(outputStride(kWidth, depth) * kHeight + 32, 77);
    *result = ConvertRawFrame(out.data(), input.data(), depth, f, s);
    return out;
}

// Any depth other than 24 or 32 maps to k48, so callers must pass only the three colour depths.
colour::Layout layoutOf(int depth) {
    return depth == 24   ? colour::Layout::k24
           : depth == 32 ? colour::Layout::k32
                         : colour::Layout::k48;
}

TEST(ColourPassInConversion, FollowsEveryColourKernel) {
    // Every coefficient is nonzero and no two rows are alike, so a transposed or partly copied
    // matrix changes the output. Column 3 matters in the 32-bit layout, where it weighs the fourth
    // byte.
    const FixedMatrix matrix = {3000, 900,  -300, 700,   -500, 4500,
                                200,  -900, 100,  -1200, 5000, 1500};
    const Bytes input = test::randomBytes(3 * kWidth * kHeight, 21);
    int covered = 0;
    for (int method : {0, 1, 2, 3, 8, 9}) {
        for (int pixelFormat = 0; pixelFormat < 4; ++pixelFormat) {
            for (int interlaced = 0; interlaced < 2; ++interlaced) {
                for (int depth : {24, 32, 48}) {
                    RawFrameFormat f{};
                    f.width = kWidth;
                    f.height = kHeight;
                    f.firstRowBlue = 1;
                    f.pixelFormat = pixelFormat;
                    f.interlaced = interlaced;
                    ConversionSettings plain;
                    plain.demosaicMethod = method;
                    plain.correctionMatrix = 0;
                    int plainResult = 0;
                    // The expected image is the same conversion without a matrix, to which the
                    // pass is applied separately below.
                    Bytes expected = convert(f, plain, depth, input, &plainResult);
                    ConversionSettings matrixed = plain;
                    matrixed.correctionMatrix = 3;
                    // The record carries its own twelve coefficients, and the conversion must read
                    // them from there.
                    std::copy(matrix.begin(), matrix.end(), matrixed.fixedMatrix);
                    int result = 0;
                    const Bytes out = convert(f, matrixed, depth, input, &result);
                    // Selecting a matrix must not change whether a combination is accepted. The
                    // status is compared before the loop skips refused combinations, so those are
                    // checked too.
                    ASSERT_EQ(result, plainResult) << method << " " << pixelFormat << " " << depth;
                    if (!result) {
                        continue;
                    }
                    // The plain form serves as reference whatever form the conversion picks, which
                    // relies on all forms being bit-exact. The stride must be the one the
                    // conversion writes with, or rows after the first would be transformed at the
                    // wrong offsets.
                    colour::applyColorMatrix(layoutOf(depth), detail::simd::Isa::kPlain,
                                             matrix.data(), expected.data(), kWidth, kHeight,
                                             outputStride(kWidth, depth));
                    EXPECT_EQ(out, expected) << "method " << method << " format " << pixelFormat
                                             << " interlaced " << interlaced << " depth " << depth;
                    ++covered;
                }
            }
        }
    }
    // Of the 144 combinations tried, refused ones are skipped. This lower bound keeps the test
    // from passing when nearly all of them are refused.
    EXPECT_GE(covered, 40);  // methods 0 and 1 convert 20 of these combinations each
}

TEST(ColourPassInConversion, NeverFollowsAMonochromeFrame) {
    const FixedMatrix swap = {0, 0, 4096, 0, 0, 4096, 0, 0, 4096, 0, 0, 0};
    const Bytes input = test::randomBytes(2 * kWidth * kHeight, 22);
    for (int pixelFormat : {0, 2}) {
        for (int depth : {8, 24, 32, 48}) {
            if (depth == 48 && pixelFormat == 0) {
                continue;
            }
            RawFrameFormat f{};
            f.width = kWidth;
            f.height = kHeight;
            f.monochrome = 1;
            f.pixelFormat = pixelFormat;
            ConversionSettings none;
            none.demosaicMethod = 1;
            none.correctionMatrix = 0;
            ConversionSettings matrixed = none;
            // A nonzero selector together with filled coefficients, so that monochrome is what
            // keeps the pass from running.
            matrixed.correctionMatrix = 16;
            std::copy(swap.begin(), swap.end(), matrixed.fixedMatrix);
            int a = 0;
            int b = 0;
            // Each call writes its own status variable, so the order in which the two arguments
            // are evaluated does not matter.
            EXPECT_EQ(convert(f, none, depth, input, &a), convert(f, matrixed, depth, input, &b))
                << depth;
            // Both conversions must have succeeded. Two refused ones could return the same
            // untouched fill and look equal.
            EXPECT_EQ(a, 1);
            EXPECT_EQ(b, 1);
        }
    }
}

}  // namespace
}  // namespace vobx
