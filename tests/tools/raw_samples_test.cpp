// Frame sizes with their 32-bit limit, and how samples are stored in each pixel format.

#include "tools/raw_samples.h"

#include <vobx/records.h>

#include <gtest/gtest.h>

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RawSamples, FrameAndImageBytes) {
    // Serves both tables below. In the second one pixelFormat holds the output depth in bits, not
    // a pixel format.
    struct Case {
        int width;
        int height;
        int pixelFormat;
        std::optional<std::size_t> bytes;
    };
    // Packed 12-bit puts two samples in three bytes: 1280 x 1024 x 3 / 2 = 1966080. The limit is
    // 2147483647: 46340 squared is 2147395600 and fits, 46341 squared is 2147488281 and does not,
    // and 65536 x 32768 is one too many. For -4 x -2 the product is positive, so each dimension's
    // sign has to be looked at by itself.
    const Case frames[] = {
        {1280, 1024, kPixel8, 1310720},
        {1280, 1024, kPixel16BigEndian, 2621440},
        {1280, 1024, kPixel16LittleEndian, 2621440},
        {1280, 1024, kPixel12Packed, 1966080},
        {3, 2, kPixel12Packed, 12},  // an odd row ends in a whole group
        {46340, 46340, kPixel8, 2147395600},
        {46341, 46341, kPixel8, std::nullopt},
        {65536, 32768, kPixel8, std::nullopt},
        {0x7FFFFFFF, 0x7FFFFFFF, kPixel16LittleEndian, std::nullopt},
        {0, 4, kPixel8, std::nullopt},
        {4, 0, kPixel8, std::nullopt},
        {-4, -2, kPixel8, std::nullopt},
    };
    for (const Case& c : frames) {
        EXPECT_EQ(frameBytes(c.width, c.height, c.pixelFormat), c.bytes)
            << c.width << " x " << c.height << " format " << c.pixelFormat;
    }
    // Rows are padded to a multiple of 4 bytes: at depth 8, 6 becomes 8 and 8 x 3 = 24. The
    // largest square at depth 48 needs more than 64 bits, so a plain 64-bit product would wrap and
    // could look small enough.
    const Case images[] = {
        {6, 3, 24, 60},  // rows padded from 18 to 20 bytes
        {6, 3, 8, 24},
        {6, 3, 32, 72},
        {6, 3, 48, 108},
        {0x7FFFFFFF, 1, 48, std::nullopt},
        {0x7FFFFFFF, 0x7FFFFFFF, 48, std::nullopt},
        {1, -1, 24, std::nullopt},
    };
    for (const Case& c : images) {
        EXPECT_EQ(imageBytes(c.width, c.height, c.pixelFormat), c.bytes)
            << c.width << " x " << c.height << " depth " << c.pixelFormat;
    }
}

TEST(RawSamples, PixelFormatNames) {
    // Relies on the format constants being consecutive integers from kPixel8 to kPixel12Packed.
    for (int format = kPixel8; format <= kPixel12Packed; ++format) {
        EXPECT_EQ(pixelFormatFromName(pixelFormatName(format)), format);
    }
    EXPECT_EQ(pixelFormatFromName("16"), std::nullopt);
    EXPECT_EQ(pixelFormatFromName("12"), std::nullopt);
    EXPECT_EQ(pixelFormatFromName("16BE"), std::nullopt);
}

TEST(RawSamples, PackEachFormat) {
    // The low bits are cut, not rounded: 0xABCD becomes 0xAB in 8 bits, where rounding would give
    // 0xAC.
    const std::vector<std::uint16_t> samples = {0xABCD, 0x1234, 0xFFF0, 0x001F};
    struct Case {
        int pixelFormat;
        Bytes bytes;
    };
    const Case cases[] = {
        {kPixel8, {0xAB, 0x12, 0xFF, 0x00}},
        {kPixel16BigEndian, {0xAB, 0xCD, 0x12, 0x34, 0xFF, 0xF0, 0x00, 0x1F}},
        {kPixel16LittleEndian, {0xCD, 0xAB, 0x34, 0x12, 0xF0, 0xFF, 0x1F, 0x00}},
        // 12-bit values 0xABC 0x123 0xFFF 0x001: the upper bytes, then both low nibbles.
        {kPixel12Packed, {0xAB, 0x12, 0x3C, 0xFF, 0x00, 0x1F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packSamples(samples, 4, 1, c.pixelFormat), c.bytes) << c.pixelFormat;
    }
}

TEST(RawSamples, PackedOddRowsEachEndInAGroup) {
    const std::vector<std::uint16_t> samples = {0x1110, 0x2220, 0x3330,   // row 0
                                                0x4440, 0x5550, 0x6660};  // row 1
    // In row 0, 0x111 and 0x222 give 11 22 21, the third byte holding the second sample's low
    // nibble above the first's. The lone 0x333 is paired with a zero sample and gives 33 00 03, so
    // row 1 starts on a fresh group.
    const Bytes expected = {0x11, 0x22, 0x21, 0x33, 0x00, 0x03, 0x44, 0x55, 0x54, 0x66, 0x00, 0x06};
    EXPECT_EQ(packSamples(samples, 3, 2, kPixel12Packed), expected);
}

}  // namespace
}  // namespace vobx::tools
