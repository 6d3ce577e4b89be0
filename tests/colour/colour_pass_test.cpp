// The colour matrix pass: the worked values of its arithmetic for every compiled form,
// and every SIMD form bit-exact with the plain one on random frames and matrices.

#include <vobx/colour.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_pass.h"
#include "tests/support/page_end_bytes.h"
#include "tests/support/random_frame.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using colour::Layout;
using detail::simd::Isa;

// Coefficients are fixed point with 4096 as 1.0, in three rows of four: the weights of blue, green
// and red, then column 3. The ones sit at indices 0, 5 and 10.
constexpr FixedMatrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// k48 takes the final branch: three channels of two bytes each.
int bytesPerPixel(Layout layout) {
    return layout == Layout::k24 ? 3 : layout == Layout::k32 ? 4 : 6;
}

int depthOf(Layout layout) {
    return 8 * bytesPerPixel(layout);
}

// One row of pixels given as channel values (b, g, r[, fourth]) per pixel.
Bytes rowOf(Layout layout, const std::vector<std::vector<int>>& pixels, std::size_t stride) {
    // The 0xa5 fill covers the padding as well. The before and after rows share it, so a pass that
    // writes past its last pixel fails the buffer comparison.
    Bytes row(stride, 0xa5);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        for (std::size_t c = 0; c < pixels[x].size(); ++c) {
            const int v = pixels[x][c];
            if (layout == Layout::k48) {
                // 16-bit channels are stored low byte first, so 0x1234 becomes 0x34, 0x12.
                row[6 * x + 2 * c] = static_cast<std::uint8_t>(v);
                row[6 * x + 2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                row[bytesPerPixel(layout) * x + c] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return row;
}

// A short pattern of pixels with the matrix to apply and the pixels it must give. The two lists
// pair up by index and so need the same length.
struct Example {
    const char* what;
    Layout layout;
    FixedMatrix matrix;
    std::vector<std::vector<int>> before;
    std::vector<std::vector<int>> after;
};

std::vector<Example> examples() {
    // In the 8-bit layouts the sum is divided by 4096 and floored: 3 * 2048 = 6144, or 1.5, gives
    // 1.
    const FixedMatrix half = {2048, 0, 0, 0, 0, 2048, 0, 0, 0, 0, 2048, 0};
    // The floor goes towards minus infinity before the clamp to 0: 3 * -2048 = -6144, or -1.5,
    // becomes -2 and then 0.
    const FixedMatrix minusHalf = {-2048, 0, 0, 0, 0, -2048, 0, 0, 0, 0, -2048, 0};
    // The 48-bit values follow from dropping four low bits, multiplying and shifting right by 8.
    // For 0xffff that is 4095 * 100 = 409500, and 409500 >> 8 = 1599. The result keeps fraction
    // bits that a 12-bit shift would lose: 0x0100 gives 16 * 100 >> 8 = 6.
    const FixedMatrix small = {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0};
    // Just under 8.0, chosen to land on both sides of the upper limit. In 8 bits, 32 * 32763 /
    // 4096 is 255.96 and gives 255, while 31 gives 247. In 48-bit pixels, 8000 gives 500 * 32763
    // >> 8 = 63990, while 9000 would give 71925 and is held at 65535.
    const FixedMatrix large = {32763, 0, 0, 0, 0, 32763, 0, 0, 0, 0, 32763, 0};
    // Blue row: b - g (negative sums give 0, never wrap).
    const FixedMatrix difference = {4096, -4096, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};
    // With a fourth byte of 40, blue is 10 + 40 = 50, green is 20 + 20 = 40, and red is 30 - 40,
    // held at 0. The fourth output byte is then the new green, 40, not the old fourth byte.
    const FixedMatrix withFourth = {4096, 0, 0, 4096, 0, 4096, 0, 2048, 0, 0, 4096, -4096};
    // Pixels are listed blue, green, red, and a fourth byte in the 32-bit layout alone.
    return {
        {"0.5 x 3 floors to 1", Layout::k24, half, {{3, 3, 3}}, {{1, 1, 1}}},
        {"-0.5 x 3 floors to -2, saturates to 0",
         Layout::k24,
         minusHalf,
         {{3, 200, 255}},
         {{0, 0, 0}}},
        {"7.999 x 255 saturates", Layout::k24, large, {{255, 32, 31}}, {{255, 255, 247}}},
        {"negative sums give 0",
         Layout::k24,
         difference,
         {{10, 11, 12}, {11, 10, 0}},
         {{0, 11, 12}, {1, 10, 0}}},
        {"identity keeps 24-bit pixels",
         Layout::k24,
         kIdentity,
         {{1, 2, 3}, {250, 0, 128}},
         {{1, 2, 3}, {250, 0, 128}}},
        {"identity sets the fourth byte to green",
         Layout::k32,
         kIdentity,
         {{1, 2, 3, 99}},
         {{1, 2, 3, 2}}},
        {"0.5 x 3 floors to 1 in 32-bit", Layout::k32, half, {{3, 3, 3, 0}}, {{1, 1, 1, 1}}},
        {"the fourth byte feeds column 3",
         Layout::k32,
         withFourth,
         {{10, 20, 30, 40}},
         {{50, 40, 0, 40}}},
        {"identity clears the four low bits",
         Layout::k48,
         kIdentity,
         {{0x1234, 0xffff, 0x000f}},
         {{0x1230, 0xfff0, 0x0000}}},
        {"7.999 x 65535 saturates",
         Layout::k48,
         large,
         {{65535, 8000, 9000}},
         {{65535, 63990, 65535}}},
        {"0.5 in 48-bit halves the upper 12 bits",
         Layout::k48,
         half,
         {{0x0030, 0x0010, 0x007f}},
         {{0x0018, 0x0008, 0x0038}}},
        {"48-bit sums floor", Layout::k48, small, {{0xffff, 0x0100, 0x0010}}, {{1599, 6, 0}}},
        {"-0.5 in 48-bit gives 0", Layout::k48, minusHalf, {{0x0030, 0x1000, 0xffff}}, {{0, 0, 0}}},
    };
}

TEST(ColourPass, WorkedValuesForEveryForm) {
    for (const Isa isa : detail::simd::availableIsas()) {
        for (const Example& e : examples()) {
            // The example pixels fill a row of 19 (every step and the tail see them) on
            // rows with padding; every pixel of the row is a copy of the first few.
            const int width = 19;
            // The four bytes beyond the normal stride guarantee padding in every layout, so stray
            // writes have somewhere to show.
            const std::size_t stride = outputStride(width, depthOf(e.layout)) + 4;
            std::vector<std::vector<int>> before;
            std::vector<std::vector<int>> after;
            for (int x = 0; x < width; ++x) {
                // With a two-pixel example, even x takes the first pixel and odd x the second, so
                // neighbours differ and a form that mixes up pixels is noticed.
                before.push_back(e.before[x % e.before.size()]);
                after.push_back(e.after[x % e.after.size()]);
            }
            Bytes buffer = rowOf(e.layout, before, stride);
            const Bytes expected = rowOf(e.layout, after, stride);
            // The pass works in place, which is why the expected row is built separately rather
            // than derived from the buffer.
            colour::applyColorMatrix(e.layout, isa, e.matrix.data(), buffer.data(), width, 1,
                                     stride);
            EXPECT_EQ(buffer, expected) << e.what << " " << detail::simd::isaName(isa);
        }
    }
}

TEST(ColourPass, WidthSixTransformsEveryPixelAndKeepsThePadding) {
    const FixedMatrix swap = {0, 0, 4096, 0, 0, 4096, 0, 0, 4096, 0, 0, 0};  // b <-> r
    for (const Isa isa : detail::simd::availableIsas()) {
        // Six 24-bit pixels take 18 bytes, so bytes 18 and 19 of each 20-byte row are padding with
        // random content.
        Bytes buffer = test::randomBytes(20 * 3, 4);
        Bytes expected = buffer;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Only the pixel bytes are exchanged. The last pixel swaps bytes 15 and 17, and
                // the padding in the expected copy stays as it was.
                std::swap(expected[y * 20 + 3 * x], expected[y * 20 + 3 * x + 2]);
            }
        }
        colour::applyColorMatrix(Layout::k24, isa, swap.data(), buffer.data(), 6, 3, 20);
        EXPECT_EQ(buffer, expected) << detail::simd::isaName(isa);
    }
}

// In the 24- and 48-bit passes column 3 contributes nothing; in the 32-bit pass it
// multiplies the fourth byte, which the kernels leave as the buffer held it, so the
// result depends on what was there before: callers must fill the buffer first.
TEST(ColourPass, ColumnThree) {
    FixedMatrix withColumn3 = {1000, 2000, 300, 4096, -700, 4096, 100, -4096, 0, 500, 3500, 2048};
    FixedMatrix without = withColumn3;
    // Indices 3, 7 and 11 are column 3 of the blue, green and red rows. All other coefficients
    // stay equal, so any difference in output comes from that column.
    without[3] = without[7] = without[11] = 0;
    for (const Isa isa : detail::simd::availableIsas()) {
        for (Layout layout : {Layout::k24, Layout::k48}) {
            const int width = 13;
            const std::size_t stride = outputStride(width, depthOf(layout));
            // Both buffers start from the same bytes. Equal results therefore show that the column
            // 3 values, up to a full 1.0, were ignored.
            Bytes a = test::randomBytes(stride * 2, 8);
            Bytes b = a;
            colour::applyColorMatrix(layout, isa, withColumn3.data(), a.data(), width, 2, stride);
            colour::applyColorMatrix(layout, isa, without.data(), b.data(), width, 2, stride);
            EXPECT_EQ(a, b) << depthOf(layout) << " " << detail::simd::isaName(isa);
        }
        const int width = 12;
        Bytes first = test::randomBytes(4 * width, 9);
        Bytes second = first;
        for (int x = 0; x < width; ++x) {
            // Flipping the top bit moves each fourth byte by 128 and leaves the colour bytes
            // alone. Column 3 of the blue row is 4096, so the unclamped blue also moves by 128.
            second[4 * x + 3] = static_cast<std::uint8_t>(first[4 * x + 3] ^ 0x80);
        }
        // These copies must be taken before the passes below, because the passes overwrite their
        // input.
        Bytes firstPlain = first;
        Bytes secondPlain = second;
        // The buffer is one row of exactly 48 bytes, so no second row has to be reached and the
        // stride is given as 0.
        colour::applyColorMatrix(Layout::k32, isa, withColumn3.data(), first.data(), width, 1, 0);
        colour::applyColorMatrix(Layout::k32, isa, withColumn3.data(), second.data(), width, 1, 0);
        // Clamping may hide the change in some pixels; one differing byte in the row is enough
        // here.
        EXPECT_NE(first, second) << detail::simd::isaName(isa);
        colour::applyColorMatrix(Layout::k32, isa, without.data(), firstPlain.data(), width, 1, 0);
        colour::applyColorMatrix(Layout::k32, isa, without.data(), secondPlain.data(), width, 1, 0);
        // The inputs differed in every fourth byte, yet the outputs match: with column 3 at zero
        // the old byte has no influence, and the output byte is overwritten with green.
        EXPECT_EQ(firstPlain, secondPlain) << detail::simd::isaName(isa);
    }
}

// Every third round a matrix at the edges of the arithmetic (the largest coefficients of
// both signs, sums all below 0 or past the top, floors right around 0, column 3 in use),
// else a random one: most over the whole range, some near the identity so that results
// are not all saturated.
FixedMatrix matrixFor(int round, std::mt19937& rng) {
    constexpr FixedMatrix kEdges[] = {
        {-32768, -32768, -32768, -32768, 32767, 32767, 32767, 32767, -32768, 32767, -32768, 32767},
        {32767, -32768, 32767, -32768, -32768, 32767, -32768, 32767, 32767, 32767, -32768, -32768},
        {-4096, 0, 0, 0, 0, -1, 0, 0, 0, 0, -32768, 0},
        {16384, 0, 0, 4096, 8192, 8192, 0, 0, 0, 4097, 4097, 0},
        {-1, 1, -1, 1, 4095, 1, 0, -1, 1, 4095, -4096, 1},
    };
    if (round % 3 == 0) {
        return kEdges[static_cast<std::size_t>(round / 3) % std::size(kEdges)];
    }
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> near(-1500, 1500);
    const bool full = rng() % 2 == 0;
    FixedMatrix m;
    for (int i = 0; i < 12; ++i) {
        m[i] = static_cast<std::int16_t>(full ? any(rng) : near(rng) + (i % 5 == 0 ? 4096 : 0));
    }
    return m;
}

// Rows of every length up to 70 (short rows, every tail after whole steps of every form)
// and some long ones; the SIMD form's buffer ends where an inaccessible page begins, right
// after the last pixel of its last row.
TEST(ColourPass, SimdFormsEqualThePlainForm) {
    std::vector<int> widths;
    for (int w = 1; w <= 70; ++w) {
        widths.push_back(w);
    }
    for (const int w : {100, 257, 641, 1280, 5472}) {
        widths.push_back(w);
    }
    for (const Isa isa : detail::simd::availableIsas()) {
        if (isa == Isa::kPlain) {
            continue;
        }
        for (Layout layout : {Layout::k24, Layout::k32, Layout::k48}) {
            std::mt19937 rng(1234 + static_cast<int>(layout));
            long pixels = 0;
            for (int round = 0; pixels < 1'500'000; ++round) {
                const int width = widths[static_cast<std::size_t>(round) % widths.size()];
                const int height = 1 + static_cast<int>(rng() % 24);
                const std::size_t stride = outputStride(width, depthOf(layout)) + 4 * (rng() % 3);
                const std::size_t bytes = stride * static_cast<std::size_t>(height - 1) +
                                          static_cast<std::size_t>(width) * bytesPerPixel(layout);
                const FixedMatrix m = matrixFor(round, rng);
                Bytes plain = test::randomBytes(bytes, rng());
                test::PageEndBytes simd(plain);
                ASSERT_TRUE(simd.valid());
                colour::applyColorMatrix(layout, isa, m.data(), simd.data(), width, height, stride);
                colour::applyColorMatrix(layout, Isa::kPlain, m.data(), plain.data(), width, height,
                                         stride);
                ASSERT_EQ(simd.bytes(), plain)
                    << detail::simd::isaName(isa) << " depth " << depthOf(layout) << " width "
                    << width << " height " << height << " round " << round;
                pixels += static_cast<long>(width) * height;
            }
        }
    }
}

// The public functions take no layout or instruction set. A wrong layout behind one of them would
// exchange the wrong bytes in these small buffers.
TEST(ColourPass, PublicPassesUseTheirLayout) {
    const FixedMatrix swap = {0, 0, 4096, 0, 0, 4096, 0, 0, 4096, 0, 0, 0};
    Bytes b24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ApplyColorMatrix24(swap.data(), b24.data(), 4, 1, 12);
    EXPECT_EQ(b24, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    Bytes b32 = {1, 2, 3, 4, 5, 6, 7, 8};
    ApplyColorMatrix32(swap.data(), b32.data(), 2, 1, 8);
    // The fourth bytes 4 and 8 become 2 and 6, the green of their pixels.
    EXPECT_EQ(b32, (Bytes{3, 2, 1, 2, 7, 6, 5, 6}));
    // The low four bits of every channel are zero, as in 0x0110, because the 48-bit pass clears
    // them and the swap would otherwise not be exact.
    Bytes b48 = {0x10, 1, 0x20, 2, 0x30, 3, 0x40, 4, 0x50, 5, 0x60, 6};
    ApplyColorMatrix48(swap.data(), b48.data(), 2, 1, 12);
    EXPECT_EQ(b48, (Bytes{0x30, 3, 0x20, 2, 0x10, 1, 0x60, 6, 0x50, 5, 0x40, 4}));
}

}  // namespace
}  // namespace vobx
