// The worked examples of grey conversion, the fast method and the placement, as literal
// fixtures, and the properties that relate their roads.

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/fast.h"
#include "conversion/grey.h"
#include "conversion/placement.h"
#include "tests/support/random_frame.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel (x, y) of a buffer as blue, green, red (8-bit channels).
std::array<int, 3> bgr(const Bytes& out, int width, int depth, int x, int y) {
    const std::uint8_t* p = out.data() + y * outputStride(width, depth) + x * (depth / 8);
    return {p[0], p[1], p[2]};
}

// Sample (c, r) of the fixture frames is 16 r + c + 1, so every value names its site.
Bytes numbered(int width, int height) {
    Bytes in;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // The 4 x 4 frame holds 1 to 52, which fits a byte. Values stay distinct up to 16
            // columns; a wider row would run into the numbers of the next.
            in.push_back(static_cast<std::uint8_t>(16 * r + c + 1));
        }
    }
    return in;
}
// Gives the value that numbered stores at column c, row r, so expectations can name a source site
// instead of a number: site(2, 1) is 16 + 2 + 1 = 19.
int site(int c, int r) {
    return 16 * r + c + 1;
}

// Each output channel must be a copy of one source sample, and the table names that sample's site.
// Pixel (2, 2) takes blue from (1, 1), green from (1, 2) and red from (2, 2), so its bytes are 18,
// 34, 35.
TEST(FastExample, WindowsOfTheRedFirstPhase) {
    // An output pixel (c, r) and the column and row of the sample that feeds each channel when the
    // first row holds red.
    struct Row {
        int c, r;
        std::array<int, 2> blue, green, red;
    };
    const Row table[] = {
        {0, 0, {1, 1}, {1, 0}, {0, 0}}, {1, 0, {1, 1}, {1, 0}, {0, 0}},
        {2, 0, {1, 1}, {1, 0}, {2, 0}}, {0, 1, {1, 1}, {0, 1}, {0, 0}},
        {1, 1, {1, 1}, {0, 1}, {0, 0}}, {0, 2, {1, 1}, {0, 1}, {0, 2}},
        {2, 2, {1, 1}, {1, 2}, {2, 2}}, {3, 2, {3, 1}, {3, 2}, {2, 2}},
        {3, 3, {3, 3}, {2, 3}, {2, 2}},
    };
    const Bytes in = numbered(4, 4);
    for (const int firstRowBlue : {0, 1}) {
        // Starting with a blue row is the same mosaic with red and blue exchanged.
        Bytes out(outputStride(4, 24) * 4);
        Fast8To24(out.data(), in.data(), 4, 4, firstRowBlue, 0, 0, 1, nullptr);
        for (const Row& row : table) {
            // Only the red and blue sites trade places; the green site is the same in both phases.
            const auto& blue = firstRowBlue ? row.red : row.blue;
            const auto& red = firstRowBlue ? row.blue : row.red;
            const std::array<int, 3> expected = {
                site(blue[0], blue[1]), site(row.green[0], row.green[1]), site(red[0], red[1])};
            EXPECT_EQ(bgr(out, 4, 24, row.c, row.r), expected)
                << "pixel " << row.c << "," << row.r << " firstRowBlue " << firstRowBlue;
        }
    }
}

// Compares both roads of the fast method over 20 random frames and all flips. The seed sets size
// and phase: seed 5 gives a 4 x 4 frame with F 1 and A 0. The frames must be random, since picking
// another sample shows only where samples differ.
TEST(FastExample, TwoRoadsAgreeOnlyWithoutReversal) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const int width = 4 + 2 * static_cast<int>(seed % 5);
        const int height = 2 + 2 * static_cast<int>(seed % 4);
        const Bytes in = test::randomBytes(static_cast<std::size_t>(width) * height, seed);
        const int F = seed & 1;
        const int A = (seed >> 1) & 1;
        for (int flips = 0; flips < 4; ++flips) {
            const int flipX = flips & 1;
            const int flipV = flips >> 1;
            // The same fill in both buffers keeps any byte that neither road writes from counting
            // as a difference.
            Bytes direct(outputStride(width, 32) * height, 0xcd);
            Bytes twoPass = direct;
            Fast8To32(direct.data(), in.data(), width, height, F, A, flipX, flipV, nullptr);
            FastTwoPass8To32(twoPass.data(), in.data(), width, height, F, A, flipX, flipV, 0,
                             nullptr);
            // No mirror and top row first is the one combination without reversal, and the only
            // one where equality is required.
            if (flipX == 0 && flipV == 1) {
                EXPECT_EQ(direct, twoPass) << seed;
            } else if (flipX == 1 || height >= 4) {
                // Two rows share one window, so only a mirror changes a 2-row frame.
                EXPECT_NE(direct, twoPass) << seed << " flips " << flips;
            }
        }
    }
}

// On the single-pass road, mirroring moves finished pixels: column x of the plain output equals
// column 7 - x of the mirrored one. The two-pass road is not checked here, since the test above
// expects it to differ from this road when mirrored.
TEST(FastExample, MirroredSinglePassIsTheMirrorImage) {
    const Bytes in = test::randomBytes(8 * 6, 4);
    Bytes plain(outputStride(8, 24) * 6);
    Bytes mirrored = plain;
    Fast8To24(plain.data(), in.data(), 8, 6, 0, 1, 0, 0, nullptr);
    Fast8To24(mirrored.data(), in.data(), 8, 6, 0, 1, 1, 0, nullptr);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(bgr(plain, 8, 24, x, y), bgr(mirrored, 8, 24, 7 - x, y));
        }
    }
}

TEST(FastExample, SixteenBitLowBytesNeverReachNarrowOutput) {
    Bytes in = test::randomBytes(2 * 8 * 4, 6);
    for (const int bigEndian : {0, 1}) {
        Bytes a(outputStride(8, 24) * 4);
        Bytes b = a;
        Fast16To24(a.data(), in.data(), 8, 4, 1, 1, 0, 0, bigEndian, nullptr);
        Bytes changed = in;
        // Starts at the low byte of the first word, index 1 for big-endian and 0 for
        // little-endian, and steps a word at a time, so the high bytes stay equal in both inputs.
        for (std::size_t i = bigEndian ? 1 : 0; i < changed.size(); i += 2) {
            changed[i] ^= 0x5a;
        }
        Fast16To24(b.data(), changed.data(), 8, 4, 1, 1, 0, 0, bigEndian, nullptr);
        EXPECT_EQ(a, b) << bigEndian;
    }
}

TEST(FastExample, FortyEightBitChannelsAreWholeWords) {
    // Little-endian words 0x0102 (red), 0x0304 (green), 0x0506 (green), 0x0708 (blue).
    const Bytes in = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,
                      0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
    // A 4 x 2 frame: rows R G R G / G B G B read as the words above.
    Bytes out(outputStride(4, 48) * 2);
    FastTwoPass16To48(out.data(), in.data(), 4, 2, 0, 0, 0, 1, 0, 0, nullptr);
    // Reads channel c of a 48-bit pixel, 6 bytes wide, with the low byte of each channel first.
    auto word = [&](int x, int y, int c) {
        const std::uint8_t* p = out.data() + y * outputStride(4, 48) + x * 6 + 2 * c;
        return p[0] | (p[1] << 8);
    };
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 2; ++y) {
            for (int c = 0; c < 3; ++c) {
                const int v = word(x, y, c);
                // Any of the four input words will do, but nothing else: a mean of the two greens
                // would give 0x0405, and swapped bytes 0x0201, and both fail.
                EXPECT_TRUE(v == 0x0102 || v == 0x0304 || v == 0x0506 || v == 0x0708) << v;
            }
        }
    }
    // Channel 2 of the first pixel is red, and that site holds a red sample itself.
    EXPECT_EQ(word(0, 0, 2), 0x0102);
}

// Without a table the grey is the high byte of the word, found by the byte order given, and it
// fills all three channels.
TEST(GreyExample, SampleReadingByFormat) {
    Bytes out(outputStride(2, 24) * 2);
    const Bytes big = {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34};
    Grey16To24(out.data(), big.data(), 2, 2, 0, 1, 1, nullptr);
    EXPECT_EQ(bgr(out, 2, 24, 0, 0), (std::array<int, 3>{0x12, 0x12, 0x12}));
    const Bytes little = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12};
    Grey16To24(out.data(), little.data(), 2, 2, 0, 1, 0, nullptr);
    EXPECT_EQ(bgr(out, 2, 24, 1, 1), (std::array<int, 3>{0x12, 0x12, 0x12}));

    // With a table both byte orders index entry 0x34 x 256 + 0x12; the grey is its high byte.
    std::vector<std::uint16_t> table(65536, 0);
    // The other entries stay zero, so a kernel that swapped the bytes before the lookup would
    // return 0 instead of 0xab. The input bytes are 0x12, 0x34 for both settings, which shows that
    // the flag does not alter the index.
    table[0x34 * 256 + 0x12] = 0xab00;
    Bytes grey(outputStride(2, 8) * 2);
    for (const int bigEndian : {0, 1}) {
        Grey16To8(grey.data(), big.data(), 2, 2, 0, 1, bigEndian, table.data());
        EXPECT_EQ(grey[0], 0xab) << bigEndian;
    }
}

// A packed group is three bytes for two pixels, so each row here is one group. The single pass
// takes its first and third bytes, 0xa0 and 0xc0, while the two-pass road takes the first and
// second, 0xa0 and 0xb0.
TEST(GreyExample, PackedGroupsAreReadByRoad) {
    const Bytes in = {0xa0, 0xb0, 0xc0, 0xa0, 0xb0, 0xc0};
    Bytes grey(outputStride(2, 8) * 2);
    GreyPackedTo8(grey.data(), in.data(), 2, 2, 0, 1, nullptr);
    EXPECT_EQ(grey[0], 0xa0);
    EXPECT_EQ(grey[1], 0xc0);
    Bytes out(outputStride(2, 24) * 2);
    GreyTwoPassPackedTo24(out.data(), in.data(), 2, 2, 0, 1, 0, nullptr);
    EXPECT_EQ(bgr(out, 2, 24, 0, 0), (std::array<int, 3>{0xa0, 0xa0, 0xa0}));
    EXPECT_EQ(bgr(out, 2, 24, 1, 0), (std::array<int, 3>{0xb0, 0xb0, 0xb0}));
}

TEST(GreyExample, OnlyTheEightBitSinglePassWritesTheFourthByte) {
    const Bytes in8 = {9, 9, 9, 9};
    // Both bytes of each word are 9, so the byte order has no effect on the result.
    const Bytes in16(8, 9);
    Bytes a(16, 0xee);
    Bytes b = a;
    Bytes c = a;
    Grey8To32(a.data(), in8.data(), 2, 2, 0, 1, nullptr);
    Grey16To32(b.data(), in16.data(), 2, 2, 0, 1, 0, nullptr);
    GreyTwoPass8To32(c.data(), in8.data(), 2, 2, 0, 1, 0, nullptr);
    for (int p = 0; p < 4; ++p) {
        // The 8-bit single pass writes the grey itself into the fourth byte; the other two kernels
        // must leave the 0xee fill there.
        EXPECT_EQ(a[4 * p + 3], 9);
        EXPECT_EQ(b[4 * p + 3], 0xee);
        EXPECT_EQ(c[4 * p + 3], 0xee);
        EXPECT_EQ(b[4 * p], 9);
        EXPECT_EQ(c[4 * p], 9);
    }
}

// The field kernel takes no interlaced argument, while the two-pass kernel is told with a 1 to
// read the same bytes as two fields. Seeds 1 to 8 go through each of the four flip combinations
// twice.
TEST(GreyExample, FieldKernelsAgreeWithTwoPassKernels) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const Bytes in = test::randomBytes(6 * 8, seed);
        const int flipX = seed & 1;
        const int flipV = (seed >> 1) & 1;
        Bytes grey(outputStride(6, 8) * 8);
        Bytes rgb(outputStride(6, 24) * 8);
        GreyFields8To8(grey.data(), in.data(), 6, 8, flipX, flipV, nullptr);
        GreyTwoPass8To24(rgb.data(), in.data(), 6, 8, flipX, flipV, 1, nullptr);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 6; ++x) {
                // The two buffers have different strides and pixel sizes, so they are compared by
                // pixel, with green standing for the grey.
                EXPECT_EQ(bgr(rgb, 6, 24, x, y)[1], grey[y * outputStride(6, 8) + x]);
            }
        }
    }
}

// The phase is red, green over green, blue, so 10 lands in red, 20 and 30 in green and 40 in blue.
// The buffer starts at zero, so the other channels are expected to be zero whether placement
// clears them or leaves them.
TEST(PlacementExample, SamplesLandInTheirOwnChannel) {
    const Bytes in = {10, 20, 30, 40};
    Bytes out(outputStride(2, 24) * 2, 0);
    PlaceSamples8To24(out.data(), in.data(), 2, 2, 0, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(bgr(out, 2, 24, 0, 0), (std::array<int, 3>{0, 0, 10}));
    EXPECT_EQ(bgr(out, 2, 24, 1, 0), (std::array<int, 3>{0, 20, 0}));
    EXPECT_EQ(bgr(out, 2, 24, 0, 1), (std::array<int, 3>{0, 30, 0}));
    EXPECT_EQ(bgr(out, 2, 24, 1, 1), (std::array<int, 3>{40, 0, 0}));

    // Mirrored, the first sample of every row lands in the last pixel, still red.
    Bytes mirrored(outputStride(2, 24) * 2, 0);
    PlaceSamples8To24(mirrored.data(), in.data(), 2, 2, 0, 0, 1, 1, 0, nullptr);
    EXPECT_EQ(bgr(mirrored, 2, 24, 1, 0), (std::array<int, 3>{0, 0, 10}));
}

TEST(PlacementExample, FieldsInterleave) {
    const Bytes in = {0, 0, 2, 2, 1, 1, 3, 3};  // frame rows 0, 2 then 1, 3
    Bytes out(outputStride(2, 24) * 4, 0xff);
    // The first pixel is green and the first row holds red, so column 0 is green on even rows and
    // blue on odd ones; hence the channel index 1 or 0 below. Each sample's value is its frame
    // row, and the 0xff fill tells a written 0 in row 0 from an untouched byte.
    PlaceSamples8To24(out.data(), in.data(), 2, 4, 0, 1, 0, 1, 1, nullptr);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(bgr(out, 2, 24, 0, row)[row % 2 == 0 ? 1 : 0], row) << row;
    }
}

// From the word 0x1234, narrow output keeps the high byte, while 48-bit output keeps both and
// stores them low byte first, although the input is big-endian. Red is the third channel, so it
// sits at byte 2 of a 24-bit pixel and at bytes 4 and 5 of a 48-bit one.
TEST(PlacementExample, ChannelValuesByFormat) {
    const Bytes big = {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34};
    Bytes out24(outputStride(2, 24) * 2, 0);
    PlaceSamples16To24(out24.data(), big.data(), 2, 2, 0, 0, 0, 1, 0, 1, nullptr);
    EXPECT_EQ(out24[2], 0x12);
    Bytes out48(outputStride(2, 48) * 2, 0);
    PlaceSamples16To48(out48.data(), big.data(), 2, 2, 0, 0, 0, 1, 0, 1, nullptr);
    EXPECT_EQ(out48[4], 0x34);
    EXPECT_EQ(out48[5], 0x12);

    const Bytes packed = {0xa0, 0xb0, 0xc0, 0xa0, 0xb0, 0xc0};
    Bytes outPacked(outputStride(2, 24) * 2, 0);
    // Placement reads the first two bytes of a packed group, as the two-pass grey road does; the
    // third, 0xc0, must not appear in either pixel.
    PlaceSamplesPackedTo24(outPacked.data(), packed.data(), 2, 2, 0, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(bgr(outPacked, 2, 24, 0, 0), (std::array<int, 3>{0, 0, 0xa0}));
    EXPECT_EQ(bgr(outPacked, 2, 24, 1, 0), (std::array<int, 3>{0, 0xb0, 0}));
}

}  // namespace
}  // namespace vobx
