// The pixel format table: each format's layout and the byte counts derived from it, in the
// integer types their callers use.

#include "conversion/pixel_format.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vobx {
namespace {

struct LayoutCase {
    PixelFormat pixelFormat;
    int bitsPerSample;
    bool sixteenBit;
    bool littleEndian;
    std::int64_t frameOf5;  // bytes of five samples, a packed count truncated
    std::int64_t rowOf5;    // bytes of a row of five samples, ending in a whole group
    std::int64_t samplesIn12;
};

constexpr LayoutCase kLayouts[] = {
    {kPixel8, 8, false, false, 5, 5, 12},
    {kPixel16BigEndian, 16, true, false, 10, 10, 6},
    {kPixel16LittleEndian, 16, true, true, 10, 10, 6},
    {kPixel12Packed, 12, false, false, 7, 9, 8},
};

TEST(PixelFormats, LayoutAndCounts) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.pixelFormat);
        const PixelFormatLayout* layout = findPixelFormat(c.pixelFormat);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->pixelFormat, c.pixelFormat);
        EXPECT_EQ(layout->bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(isSixteenBit(c.pixelFormat), c.sixteenBit);
        EXPECT_EQ(isLittleEndian(c.pixelFormat), c.littleEndian);
        EXPECT_EQ(layout->bytesOf(std::int64_t{5}), c.frameOf5);
        EXPECT_EQ(layout->rowBytes(std::int64_t{5}), c.rowOf5);
        EXPECT_EQ(layout->samplesIn(std::int64_t{12}), c.samplesIn12);
        // A whole group's bytes hold its samples' bits exactly.
        EXPECT_EQ(layout->groupBytes() * 8, layout->groupSamples() * c.bitsPerSample);
    }
}

TEST(PixelFormats, UnknownCodesFallBackAsTheCallerSays) {
    for (const std::int32_t code : {-1, 4, 0x7FFFFFFF}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(findPixelFormat(code), nullptr);
        EXPECT_FALSE(isSixteenBit(code));
        EXPECT_FALSE(isLittleEndian(code));
        EXPECT_EQ(pixelFormatOr(code, kPixel8).pixelFormat, kPixel8);
        EXPECT_EQ(pixelFormatOr(code, kPixel16LittleEndian).pixelFormat, kPixel16LittleEndian);
    }
    EXPECT_EQ(pixelFormatOr(kPixel12Packed, kPixel8).pixelFormat, kPixel12Packed);
}

// An unsigned 32-bit count wraps in its product as the media type's field does, and a 64-bit
// count of the same bytes does not.
TEST(PixelFormats, CountsStayInTheCallersType) {
    const PixelFormatLayout& packed = *findPixelFormat(kPixel12Packed);
    EXPECT_EQ(packed.samplesIn(std::uint32_t{0xFFFFFFFF}), 0xFFFFFFFEu / 3);
    EXPECT_EQ(packed.samplesIn(std::int64_t{0xFFFFFFFF}), std::int64_t{0xFFFFFFFF} * 2 / 3);
    EXPECT_EQ(packed.bytesOf(std::int64_t{65536} * 65536),
              (std::int64_t{1} << 32) + (std::int64_t{1} << 31));
}

}  // namespace
}  // namespace vobx
