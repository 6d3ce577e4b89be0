// The four-plane method: its worked examples as literal fixtures, the properties that
// hold for every frame, and its cells of the conversion entry.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/convert.h>
#include <vobx/records.h>

#include "conversion/four_plane.h"
#include "conversion/kernel_table.h"
#include "tests/support/frame_edits.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xee;  // no sample of the fixtures has this value

// Rows are found through outputStride, pixels at four bytes each. The bytes come back as int, so a
// failed comparison prints them as numbers and not as characters.
std::array<int, 4> pixelBytes(const Bytes& out, int width, int x, int y) {
    const std::uint8_t* p = out.data() + y * outputStride(width, 32) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Runs the named kernel entry directly, on a buffer sized for 32-bit output and filled with
// kCanary first, so a byte the kernel leaves out stays 0xee and fails against a literal
// expectation. F is the blue-first-row flag and A the green-first-pixel flag; the defaults mean
// progressive input without a tone table.
Bytes convert(const Bytes& in, int width, int height, int F, int A, int flipX, int flipV,
              int interlaced = 0, const std::uint8_t* table = nullptr) {
    Bytes out(outputStride(width, 32) * height, kCanary);
    FourPlaneDemosaic8To32(out.data(), in.data(), width, height, F, A, flipX, flipV, interlaced,
                           table);
    return out;
}

TEST(FourPlaneExample, EveryPixelOfATwoByTwoFrameGetsTheFourSamplesOfTheQuad) {
    // Blue 10, green of the blue row 20, red 30, green of the red row 40, in source order
    // for each phase.
    struct Quad {
        int F, A;
        Bytes samples;
    };
    // With F = 1, A = 0 the first row is blue 10, green 20 and the second is green 40, red 30.
    // With F = 0, A = 1 the rows are 40, 30 and 10, 20: the same four samples in other places.
    const Quad quads[] = {
        {0, 0, {30, 40, 20, 10}},
        {0, 1, {40, 30, 10, 20}},
        {1, 0, {10, 20, 40, 30}},
        {1, 1, {20, 10, 30, 40}},
    };
    // One quad feeds all four pixels, so they are equal and a flip, which only moves pixels, can't
    // change the result. That is why one expectation serves every phase and flip.
    const std::array<int, 4> expected = {10, 20, 30, 40};
    for (const Quad& q : quads) {
        for (int flips = 0; flips < 4; ++flips) {
            const Bytes out = convert(q.samples, 2, 2, q.F, q.A, flips & 1, flips >> 1);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(pixelBytes(out, 2, i % 2, i / 2), expected)
                    << "phase " << q.F << q.A << " flips " << flips << " pixel " << i;
            }
        }
    }
}

TEST(FourPlaneExample, GreensOfBlueAndRedRowsStayApart) {
    struct Case {
        int greenOfBlueRows, greenOfRedRows, others;
    };
    // In the first case a mean of the two greens would be 80 where bytes 1 and 3 must be 100 and
    // 60. The second is a flat frame, and the third puts the greens at both ends of the byte
    // range.
    const Case cases[] = {{100, 60, 80}, {77, 77, 77}, {0, 255, 1}};
    const int sizes[][2] = {{2, 2}, {6, 4}, {10, 8}};
    for (const Case& c : cases) {
        for (const auto& size : sizes) {
            const int width = size[0];
            const int height = size[1];
            for (int phase = 0; phase < 4; ++phase) {
                const int F = phase >> 1;
                const int A = phase & 1;
                Bytes in;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Planes 1 and 3 are the greens of blue and red rows; the other two planes
                        // share one value. The plane number is also the byte position in the
                        // output pixel, as the expected bytes below show.
                        const int plane = test::fourPlaneOf(F, A, x, y);
                        in.push_back(static_cast<std::uint8_t>(plane == 1   ? c.greenOfBlueRows
                                                               : plane == 3 ? c.greenOfRedRows
                                                                            : c.others));
                    }
                }
                // Each plane is constant, so every pixel must be the same four bytes, 80, 100, 80,
                // 60 in the first case, at the borders too. The buffer is built without padding,
                // so the comparison relies on a 32-bit row taking exactly 4 * width bytes.
                Bytes expected;
                for (int i = 0; i < width * height; ++i) {
                    for (const int v : {c.others, c.greenOfBlueRows, c.others, c.greenOfRedRows}) {
                        expected.push_back(static_cast<std::uint8_t>(v));
                    }
                }
                for (int flips = 0; flips < 4; ++flips) {
                    // The whole buffer: every byte of every pixel is written.
                    EXPECT_EQ(convert(in, width, height, F, A, flips & 1, flips >> 1), expected)
                        << c.greenOfBlueRows << "/" << c.greenOfRedRows << " " << width << "x"
                        << height << " phase " << phase << " flips " << flips;
                }
            }
        }
    }
}

// Both calls use the same phase, flips and table; only the row layout and the interlaced flag
// differ, so a row fetched from the wrong field shows up as a difference.
TEST(FourPlaneProperty, InterlacedInputEqualsThePlainFrameWithItsRowsInterleaved) {
    const Bytes table = test::randomBytes(256, 71);
    for (const auto& [width, height] : {std::pair{2, 2}, std::pair{4, 4}, std::pair{10, 6}}) {
        const Bytes plain = test::randomBytes(static_cast<std::size_t>(width) * height, 72);
        const Bytes fields = test::asFields(plain, static_cast<std::size_t>(width), height);
        // The cast gives both list elements the same type; a bare nullptr next to a pointer would
        // leave the list's element type undeducible.
        for (const std::uint8_t* t : {static_cast<const std::uint8_t*>(nullptr), table.data()}) {
            EXPECT_EQ(convert(fields, width, height, 0, 1, 1, 0, 1, t),
                      convert(plain, width, height, 0, 1, 1, 0, 0, t))
                << width << "x" << height << " table " << (t != nullptr);
        }
    }
}

TEST(FourPlaneProperty, FlipXWithoutVerticalFlipIsAHalfTurnOfAllFourBytes) {
    for (const auto& [width, height] : {std::pair{2, 2}, std::pair{6, 4}, std::pair{8, 8}}) {
        const Bytes in = test::randomBytes(static_cast<std::size_t>(width) * height, 81);
        for (int phase = 0; phase < 4; ++phase) {
            // flipX = 0 with flipV = 1 is the output in source order. Clearing flipV reverses the
            // rows and setting flipX reverses the columns, which together make the half turn
            // expected below.
            const Bytes sourceOrder = convert(in, width, height, phase >> 1, phase & 1, 0, 1);
            EXPECT_EQ(convert(in, width, height, phase >> 1, phase & 1, 1, 0),
                      test::halfTurn(sourceOrder, width, height, 32, 4))
                << width << "x" << height << " phase " << phase;
        }
    }
}

// Value-initialised, so the phase flags stay at their defaults unless a test sets them. In the
// cases below pixelFormat 0 is 8-bit, 1 and 2 are 16-bit big and little endian, and 3 is 12-bit
// packed.
RawFrameFormat colourFrame(int width, int height, int pixelFormat, int interlaced = 0) {
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    f.interlaced = interlaced;
    return f;
}

// Method 9 selects the four-plane kernel in ConvertRawFrame. The entry's output is compared with
// the bare kernel's, so these settings must not bring in any further colour step.
ConversionSettings fourPlaneSettings() {
    ConversionSettings s;
    s.demosaicMethod = 9;
    s.correctionMatrix = 0;
    return s;
}

TEST(FourPlaneEntry, RefusesEverythingButEightBitInputToThirtyTwoBitOutput) {
    struct Case {
        const char* what;
        int pixelFormat, interlaced, depth;
    };
    const Case cases[] = {
        {"24-bit output", 0, 0, 24},           {"24-bit output of interlaced input", 0, 1, 24},
        {"16-bit big-endian input", 1, 0, 32}, {"16-bit little-endian interlaced input", 2, 1, 32},
        {"12-bit packed input", 3, 0, 32},     {"12-bit packed interlaced input", 3, 1, 32},
        {"48-bit output", 2, 0, 48},
    };
    // Both buffers are larger than any case needs: an 8x6 frame takes at most 96 bytes of 16-bit
    // input and 288 bytes of 48-bit output. A conversion that wrongly ran would thus show in the
    // checks and not as an overrun.
    const Bytes in(1024, 0x5a);
    for (const Case& c : cases) {
        const Bytes canary = test::randomBytes(2048, 91);
        Bytes out = canary;
        EXPECT_EQ(
            ConvertRawFrame(out.data(), in.data(), c.depth,
                            colourFrame(8, 6, c.pixelFormat, c.interlaced), fourPlaneSettings()),
            0)
            << c.what;
        // Refusing means returning 0 and also leaving the caller's buffer untouched.
        EXPECT_EQ(out, canary) << c.what;
    }
}

TEST(FourPlaneEntry, RunsTheFourPlaneKernelWithTheFrameFlagsAndTable) {
    const int width = 8;
    const int height = 6;
    ToneTable tone{};
    const Bytes table = test::randomBytes(256, 92);
    std::copy(table.begin(), table.end(), std::begin(tone.table));
    for (const int interlaced : {0, 1}) {
        RawFrameFormat f = colourFrame(width, height, 0, interlaced);
        f.firstRowBlue = 1;
        ConversionSettings s = fourPlaneSettings();
        s.flipY = 1;
        // Only the address of tone is stored here, so tone has to outlive the conversion call.
        s.toneTable8 = &tone;
        s.toneTableSize = 256;
        const Bytes in = test::randomBytes(static_cast<std::size_t>(width) * height, 93);
        Bytes out(outputStride(width, 32) * height, kCanary);
        EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), 32, f, s), 1);
        // The flags must arrive as F = 1, A = 0, flipX = 0 and flipV = 1, the last from flipY. The
        // random input needs no reordering into fields, since both sides read the same bytes with
        // the same interlaced flag.
        EXPECT_EQ(out, convert(in, width, height, 1, 0, 0, 1, interlaced, table.data()))
            << "interlaced " << interlaced;
    }
}

}  // namespace
}  // namespace vobx
