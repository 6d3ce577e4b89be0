// The per-call conversion: the frame descriptor and the colour block are parsed from caller
// bytes, applied to copies of the records, and the copies converted by ConvertRawFrame. Every
// case is checked against ConvertRawFrame on records set up by hand the same way.

#include <vobx/convert.h>
#include <vobx/convert_frame.h>
#include <vobx/tone.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_block.h"
#include "conversion/caller_block.h"
#include "conversion/frame_descriptor.h"
#include "tests/support/random_frame.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v at offset with the lowest byte first, whatever the host's byte order: 300 (0x12C)
// becomes 2C 01 00 00. There is no bounds check, so the caller must have sized b to at least
// offset + 4 bytes.
void putLe32(Bytes& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Stores the bit pattern of v rather than a converted number, so fractions, negative values and
// NaN reach the parser exactly as given.
void putFloat(Bytes& b, std::size_t offset, float v) {
    putLe32(b, offset, std::bit_cast<std::uint32_t>(v));
}

// A descriptor with noise in every field it does not read.
Bytes descriptor(std::int32_t width, std::int32_t height, std::uint32_t samples,
                 std::uint32_t flags, std::uint32_t interlacedWord = 0,
                 std::uint32_t size = kFrameDescriptorSize) {
    // The buffer has the full length whatever size is declared, so a case with a wrong size is
    // refused for its size field and not for missing bytes. Bytes 16 to 19, 24 to 35 and
    // everything from 40 on keep the noise, and a parser that took a field from there would miss
    // the expected values.
    Bytes b = test::randomBytes(kFrameDescriptorSize, 17);
    putLe32(b, 0, size);
    // Negative sizes keep their two's complement bits through the cast, so -8 is stored as F8 FF
    // FF FF.
    putLe32(b, 4, static_cast<std::uint32_t>(width));
    putLe32(b, 8, static_cast<std::uint32_t>(height));
    putLe32(b, 12, samples);
    putLe32(b, 20, flags);
    // The whole word is written, not just its low byte, so that a case can set the upper three
    // bytes alone and show that they do not count.
    putLe32(b, 36, interlacedWord);
    return b;
}

// Builds the short form: declared size, method and matrix index, four bytes each. An index of -1
// goes in as FF FF FF FF, which the refusal cases use.
Bytes shortColour(std::int32_t method, std::int32_t matrix) {
    Bytes b(kShortColourBlockSize);
    putLe32(b, 0, kShortColourBlockSize);
    putLe32(b, 4, static_cast<std::uint32_t>(method));
    putLe32(b, 8, static_cast<std::uint32_t>(matrix));
    return b;
}

// Builds the full form. The meaning of a, b and c depends on white: when it is false they are the
// gain and the two white balance values in hundredths, when it is true they are the three
// components of a colour handed to WhiteBalanceFromColor.
Bytes fullColour(std::int32_t method, std::int32_t matrix, std::int32_t flipX, std::int32_t flipY,
                 float hue, float saturation, bool white, float a, float b, float c) {
    Bytes block(kColourBlockSize);
    putLe32(block, 0, kColourBlockSize);
    putLe32(block, 4, static_cast<std::uint32_t>(method));
    putLe32(block, 8, static_cast<std::uint32_t>(matrix));
    putLe32(block, 12, static_cast<std::uint32_t>(flipX));
    putLe32(block, 16, static_cast<std::uint32_t>(flipY));
    putFloat(block, 20, hue);
    putFloat(block, 24, saturation);
    putLe32(block, 28, white ? 1 : 0);
    putFloat(block, 32, a);
    putFloat(block, 36, b);
    putFloat(block, 40, c);
    return block;
}

// Each case parses one block and compares every field of the result. The expected values are
// listed as width, height, first row blue, first pixel green, monochrome, interlaced, bottom-up
// and pixel format; refused cases leave them empty because they are not looked at.
TEST(FrameDescriptor, FieldsAndRefusals) {
    struct Case {
        const char* what;
        Bytes block;
        bool accepted;
        FrameDescriptor expected;
    };
    // With all flag bits set and sample code 0 the format is still kPixel8, since bit 1 chooses
    // the byte order of 16-bit samples only. Interlaced stays 0 in that case because it comes from
    // the low byte of the word at offset 36 and not from the flags.
    const Case cases[] = {
        {"8-bit, no flags", descriptor(64, 32, 0, 0), true, {64, 32, 0, 0, 0, 0, 0, kPixel8}},
        {"16-bit without bit 1 is most significant byte first",
         descriptor(8, 4, 1, 0),
         true,
         {8, 4, 0, 0, 0, 0, 0, kPixel16BigEndian}},
        {"16-bit with bit 1",
         descriptor(8, 4, 1, 0x02),
         true,
         {8, 4, 0, 0, 0, 0, 0, kPixel16LittleEndian}},
        {"12-bit packed", descriptor(8, 4, 12, 0x02), true, {8, 4, 0, 0, 0, 0, 0, kPixel12Packed}},
        {"every flag, ignored bits set",
         descriptor(8, 4, 0, 0xFFFFFFFFu),
         true,
         {8, 4, 1, 1, 1, 0, 1, kPixel8}},
        {"phase bits", descriptor(8, 4, 0, 0x0C), true, {8, 4, 1, 1, 0, 0, 0, kPixel8}},
        {"interlaced low byte", descriptor(8, 4, 0, 0, 0x01), true, {8, 4, 0, 0, 0, 1, 0, kPixel8}},
        {"interlaced upper bytes only",
         descriptor(8, 4, 0, 0, 0xFFFFFF00u),
         true,
         {8, 4, 0, 0, 0, 0, 0, kPixel8}},
        {"negative sizes pass through",
         descriptor(-8, -4, 0, 0),
         true,
         {-8, -4, 0, 0, 0, 0, 0, kPixel8}},
        {"size 48", descriptor(8, 4, 0, 0, 0, 48), false, {}},
        {"size 56", descriptor(8, 4, 0, 0, 0, 56), false, {}},
        {"size 0", descriptor(8, 4, 0, 0, 0, 0), false, {}},
        {"sample format 2", descriptor(8, 4, 2, 0), false, {}},
        {"sample format 3", descriptor(8, 4, 3, 0), false, {}},
        {"sample format 16", descriptor(8, 4, 16, 0), false, {}},
        {"sample format 0xFFFFFFFF", descriptor(8, 4, 0xFFFFFFFFu, 0), false, {}},
        {"shorter than its size",
         [] {
             // The size field still declares the full size while the last byte is gone, so this
             // case reaches the check of the length given, not the check of the size declared.
             Bytes b = descriptor(8, 4, 0, 0);
             b.pop_back();
             return b;
         }(),
         false,
         {}},
        {"no size field", Bytes{52, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parseFrameDescriptor(c.block);
        // This has to be a fatal check: the comparisons below dereference parsed, which must hold
        // a value whenever the case is an accepted one.
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (c.accepted) {
            const FrameDescriptor& e = c.expected;
            EXPECT_EQ(parsed->width, e.width);
            EXPECT_EQ(parsed->height, e.height);
            EXPECT_EQ(parsed->firstRowBlue, e.firstRowBlue);
            EXPECT_EQ(parsed->firstPixelGreen, e.firstPixelGreen);
            EXPECT_EQ(parsed->monochrome, e.monochrome);
            EXPECT_EQ(parsed->interlaced, e.interlaced);
            EXPECT_EQ(parsed->bottomUp, e.bottomUp);
            EXPECT_EQ(parsed->pixelFormat, e.pixelFormat);
        }
    }
}

TEST(FrameDescriptor, AppliedFieldsOnlyChangeWhatItCarries) {
    RawFrameFormat format{};
    // The descriptor has no field for the complementary mosaic. Starting it at 1 instead of 0
    // shows the difference between a member left alone and one that was reset.
    format.complementaryMosaic = 1;
    // 0x1F sets the byte order bit, both phase bits and the monochrome and bottom-up flags, and
    // the last argument sets interlaced, so every member checked below has to change from its zero
    // start.
    const auto parsed = parseFrameDescriptor(descriptor(16, 8, 1, 0x1F, 1));
    ASSERT_TRUE(parsed);
    applyFrameDescriptor(*parsed, format);
    EXPECT_EQ(format.width, 16);
    EXPECT_EQ(format.height, 8);
    EXPECT_EQ(format.firstRowBlue, 1);
    EXPECT_EQ(format.firstPixelGreen, 1);
    EXPECT_EQ(format.monochrome, 1);
    EXPECT_EQ(format.interlaced, 1);
    EXPECT_EQ(format.bottomUp, 1);
    EXPECT_EQ(format.pixelFormat, kPixel16LittleEndian);
    EXPECT_EQ(format.complementaryMosaic, 1);
}

// A block whose size is not a listed one is read no further than its size field: under
// AddressSanitizer a read past these four bytes would fail the test.
TEST(CallerBlock, ReadsOnlyWhatTheCallerDeclared) {
    constexpr std::uint32_t kSizes[] = {44, 12};
    // The values include the direct neighbours of both listed sizes, 11 and 13 around 12, 43 and
    // 45 around 44, so a range test in place of an exact match would show.
    for (const std::uint32_t size : {0u, 4u, 11u, 13u, 43u, 45u, 52u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        // A heap block of exactly four bytes puts the end of the allocation right behind the size
        // field, which is what lets AddressSanitizer notice a read of a fifth byte.
        auto* field = new std::uint8_t[4];
        Bytes b(4);
        putLe32(b, 0, size);
        std::memcpy(field, b.data(), 4);
        const auto span = declaredBlock(field, kSizes);
        // For an unlisted size the span covers the size field alone, and the parser then has to
        // refuse it. These are non-fatal checks, so the delete below still runs after a failure;
        // it must come after the last use of span, which points into field.
        EXPECT_EQ(span.size(), 4u);
        EXPECT_FALSE(parseColourBlock(span));
        delete[] field;
    }
    const Bytes full = fullColour(1, 2, 0, 0, 0, 1, false, 1, 0, 0);
    EXPECT_EQ(declaredBlock(full.data(), kSizes).size(), 44u);
    // The temporary block lives until the end of the full expression, so the span is still valid
    // when its size is taken. It must not be kept beyond this line.
    EXPECT_EQ(declaredBlock(shortColour(1, 2).data(), kSizes).size(), 12u);
}

TEST(ColourBlock, ParsedAndApplied) {
    // The base values differ from those the blocks carry wherever a test needs to see a change or
    // its absence. satU and satV differ from each other so that one saturation written to both is
    // visible, and matrixDirty is 0 so that a later 1 can only come from applyColourBlock.
    ConversionSettings base;
    base.correctionMatrix = 14;
    base.demosaicMethod = 2;
    base.flipX = 1;
    base.flipY = 1;
    base.satU = 0.5;
    base.satV = 0.7;
    base.hue = 3;
    base.wbU = 0.25;
    base.wbV = -0.25;
    base.gain = 2;
    base.matrixDirty = 0;

    {
        SCOPED_TRACE("short form: method and index only");
        ConversionSettings s = base;
        const auto block = parseColourBlock(shortColour(8, 3));
        ASSERT_TRUE(block);
        EXPECT_FALSE(block->full);
        ASSERT_TRUE(applyColourBlock(*block, s));
        EXPECT_EQ(s.demosaicMethod, 8);
        EXPECT_EQ(s.correctionMatrix, 3);
        EXPECT_EQ(s.matrixDirty, 1);
        // From here on the members are ones the short form does not carry, so they must still hold
        // what base gave them.
        EXPECT_EQ(s.flipX, 1);
        EXPECT_EQ(s.satU, 0.5);
        EXPECT_EQ(s.gain, 2);
    }
    {
        SCOPED_TRACE("full form, gain and white balance in hundredths");
        ConversionSettings s = base;
        const auto block =
            parseColourBlock(fullColour(1, 15, 0, 1, 90, 1.5f, false, 1.25f, 50, -20));
        ASSERT_TRUE(block);
        ASSERT_TRUE(applyColourBlock(*block, s));
        EXPECT_EQ(s.demosaicMethod, 1);
        EXPECT_EQ(s.correctionMatrix, 15);
        EXPECT_EQ(s.flipX, 0);
        EXPECT_EQ(s.flipY, 1);
        // The comparisons are exact. 90, 1.5 and 1.25 have exact float forms, so widening them to
        // double changes nothing and plain literals can be used.
        EXPECT_EQ(s.hue, 90.0);
        EXPECT_EQ(s.satU, 1.5);
        EXPECT_EQ(s.satV, 1.5);
        EXPECT_EQ(s.gain, 1.25);
        // The expected value repeats the arithmetic, widening the float first and then multiplying
        // by 0.01 in double, because EXPECT_EQ allows no rounding difference. 50 gives about 0.5
        // and -20 about -0.2.
        EXPECT_EQ(s.wbU, static_cast<double>(50.0f) * 0.01);
        EXPECT_EQ(s.wbV, static_cast<double>(-20.0f) * 0.01);
    }
    {
        SCOPED_TRACE("full form, white colour through WhiteBalanceFromColor");
        ConversionSettings s = base;
        const auto block =
            parseColourBlock(fullColour(2, 14, 0, 0, 0, 0.8f, true, 0.9f, 1.0f, 1.2f));
        ASSERT_TRUE(block);
        ASSERT_TRUE(applyColourBlock(*block, s));
        ConversionSettings expected = base;
        // 0.8f stays a float literal, since its widened value is not equal to the double 0.8. The
        // saturation is set before the call below so that WhiteBalanceFromColor sees the block's
        // value and not the 0.5 and 0.7 of base.
        expected.satU = expected.satV = 0.8f;
        ASSERT_TRUE(WhiteBalanceFromColor(expected, 0.9f, 1.0f, 1.2f));
        EXPECT_EQ(s.gain, expected.gain);
        EXPECT_EQ(s.wbU, expected.wbU);
        EXPECT_EQ(s.wbV, expected.wbV);
    }
    struct Refusal {
        const char* what;
        Bytes block;
        // Tells the stage that refuses: false means parseColourBlock returns nothing, true means
        // the block parses and applyColourBlock must return false.
        bool parses;
    };
    // The block is grown to 13 bytes to match its declared 13, so the unlisted size is the sole
    // reason for the refusal. The truncated block is the opposite case: a listed size of 44 with
    // just 43 bytes behind it.
    Bytes size13 = shortColour(1, 1);
    putLe32(size13, 0, 13);
    size13.push_back(0);
    Bytes truncated = fullColour(1, 1, 0, 0, 0, 1, false, 1, 0, 0);
    truncated.resize(43);
    // NaN has a case of its own because each ordered comparison with it is false: a test written
    // as "saturation below the bound" would let it pass. 0.0499 here and 0.0501 after the loop
    // enclose the bound from both sides.
    const Refusal refusals[] = {
        {"white colour with saturation just below 0.05",
         fullColour(2, 14, 0, 0, 0, 0.0499f, true, 1, 1, 1), true},
        {"white colour with saturation 0", fullColour(2, 14, 0, 0, 0, 0, true, 1, 1, 1), true},
        {"white colour with NaN saturation",
         fullColour(2, 14, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), true, 1, 1, 1), true},
        {"size 13", size13, false},
        {"44 bytes declared, 43 given", truncated, false},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const auto block = parseColourBlock(r.block);
        ASSERT_EQ(block.has_value(), r.parses);
        if (block) {
            ConversionSettings s = base;
            EXPECT_FALSE(applyColourBlock(*block, s));
        }
    }
    // Just above the bound a white colour is accepted.
    ConversionSettings s = base;
    EXPECT_TRUE(
        applyColourBlock(*parseColourBlock(fullColour(2, 14, 0, 0, 0, 0.0501f, true, 1, 1, 1)), s));
}

// Filter-like records: a colour 8-bit frame, settings with a matrix from the table.
struct Records {
    RawFrameFormat format{};
    ConversionSettings settings;
    CorrectionMatrixTable table;

    // Fills the records in the order the matrix needs: the index and the adjustments first, then
    // the table slot that the index names, then the rebuild that works from both. Tests without a
    // colour block rely on the matrix being ready once the constructor returns.
    Records() {
        format.width = 16;
        format.height = 8;
        format.firstPixelGreen = 1;
        format.pixelFormat = kPixel8;
        settings.demosaicMethod = 2;
        settings.correctionMatrix = 2;
        settings.satU = 1.3;
        settings.satV = 0.9;
        settings.hue = 12;
        settings.gain = 1.1;
        table.slots[2] = FixedMatrix{4500, -200, -300, 0, -150, 4400, -150, 0, -400, -100, 4600, 0};
        // A non-fatal check, because the fatal ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(RebuildColorMatrix(settings, table));
    }
};

// Bytes of a raw frame without row padding. Packed 12-bit rows hold two samples in three bytes, so
// 12 x 6 is 72 samples and 108 bytes, against 72 for 8-bit and 144 for 16-bit. The width is
// widened before the multiplication, and both sizes must be positive.
std::size_t inputBytes(const RawFrameFormat& f) {
    const std::size_t n = static_cast<std::size_t>(f.width) * f.height;
    return f.pixelFormat == kPixel8 ? n : f.pixelFormat == kPixel12Packed ? n * 3 / 2 : 2 * n;
}

std::size_t outputBytes(const RawFrameFormat& f, int depth) {
    return outputStride(f.width, depth) * static_cast<std::size_t>(f.height);
}

// ConvertRawFrame on records prepared by hand, into a buffer with the same canary fill.
Bytes expectedFrame(const RawFrameFormat& f, ConversionSettings s, const CorrectionMatrixTable& t,
                    int depth, const Bytes& input) {
    // The settings came in by value, so composing the matrix and changing the table pointer here
    // stay out of the caller's records.
    EXPECT_TRUE(ComposeColorMatrix(s, t));
    std::vector<std::uint16_t> table16;
    // The pointer may still refer to a table of the caller. It is cleared for all formats and set
    // again only when a table is built below, so no conversion here uses a table from outside.
    s.toneTable16 = nullptr;
    if ((f.pixelFormat == kPixel16BigEndian || f.pixelFormat == kPixel16LittleEndian) &&
        s.toneTableSize != 0) {
        // The vector is declared outside this block because the settings keep a bare pointer into
        // it until ConvertRawFrame has returned. The 8-bit record is dereferenced below, so a
        // caller with a nonzero toneTableSize must also have set toneTable8.
        table16.resize(kToneTable16Entries);
        EXPECT_TRUE(BuildToneTable16(table16.data(), *s.toneTable8, s.toneTableSize,
                                     f.pixelFormat == kPixel16LittleEndian));
        s.toneTable16 = table16.data();
    }
    // Seed 5 is also used for the output buffers in the tests that fill them with noise. Bytes
    // that the conversion leaves alone then compare equal, while a byte written on one side only
    // is very likely to differ.
    Bytes out = test::randomBytes(outputBytes(f, depth), 5);
    EXPECT_EQ(ConvertRawFrame(out.data(), input.data(), depth, f, s), 1);
    return out;
}

TEST(ConvertFrame, WithoutBlocksConvertsAsTheStream) {
    Records r;
    const Bytes input = test::randomBytes(inputBytes(r.format), 1);
    for (const int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        Bytes out = test::randomBytes(outputBytes(r.format, depth), 5);
        // Both block pointers are null, so the records apply as they are. Their matrix was already
        // built by the Records constructor, which is why the plain ConvertRawFrame below needs no
        // preparation.
        ASSERT_EQ(convertFrame(out.data(), input.data(), depth, r.format, r.settings, r.table,
                               nullptr, nullptr),
                  kOk);
        Bytes stream = test::randomBytes(outputBytes(r.format, depth), 5);
        ASSERT_EQ(ConvertRawFrame(stream.data(), input.data(), depth, r.format, r.settings), 1);
        EXPECT_EQ(out, stream);
    }
}

// Every sample format of the descriptor, each colour block form, every depth that has a
// kernel for it, with and without a tone record.
TEST(ConvertFrame, BitExactWithConvertRawFrameOnTheOverriddenRecords) {
    struct Sample {
        std::uint32_t code;
        std::uint32_t flags;
    };
    // The four sample layouts: 8-bit, 16-bit with the most significant byte first, 16-bit with the
    // least significant byte first, and packed 12-bit.
    const Sample samples[] = {{0, 0}, {1, 0}, {1, 0x02}, {12, 0}};
    // An empty block stands for "no colour block" and is turned into a null pointer at the call.
    const Bytes noBlock;
    const Bytes colours[] = {noBlock, shortColour(1, 14),
                             fullColour(8, 15, 1, 0, 30, 1.2f, false, 0.9f, 10, -5),
                             fullColour(2, 3, 0, 1, -45, 0.7f, true, 0.8f, 0.9f, 1.1f)};
    ToneTable tone{};
    tone.gamma = 160;
    tone.contrast = 120;
    tone.brightness = 300;
    // The 8-bit curve has to be computed before the loops, since the records only point at this
    // one tone record.
    ASSERT_TRUE(BuildToneTable8(tone));

    int compared = 0;
    for (const Sample& sample : samples) {
        for (const std::uint32_t phase : {0x00u, 0x04u, 0x08u, 0x0Cu}) {
            // The extra flag and the interlaced word are switched together, which covers both
            // values of each without doubling the number of runs.
            for (const std::uint32_t extra : {0x00u, 0x10u}) {
                const Bytes desc =
                    descriptor(12, 6, sample.code, sample.flags | phase | extra, extra ? 1 : 0);
                const auto parsed = parseFrameDescriptor(desc);
                ASSERT_TRUE(parsed);
                for (const Bytes& colour : colours) {
                    for (const int toneSize : {0, 256, 268}) {
                        for (const int depth : {24, 32, 48}) {
                            // Fresh records for every combination, so nothing a previous call
                            // might have changed can carry over into the next.
                            Records r;
                            r.settings.toneTable8 = toneSize ? &tone : nullptr;
                            r.settings.toneTableSize = toneSize;
                            RawFrameFormat f = r.format;
                            applyFrameDescriptor(*parsed, f);
                            if (depth == 48 && f.pixelFormat != kPixel16BigEndian &&
                                f.pixelFormat != kPixel16LittleEndian) {
                                continue;
                            }
                            // The blocks are applied by hand to the copies f and s, while
                            // convertFrame below gets the untouched records and the raw bytes.
                            // Both ways start from the same state and must end in the same frame.
                            ConversionSettings s = r.settings;
                            if (!colour.empty()) {
                                ASSERT_TRUE(applyColourBlock(*parseColourBlock(colour), s));
                            }
                            SCOPED_TRACE(testing::Message()
                                         << "samples " << sample.code << " flags "
                                         << (sample.flags | phase | extra) << " colour block "
                                         << colour.size() << " tone " << toneSize << " depth "
                                         << depth);
                            const Bytes input = test::randomBytes(inputBytes(f), 2);
                            const Bytes expected = expectedFrame(f, s, r.table, depth, input);
                            Bytes out = test::randomBytes(outputBytes(f, depth), 5);
                            ASSERT_EQ(convertFrame(out.data(), input.data(), depth, r.format,
                                                   r.settings, r.table, desc.data(),
                                                   colour.empty() ? nullptr : colour.data()),
                                      kOk);
                            EXPECT_EQ(out, expected);
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    // Guards against a loop that skips everything and passes without a comparison. Each sample
    // layout has 4 phases x 2 extras x 4 colour blocks x 3 tone sizes = 96 combinations; 8-bit and
    // packed run at two depths, the two 16-bit layouts at three, which makes 960 frames.
    EXPECT_GT(compared, 0);
}

TEST(ConvertFrame, RefusalsWriteNothing) {
    const Bytes desc8 = descriptor(16, 8, 0, 0);
    const Bytes desc16 = descriptor(16, 8, 1, 0);
    struct Case {
        const char* what;
        Bytes descriptor;
        Bytes colour;
        int depth;
    };
    // The size cases use even dimensions, so the rule against odd sizes is not what stops them.
    // 32768 x 3 x 21846 is 2147549184, just over 2147483647. 65536 x 8192 x 4 is exactly 2^31, one
    // byte too many. 65536 x 16384 samples of two bytes are also 2^31, while their 8-bit output is
    // only 2^30, so there the input alone is over the limit. In the widest row the width fits an
    // int but three bytes per pixel do not.
    const Case cases[] = {
        {"descriptor of size 48", descriptor(16, 8, 0, 0, 0, 48), {}, 24},
        {"unlisted sample format", descriptor(16, 8, 4, 0), {}, 24},
        {"colour block of size 40", desc8,
         [] {
             Bytes b = shortColour(1, 2);
             // The buffer stays 12 bytes long and declares 40, a size that is not listed, so the
             // call has to refuse it from the size field.
             putLe32(b, 0, 40);
             return b;
         }(),
         24},
        {"short colour block with index -1", desc8, shortColour(2, -1), 24},
        {"white colour with saturation just below 0.05", desc8,
         fullColour(2, 14, 0, 0, 0, 0.0499f, true, 1, 1, 1), 24},
        {"method 9, 16-bit, depth 24", desc16, shortColour(9, 2), 24},
        {"depth 48 with 8-bit samples", desc8, {}, 48},
        {"depth 16", desc8, {}, 16},
        {"unset method", desc8, shortColour(-1, 2), 24},
        {"8-bit output of a colour frame", desc8, {}, 8},
        {"odd width", descriptor(15, 8, 0, 0), {}, 24},
        {"odd height", descriptor(16, 7, 0, 0), {}, 24},
        {"zero width", descriptor(0, 8, 0, 0), {}, 24},
        {"negative height", descriptor(16, -8, 0, 0), {}, 24},
        {"output above 2^31 - 1 bytes", descriptor(32768, 21846, 0, 0), {}, 24},
        {"32-bit output above 2^31 - 1 bytes", descriptor(65536, 8192, 0, 0x01), {}, 32},
        {"16-bit input above 2^31 - 1 bytes", descriptor(65536, 16384, 1, 0x01), {}, 8},
        {"widest row", descriptor(std::numeric_limits<std::int32_t>::max() - 1, 2, 0, 0), {}, 24},
    };
    Records r;
    const Bytes input = test::randomBytes(16 * 8 * 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized for 16 x 8 at 48 bits, the deepest output used here, and filled with noise so that
        // a partial write before a refusal is seen in the comparison.
        const Bytes before = test::randomBytes(outputStride(16, 48) * 8, 8);
        Bytes out = before;
        EXPECT_EQ(convertFrame(out.data(), input.data(), c.depth, r.format, r.settings, r.table,
                               c.descriptor.data(), c.colour.empty() ? nullptr : c.colour.data()),
                  kFail);
        EXPECT_EQ(out, before);
    }
    // Just inside the limit the size test lets the frame through to the conversion (which
    // would then write it; the buffer is not that large, so only the entry's refusal of an
    // odd width is used here to stop it).
    Bytes out(16);
    EXPECT_EQ(convertFrame(out.data(), input.data(), 24, r.format, r.settings, r.table,
                           descriptor(3, 2, 0, 0).data(), nullptr),
              kFail);
}

// The call's copies keep the records as they were: the settings, the 16-bit table the
// settings refer to and its contents.
TEST(ConvertFrame, RecordsAndStreamTablesUnchanged) {
    Records r;
    ToneTable tone{};
    tone.gamma = 220;
    tone.contrast = 100;
    tone.brightness = 0;
    ASSERT_TRUE(BuildToneTable8(tone));
    const ToneTable toneBefore = tone;
    // Random words stand in the stream's table, so both a write into it and a use of it can be
    // detected.
    std::vector<std::uint16_t> streamTable = test::randomWords(kToneTable16Entries, 6);
    const std::vector<std::uint16_t> streamBefore = streamTable;
    r.settings.toneTable8 = &tone;
    r.settings.toneTableSize = 268;
    r.settings.toneTable16 = streamTable.data();
    // This copy is shallow: it holds the same table pointers as r.settings. The contents behind
    // them therefore have their own copies in toneBefore and streamBefore.
    const ConversionSettings settingsBefore = r.settings;
    const RawFrameFormat formatBefore = r.format;

    // 16-bit samples together with a tone record make the call need a 16-bit table, the situation
    // in which it could disturb the one the settings refer to.
    const Bytes desc = descriptor(16, 8, 1, 0x02);
    const Bytes colour = fullColour(1, 16, 1, 1, 40, 0.3f, false, 2, 30, 30);
    const Bytes input = test::randomBytes(16 * 8 * 2, 4);
    Bytes out(outputStride(16, 48) * 8);
    ASSERT_EQ(convertFrame(out.data(), input.data(), 48, r.format, r.settings, r.table, desc.data(),
                           colour.data()),
              kOk);
    EXPECT_EQ(streamTable, streamBefore);
    EXPECT_EQ(std::memcmp(&tone, &toneBefore, sizeof tone), 0);
    EXPECT_EQ(std::memcmp(&r.format, &formatBefore, sizeof r.format), 0);
    // The byte comparison stops after kCameraSettingsBytes; the table pointer, the dirty flag and
    // the matrix are checked by name as well. The 24 bytes of the last check are twelve 16-bit
    // coefficients.
    EXPECT_EQ(std::memcmp(&r.settings, &settingsBefore, kCameraSettingsBytes), 0);
    EXPECT_EQ(r.settings.toneTable16, streamTable.data());
    EXPECT_EQ(r.settings.matrixDirty, settingsBefore.matrixDirty);
    EXPECT_EQ(std::memcmp(r.settings.fixedBlock, settingsBefore.fixedBlock, 24), 0);

    // The stream's table was not used either: a garbage table would change the frame.
    ConversionSettings own = r.settings;
    // own still points at the random table, but expectedFrame drops that pointer and builds a
    // table from the tone record. Equality therefore shows that convertFrame did the same.
    ASSERT_TRUE(applyColourBlock(*parseColourBlock(colour), own));
    RawFrameFormat f = r.format;
    applyFrameDescriptor(*parseFrameDescriptor(desc), f);
    // out started as zeros and the expected frame as noise, so they can match only if the
    // conversion writes every byte of the frame.
    EXPECT_EQ(out, [&] {
        Bytes e = expectedFrame(f, own, r.table, 48, input);
        e.resize(out.size());
        return e;
    }());
}

// A tone record whose parameters give no curve has no 16-bit table: the call converts as the
// stream does then, with the most significant byte of every sample.
TEST(ConvertFrame, ToneRecordWithoutCurveConvertsWithoutTable) {
    Records r;
    ToneTable tone{};
    // No curve is built from this record, while toneTableSize stays nonzero, so the call is asked
    // for a table and has to go on without one.
    tone.gamma = 0;
    r.settings.toneTable8 = &tone;
    r.settings.toneTableSize = 268;
    const Bytes desc = descriptor(16, 8, 1, 0);
    const Bytes input = test::randomBytes(16 * 8 * 2, 9);
    Bytes out = test::randomBytes(outputBytes(r.format, 24), 5);
    ASSERT_EQ(convertFrame(out.data(), input.data(), 24, r.format, r.settings, r.table, desc.data(),
                           nullptr),
              kOk);
    RawFrameFormat f = r.format;
    applyFrameDescriptor(*parseFrameDescriptor(desc), f);
    ASSERT_EQ(f.pixelFormat, kPixel16BigEndian);
    // expectedFrame cannot be used here, as it expects the 16-bit table to be built whenever the
    // tone size is nonzero. No colour block is given, so the matrix from the Records constructor
    // is still the right one and needs no composing.
    ConversionSettings s = r.settings;
    s.toneTable16 = nullptr;
    Bytes expected = test::randomBytes(outputBytes(r.format, 24), 5);
    ASSERT_EQ(ConvertRawFrame(expected.data(), input.data(), 24, f, s), 1);
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vobx
