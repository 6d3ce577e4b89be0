// Negotiation's format blocks from their bytes: the fields read at their offsets, short or
// absent blocks refused, which raw inputs and RGB outputs connect, and which samples convert.

#include "conversion/video_format.h"

#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/mosaic_codes.h"

namespace vobx {
namespace {

using Block = std::vector<std::uint8_t>;

// Stores v low byte first, so 0x01020304 lands as 04 03 02 01. The block must already hold at + 4
// bytes, because operator[] neither grows the vector nor checks the index.
void put32(Block& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A VIDEOINFOHEADER (or, with palette, a VIDEOINFO) with these bitmap fields; other bytes 0xCC
// so that a field read at a wrong offset shows.
Block block(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t code,
            bool palette = false) {
    // With palette only the length changes; the extra bytes keep the 0xCC fill, so such a block
    // tests the size and not the palette entries.
    Block b(palette ? kVideoInfoSize : kVideoInfoHeaderSize, 0xCC);
    // The offsets follow VIDEOINFOHEADER: two 16-byte rectangles come before the bit rate at 32,
    // and the BITMAPINFOHEADER starts at 48, which puts width at 52, height at 56, bit count at 62
    // and compression at 64.
    put32(b, 32, 123456);
    // The cast keeps a negative number's two's complement bits: -640 is stored as 0xFFFFFD80 and
    // must be read back as signed.
    put32(b, 52, static_cast<std::uint32_t>(width));
    put32(b, 56, static_cast<std::uint32_t>(height));
    b[62] = static_cast<std::uint8_t>(bits);
    b[63] = static_cast<std::uint8_t>(bits >> 8);
    put32(b, 64, code);
    return b;
}

const PixelFormatLayout& layout(PixelFormat f) {
    return pixelFormatOr(f, kPixel8);
}

// Both dimensions are negative so that an unsigned read, or one that drops the sign, fails the
// comparison.
TEST(VideoFormat, FieldsAtTheirOffsetsAndShortBlocksRefused) {
    const Block b = block(-640, -480, 16, mosaicCode("GRBG"));
    const auto f = parseVideoFormat(b.data(), b.size());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bitRate, 123456u);
    EXPECT_EQ(f->width, -640);
    EXPECT_EQ(f->height, -480);
    EXPECT_EQ(f->bitCount, 16);
    EXPECT_EQ(f->compression, mosaicCode("GRBG"));
    // The buffer itself is still complete here; only the stated size is one byte too small, so the
    // refusal must come from the size argument. The next check is the reverse, a sufficient size
    // with no data.
    EXPECT_FALSE(parseVideoFormat(b.data(), kVideoInfoHeaderSize - 1));
    EXPECT_FALSE(parseVideoFormat(nullptr, kVideoInfoHeaderSize));
}

TEST(VideoFormat, RawInputVerdicts) {
    struct Case {
        const char* name;
        Block bytes;
        PixelFormat pixelFormat;
        InputVerdict verdict;
    };
    const std::uint32_t grbg = mosaicCode("GRBG");
    // Most refusals differ from an accepted case in one property. Width 641 by 3 rows at 12 bits
    // is 2884.5 bytes, so acceptance does not depend on a whole number of bytes. 23170 x 23171 at
    // 4 bytes is 2 147 488 280, just past 2 147 483 647. 65536 x 32768 at 2 bytes is exactly 2^32,
    // which would wrap to 0 in 32-bit arithmetic, and INT32_MIN has no positive counterpart in 32
    // bits.
    const Case cases[] = {
        {"8-bit GRBG", block(640, 480, 8, grbg), kPixel8, InputVerdict::kAccepted},
        {"top-down 16-bit", block(640, -480, 16, grbg), kPixel16LittleEndian,
         InputVerdict::kAccepted},
        {"12-bit packed", block(641, 3, 12, grbg), kPixel12Packed, InputVerdict::kAccepted},
        {"monochrome", block(8, 8, 8, 0), kPixel8, InputVerdict::kAccepted},
        {"short block", Block(kVideoInfoHeaderSize - 1), kPixel8, InputVerdict::kShortBlock},
        {"bit count of another subtype", block(640, 480, 16, grbg), kPixel8,
         InputVerdict::kBitCount},
        {"unknown code", block(640, 480, 8, mosaicCode("ABCD")), kPixel8,
         InputVerdict::kUnknownCode},
        {"width 0", block(0, 480, 8, grbg), kPixel8, InputVerdict::kGeometry},
        {"negative width", block(-640, 480, 8, grbg), kPixel8, InputVerdict::kGeometry},
        {"height 0", block(640, 0, 8, grbg), kPixel8, InputVerdict::kAccepted},
        // 32-bit output of 23170 x 23170 pixels is 2 147 395 600 bytes; one row more is not.
        {"largest output", block(23170, 23170, 8, grbg), kPixel8, InputVerdict::kAccepted},
        {"output beyond 2^31 - 1", block(23170, 23171, 8, grbg), kPixel8, InputVerdict::kGeometry},
        {"frame beyond 2^31 - 1", block(65536, 32768, 16, grbg), kPixel16BigEndian,
         InputVerdict::kGeometry},
        {"height most negative", block(2, INT32_MIN, 8, grbg), kPixel8, InputVerdict::kGeometry},
    };
    for (const Case& c : cases) {
        // The expectations are shared by the whole table and the loop goes on after a failure, so
        // the trace is what tells which case failed.
        SCOPED_TRACE(c.name);
        VideoFormat f;
        EXPECT_EQ(judgeRawInput(c.bytes.data(), c.bytes.size(), layout(c.pixelFormat), &f),
                  c.verdict);
    }
    // Null data with a full size stands outside the table because a Block of that size cannot have
    // a null data pointer.
    VideoFormat f;
    EXPECT_EQ(judgeRawInput(nullptr, kVideoInfoHeaderSize, layout(kPixel8), &f),
              InputVerdict::kShortBlock);
}

TEST(VideoFormat, OutputVerdictsForEachSubtype) {
    // The input is top-down, yet the accepted outputs below have height +32: the heights are
    // matched by magnitude, and the output itself must be bottom-up. The temporary block lives
    // until the end of the full expression, long enough for the parse.
    const VideoFormat colour =
        *parseVideoFormat(block(64, -32, 8, mosaicCode("RGGB")).data(), kVideoInfoHeaderSize);
    // Compression 0 marks the monochrome input, the one for which the table expects RGB8 to be
    // accepted.
    const VideoFormat grey = *parseVideoFormat(block(64, 32, 8, 0).data(), kVideoInfoHeaderSize);
    using V = OutputVerdict;
    struct Case {
        const char* name;
        // Held by reference, so colour and grey have to outlive the table.
        const VideoFormat& input;
        RgbSubtype subtype;
        Block output;
        // 0 leaves the depth free; 32 makes an otherwise valid RGB24 output fail with
        // kForcedDepth.
        int forced;
        V verdict;
        // A refusal still reports the depth that belongs to the subtype, for example 24 for a
        // wrong width. It is 0 only in the kSubtype cases, where no depth applies.
        int depth;
    };
    // RGB8 needs the longer block with its palette: the same fields in a plain header give
    // kShortBlock. For a colour input even the complete RGB8 block is refused, by subtype.
    const Case cases[] = {
        {"RGB24", colour, RgbSubtype::kRgb24, block(64, 32, 24, 0), 0, V::kAccepted, 24},
        {"RGB32", colour, RgbSubtype::kRgb32, block(64, 32, 32, 0), 0, V::kAccepted, 32},
        {"RGB32 forced", colour, RgbSubtype::kRgb32, block(64, 32, 32, 0), 32, V::kAccepted, 32},
        {"RGB24 when 32 is forced", colour, RgbSubtype::kRgb24, block(64, 32, 24, 0), 32,
         V::kForcedDepth, 24},
        {"RGB8 of monochrome", grey, RgbSubtype::kRgb8, block(64, 32, 8, 0, true), 0, V::kAccepted,
         8},
        {"RGB8 without its palette", grey, RgbSubtype::kRgb8, block(64, 32, 8, 0), 0,
         V::kShortBlock, 8},
        {"RGB8 of colour", colour, RgbSubtype::kRgb8, block(64, 32, 8, 0, true), 0, V::kSubtype, 0},
        {"other subtype", colour, RgbSubtype::kOther, block(64, 32, 24, 0), 0, V::kSubtype, 0},
        {"bit count of another subtype", colour, RgbSubtype::kRgb24, block(64, 32, 32, 0), 0,
         V::kBitCount, 24},
        {"other width", colour, RgbSubtype::kRgb24, block(65, 32, 24, 0), 0, V::kGeometry, 24},
        {"top-down output", colour, RgbSubtype::kRgb24, block(64, -32, 24, 0), 0, V::kGeometry, 24},
        {"other height", colour, RgbSubtype::kRgb24, block(64, 31, 24, 0), 0, V::kGeometry, 24},
        {"compressed", colour, RgbSubtype::kRgb24, block(64, 32, 24, 3), 0, V::kCompressed, 24},
        {"short block", colour, RgbSubtype::kRgb24, Block(kVideoInfoHeaderSize - 1), 0,
         V::kShortBlock, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputJudgement j =
            judgeRgbOutput(c.input, c.subtype, c.output.data(), c.output.size(), c.forced);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.depth, c.depth);
    }
    // The fields of the refused block, for the caller's message.
    const Block wide = block(65, 32, 24, 0);
    EXPECT_EQ(judgeRgbOutput(colour, RgbSubtype::kRgb24, wide.data(), wide.size(), 0).format.width,
              65);
    // The size is that of a valid block, so only the null pointer can cause the refusal.
    const Block rgb24 = block(64, 32, 24, 0);
    EXPECT_EQ(judgeRgbOutput(colour, RgbSubtype::kRgb24, nullptr, rgb24.size(), 0).verdict,
              V::kShortBlock);
}

RawFrameFormat rawFormat(std::int32_t width, std::int32_t height, PixelFormat pixelFormat) {
    // Value initialisation zeroes the fields not set below, so the results cannot depend on
    // leftover stack contents.
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    return f;
}

// One sample's lengths against the connected types: a 64 x 48 frame is 3072 bytes at 8 bits,
// 6144 at 16 and 4608 packed; its image 3072, 9216 or 12288 bytes at 8, 24 or 32 bits.
TEST(VideoFormat, SampleLengthVerdicts) {
    constexpr std::int64_t kMax32 = INT32_MAX;
    struct Case {
        const char* name;
        RawFrameFormat format;
        int depth;
        std::int64_t input;
        std::int64_t buffer;
        SampleVerdict verdict;
        // Expected in refused cases too, so a caller can report how many bytes were needed.
        std::int64_t frame;
        // Stays 0 when the input is short, but is filled in when only the buffer is too small.
        std::int64_t image;
        // 0 for every refusal; otherwise the input's samples times the output's bytes per pixel,
        // limited by the buffer.
        std::int64_t delivered;
    };
    const RawFrameFormat eight = rawFormat(64, 48, kPixel8);
    const RawFrameFormat sixteen = rawFormat(64, 48, kPixel16LittleEndian);
    const RawFrameFormat packed = rawFormat(64, 48, kPixel12Packed);
    // 4000 input bytes at 24 bits make 12000: a 9216-byte buffer cuts that to 9216, while one of
    // 20000 bytes lets all 12000 through, more than the image itself. The last case would need
    // 2147483647 x 4 bytes, which overflows 32 bits, so the product must be formed in 64 bits
    // before it is cut to the buffer.
    const Case cases[] = {
        {"a frame into its image", eight, 24, 3072, 9216, SampleVerdict::kAccepted, 3072, 9216,
         9216},
        {"a byte short of a frame", eight, 24, 3071, 9216, SampleVerdict::kShortInput, 3072, 0, 0},
        {"a negative input length", eight, 24, -1, 9216, SampleVerdict::kShortInput, 3072, 0, 0},
        {"a buffer a byte short", eight, 24, 3072, 9215, SampleVerdict::kSmallOutput, 3072, 9216,
         0},
        {"a negative buffer size", eight, 32, 3072, -5, SampleVerdict::kSmallOutput, 3072, 12288,
         0},
        {"a longer input is cut at the buffer", eight, 24, 4000, 9216, SampleVerdict::kAccepted,
         3072, 9216, 9216},
        {"a longer input in a larger buffer", eight, 24, 4000, 20000, SampleVerdict::kAccepted,
         3072, 9216, 12000},
        {"16-bit samples to 32 bits", sixteen, 32, 6144, 12288, SampleVerdict::kAccepted, 6144,
         12288, 12288},
        {"packed samples to 24 bits", packed, 24, 4608, 9216, SampleVerdict::kAccepted, 4608, 9216,
         9216},
        {"packed, a byte short", packed, 24, 4607, 9216, SampleVerdict::kShortInput, 4608, 0, 0},
        {"grey output keeps the input's length", eight, 8, 3072, 3072, SampleVerdict::kAccepted,
         3072, 3072, 3072},
        // Rows of 9 bytes padded to 12: the length follows the input, not the padded image.
        {"padded rows", rawFormat(3, 2, kPixel8), 24, 6, 24, SampleVerdict::kAccepted, 6, 24, 18},
        {"the largest accepted geometry", rawFormat(23170, 23170, kPixel8), 32, 536848900, kMax32,
         SampleVerdict::kAccepted, 536848900, 2147395600, 2147395600},
        {"the longest input at 32 bits", eight, 32, kMax32, kMax32, SampleVerdict::kAccepted, 3072,
         12288, kMax32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleJudgement j = judgeSample(c.format, c.depth, c.input, c.buffer);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.frameBytes, c.frame);
        EXPECT_EQ(j.imageBytes, c.image);
        EXPECT_EQ(j.delivered, c.delivered);
    }
}

TEST(VideoFormat, AnnouncedSampleSizes) {
    struct Case {
        std::uint32_t input;
        int depth;
        PixelFormat pixelFormat;
        std::uint32_t output;
    };
    // The output is the number of samples times the bytes per pixel: 6144 bytes at 16 bits are
    // 3072 samples, hence 12288 at 32 bits, and 4608 packed bytes are also 3072 samples, hence
    // 9216 at 24. A size of 0 stays 0. 0x40000001 x 4 is 0x100000004, of which the low 32 bits
    // leave 4.
    const Case cases[] = {
        {3072, 8, kPixel8, 3072},
        {3072, 24, kPixel8, 9216},
        {6144, 32, kPixel16BigEndian, 12288},
        {4608, 24, kPixel12Packed, 9216},
        {0, 32, kPixel8, 0},
        {0x40000001u, 32, kPixel8, 4},  // the types' sample sizes are 32-bit
    };
    for (const Case& c : cases) {
        // These cases have no name, so the message carries the inputs instead.
        EXPECT_EQ(announcedSampleSize(c.input, c.depth, c.pixelFormat), c.output)
            << c.input << " " << c.depth << " " << c.pixelFormat;
    }
}

}  // namespace
}  // namespace vobx
