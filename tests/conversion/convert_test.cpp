// The conversion entry: which kernel runs for which frame, what it refuses, and the
// orientation, table and stride rules it applies before any kernel runs.

#include <vobx/convert.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

RawFrameFormat frame(int width, int height, int pixelFormat, int monochrome = 0,
                     int interlaced = 0) {
    // Fields that are not set stay 0, including bottomUp. With flipY 0 that puts the first input
    // row into the last output row, so tests that want the rows in input order must set bottomUp.
    // Values are not checked, because the refusal cases need invalid ones.
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    f.monochrome = monochrome;
    f.interlaced = interlaced;
    return f;
}

ConversionSettings settingsFor(int method, int correctionMatrix = 0) {
    // The correction matrix is 0 unless asked for, so the output can be compared byte for byte
    // with a bare kernel run.
    ConversionSettings s;
    s.demosaicMethod = method;
    s.correctionMatrix = correctionMatrix;
    return s;
}

std::size_t inputSize(const RawFrameFormat& f) {
    // Every format other than 0 and 3 counts as 16-bit, so this is meant for valid formats. An 8 x
    // 6 frame takes 96 bytes in format 1 or 2, and a packed 4 x 2 frame takes 12.
    const InputKind kind = f.pixelFormat == 0   ? InputKind::k8
                           : f.pixelFormat == 3 ? InputKind::kPacked
                                                : InputKind::k16;
    return test::inputBytes(kind, f.width, f.height);
}

// Runs ConvertRawFrame on a canary-filled buffer; returns the result and the buffer.
std::pair<int, Bytes> convert(const RawFrameFormat& f, const ConversionSettings& s, int depth,
                              const Bytes& input, std::uint32_t canarySeed = 99) {
    // Refusal cases pass zero and negative sizes. They are raised to 0 before the multiplication,
    // because a negative height cast to size_t would ask for an enormous buffer.
    const std::size_t bytes = outputStride(f.width > 0 ? f.width : 0, depth) *
                              static_cast<std::size_t>(f.height > 0 ? f.height : 0);
    // The 64 extra bytes catch writes behind the last row and leave something to compare when the
    // frame itself is empty. Tests rebuild the same canary from out.size() and seed 99, so a
    // change of the default seed must be made there too.
    Bytes out = test::randomBytes(bytes + 64, canarySeed);
    const int result = ConvertRawFrame(out.data(), input.data(), depth, f, s);
    return {result, out};
}

struct Refusal {
    const char* what;
    RawFrameFormat format;
    int method;
    int depth;
};

TEST(ConvertRawFrame, RefusedCallsLeaveTheOutputUntouched) {
    // Several limits depend on more than one field. 48-bit output exists for 16-bit input only,
    // 8-bit output for monochrome frames only, and the minimum of 4 columns belongs to method 1:
    // monochrome frames 2 pixels wide are converted in other tests.
    const Refusal cases[] = {
        {"48-bit output of 8-bit input", frame(8, 4, 0), 1, 48},
        {"48-bit output of packed input", frame(8, 4, 3), 1, 48},
        {"48-bit monochrome output of packed input", frame(8, 4, 3, 1), 1, 48},
        {"unknown method", frame(8, 4, 0), 4, 24},
        {"method not yet chosen", frame(8, 4, 0), -1, 24},
        {"8-bit output of a colour frame", frame(8, 4, 0), 1, 8},
        {"depth 16", frame(8, 4, 0), 1, 16},
        {"depth 0", frame(8, 4, 0, 1), 1, 0},
        {"pixel format 4", frame(8, 4, 4), 1, 24},
        {"pixel format -1", frame(8, 4, -1, 1), 1, 24},
        {"odd width", frame(7, 4, 0), 1, 24},
        {"odd height", frame(8, 5, 0, 1), 1, 24},
        {"zero width", frame(0, 4, 0, 1), 0, 24},
        {"negative height", frame(8, -4, 0, 1), 0, 24},
        {"fast below 4 columns", frame(2, 2, 0), 1, 24},
        {"grey below 2 rows", frame(8, 0, 0, 1), 0, 8},
    };
    for (const Refusal& c : cases) {
        // The input is far larger than any frame listed, so if a call were wrongly accepted the
        // test would fail on its comparison and not on a read past the end.
        const Bytes input(4096, 0x5a);
        const auto [result, out] = convert(c.format, settingsFor(c.method), c.depth, input);
        const Bytes untouched = test::randomBytes(out.size(), 99);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(out, untouched) << c.what;
    }
}

TEST(ConvertRawFrame, RefusesMissingBuffers) {
    // This frame with method 1 at 24 bits is otherwise valid and fits the buffer both as input and
    // as output, so the null pointer is the one reason to refuse.
    const RawFrameFormat f = frame(4, 2, 0);
    Bytes buffer(64);
    EXPECT_EQ(ConvertRawFrame(nullptr, buffer.data(), 24, f, settingsFor(1)), 0);
    EXPECT_EQ(ConvertRawFrame(buffer.data(), nullptr, 24, f, settingsFor(1)), 0);
}

// Each dispatch cell runs the kernel its table names, with the frame's flags.
struct Route {
    // Ignored for monochrome frames; some rows give them a method other than 0 to show that the
    // grey kernel is still chosen.
    int method;
    int pixelFormat;
    int interlaced;
    int monochrome;
    int depth;
    const char* kernel;
};

TEST(ConvertRawFrame, RunsTheKernelOfItsCell) {
    // Colour frames with method 0 share the grey kernels of monochrome frames. Interlaced grey
    // output at 8 bits has kernels of its own, while at 24 and 32 bits it takes the two-pass ones.
    // Packed grey frames use two passes at those depths even when not interlaced, and so does all
    // 48-bit output.
    const Route routes[] = {
        {0, 0, 0, 1, 8, "Grey8To8"},
        {0, 0, 0, 1, 24, "Grey8To24"},
        {5, 0, 0, 1, 32, "Grey8To32"},
        {0, 1, 0, 1, 8, "Grey16To8"},
        {0, 2, 0, 1, 24, "Grey16To24"},
        {0, 1, 0, 1, 32, "Grey16To32"},
        {0, 3, 0, 1, 8, "GreyPackedTo8"},
        {0, 3, 0, 1, 24, "GreyTwoPassPackedTo24"},
        {0, 3, 1, 1, 32, "GreyTwoPassPackedTo32"},
        {0, 0, 1, 1, 8, "GreyFields8To8"},
        {0, 2, 1, 1, 8, "GreyFields16To8"},
        {0, 3, 1, 1, 8, "GreyFieldsPackedTo8"},
        {0, 0, 1, 1, 24, "GreyTwoPass8To24"},
        {0, 0, 1, 1, 32, "GreyTwoPass8To32"},
        {0, 1, 1, 1, 24, "GreyTwoPass16To24"},
        {0, 2, 1, 1, 32, "GreyTwoPass16To32"},
        {1, 2, 0, 1, 48, "GreyTwoPass16To48"},
        {1, 1, 1, 1, 48, "GreyTwoPass16To48"},
        {0, 0, 0, 0, 24, "Grey8To24"},
        {0, 1, 0, 0, 32, "Grey16To32"},
        {0, 0, 1, 0, 24, "GreyTwoPass8To24"},
        {0, 2, 1, 0, 32, "GreyTwoPass16To32"},
        {0, 3, 1, 0, 24, "GreyTwoPassPackedTo24"},
        {0, 1, 0, 0, 48, "GreyTwoPass16To48"},
        {1, 0, 0, 0, 24, "Fast8To24"},
        {1, 0, 0, 0, 32, "Fast8To32"},
        {1, 1, 0, 0, 24, "Fast16To24"},
        {1, 2, 0, 0, 32, "Fast16To32"},
        {1, 0, 1, 0, 24, "FastTwoPass8To24"},
        {1, 0, 1, 0, 32, "FastTwoPass8To32"},
        {1, 1, 1, 0, 24, "FastTwoPass16To24"},
        {1, 2, 1, 0, 32, "FastTwoPass16To32"},
        {1, 3, 0, 0, 24, "FastTwoPassPackedTo24"},
        {1, 3, 1, 0, 32, "FastTwoPassPackedTo32"},
        {1, 2, 1, 0, 48, "FastTwoPass16To48"},
    };
    for (const Route& r : routes) {
        const KernelInfo* k = findKernel(r.kernel);
        ASSERT_NE(k, nullptr) << r.kernel;
        // The size 8 x 6 meets the 4-column minimum of method 1, and its 6 rows are stored in
        // another order when split into fields, so a lost interlaced flag changes the output.
        RawFrameFormat f = frame(8, 6, r.pixelFormat, r.monochrome, r.interlaced);
        f.firstRowBlue = 1;
        f.bottomUp = 1;
        ConversionSettings s = settingsFor(r.method);
        s.flipX = 1;
        const Bytes input = test::randomBytes(inputSize(f), 3);
        const auto [result, out] = convert(f, s, r.depth, input);
        EXPECT_EQ(result, 1) << r.kernel;

        // Starts from the same canary as convert, tail included, so equality also proves that the
        // entry wrote nothing beyond what the kernel writes.
        Bytes expected = test::randomBytes(out.size(), 99);
        KernelCall call;
        call.out = expected.data();
        call.in = input.data();
        call.width = f.width;
        call.height = f.height;
        call.firstRowBlue = 1;
        call.flipX = 1;
        call.flipV = 1;  // flipY 0 on a bottom-up input
        call.interlaced = r.interlaced;
        call.bigEndian = r.pixelFormat == 1;
        k->run(call);
        EXPECT_EQ(out, expected) << r.kernel;
    }
}

TEST(ConvertRawFrame, MonochromeFramesAreGreyWhateverTheMatrix) {
    RawFrameFormat f = frame(6, 4, 0, 1);
    const Bytes input = test::randomBytes(24, 5);
    // Method 1 and matrix 2 would both apply to a colour frame and could pull the channels apart.
    // Equal blue, green and red in every pixel show that neither was used.
    const auto [result, out] = convert(f, settingsFor(1, 2), 24, input);
    ASSERT_EQ(result, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* p = out.data() + y * 20 + x * 3;
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
        }
    }
}

TEST(ConvertRawFrame, MethodNoneOfAColourFrameEqualsTheMonochromeConversion) {
    for (int pixelFormat = 0; pixelFormat < 4; ++pixelFormat) {
        for (int interlaced = 0; interlaced < 2; ++interlaced) {
            // Depth 8 is left out because a colour frame is refused there, and 48 because only
            // 16-bit input supports it.
            for (int depth : {24, 32}) {
                RawFrameFormat colour = frame(8, 4, pixelFormat, 0, interlaced);
                colour.firstPixelGreen = 1;
                RawFrameFormat mono = colour;
                mono.monochrome = 1;
                const Bytes input = test::randomBytes(inputSize(colour), 11);
                // Compares the return values as well as the whole buffers. Both calls use the
                // default canary seed, so padding and tail must match too.
                EXPECT_EQ(convert(colour, settingsFor(0), depth, input),
                          convert(mono, settingsFor(0), depth, input))
                    << pixelFormat << " " << interlaced << " " << depth;
            }
        }
    }
}

TEST(ConvertRawFrame, BottomUpAndFlipYCancel) {
    // V is 0: the first input row lands in the last output row, the top of the picture.
    RawFrameFormat f = frame(4, 2, 0, 1);
    f.bottomUp = 1;
    ConversionSettings s = settingsFor(0);
    // With bottomUp alone the rows would land in input order; flipY reverses them again, which
    // gives the same order as a frame with neither flag set.
    s.flipY = 1;
    const Bytes input = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto [result, out] = convert(f, s, 8, input);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{1, 2, 3, 4}));
}

TEST(ConvertRawFrame, InterlacedMonochromeRowsComeFromBothFields) {
    // Frame rows 0 to 7 are input rows 0, 4, 1, 5, 2, 6, 3, 7; V is 1 so they land in order.
    RawFrameFormat f = frame(2, 8, 0, 1, 1);
    f.bottomUp = 1;
    Bytes input;
    for (int row = 0; row < 8; ++row) {
        // Every sample holds the number of its input row, so the first byte of an output row tells
        // which stored row it came from.
        input.insert(input.end(), 2, static_cast<std::uint8_t>(row));
    }
    const int source[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    for (int depth : {8, 24, 32}) {
        const auto [result, out] = convert(f, settingsFor(0), depth, input);
        ASSERT_EQ(result, 1);
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(out[row * outputStride(2, depth)], source[row]) << depth << " " << row;
        }
    }
}

TEST(ConvertRawFrame, SixteenBitInputWithoutItsTableUsesTheHighByte) {
    RawFrameFormat f = frame(4, 2, 1, 1);
    // The table is all zeros, so using it by mistake would turn the whole output to 0.
    ToneTable tone{};
    ConversionSettings s = settingsFor(0);
    s.toneTable8 = &tone;  // an 8-bit table is never used for 16-bit input
    s.toneTableSize = 268;
    Bytes input;
    for (int i = 0; i < 8; ++i) {
        // Format 1 stores the high byte first. Reading the words in the wrong order would give
        // 0xee everywhere. Since V is 0, the first output row is the second input row, samples 4
        // to 7, hence 0x14 to 0x17.
        input.push_back(static_cast<std::uint8_t>(0x10 + i));
        input.push_back(0xee);
    }
    const auto [result, out] = convert(f, s, 8, input);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x14, 0x15, 0x16, 0x17}));
}

TEST(ConvertRawFrame, TablesFollowTheInputFormat) {
    ToneTable tone{};
    for (int i = 0; i < 256; ++i) {
        tone.table[i] = static_cast<std::uint8_t>(255 - i);
    }
    std::vector<std::uint16_t> table16(65536);
    for (int i = 0; i < 65536; ++i) {
        // Flipping the top bit changes the high byte of every entry, so the effect is still
        // visible once the result is narrowed to 8 bits.
        table16[i] = static_cast<std::uint16_t>(i ^ 0x8000);
    }
    ConversionSettings s = settingsFor(0);
    s.toneTable8 = &tone;
    s.toneTable16 = table16.data();
    s.toneTableSize = 256;

    const Bytes in8 = {10, 20, 30, 40, 50, 60, 70, 80};
    // Output byte 0 is the first pixel of the last input row. That sample is 50 here, so the table
    // gives 205. In the packed frame below a row of 4 samples takes 6 bytes, so the row starts at
    // byte 6 with the value 70, which maps to 185.
    EXPECT_EQ(convert(frame(4, 2, 0, 1), s, 8, in8).second[0], 255 - 50);
    const Bytes inPacked = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    EXPECT_EQ(convert(frame(4, 2, 3, 1), s, 8, inPacked).second[0], 255 - 70);
    // The 16-bit table is indexed by the little-endian reading for both byte orders.
    const Bytes in16(16, 0x12);
    // Both bytes are 0x12, so the index is 0x1212 and the entry 0x9212, whose high byte is 0x92.
    // Without the table the result would be 0x12.
    EXPECT_EQ(convert(frame(4, 2, 1, 1), s, 8, in16).second[0], 0x92);
    EXPECT_EQ(convert(frame(4, 2, 2, 1), s, 8, in16).second[0], 0x92);

    // The table pointers stay set; the size of 0 alone switches the table off, and the sample 50
    // comes through unchanged.
    s.toneTableSize = 0;  // no table at all
    EXPECT_EQ(convert(frame(4, 2, 0, 1), s, 8, in8).second[0], 50);
}

TEST(ConvertRawFrame, RowsOfWidthSixKeepTheirPadding) {
    const RawFrameFormat f = frame(6, 2, 0, 1);
    const Bytes input = test::randomBytes(12, 2);
    const auto [result, out] = convert(f, settingsFor(0), 24, input);
    ASSERT_EQ(result, 1);
    // Each row holds 18 bytes of pixels and 2 of padding, so bytes 18, 19, 38 and 39 must still
    // hold the canary.
    const Bytes canary = test::randomBytes(out.size(), 99);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(out[row * 20 + 18], canary[row * 20 + 18]);
        EXPECT_EQ(out[row * 20 + 19], canary[row * 20 + 19]);
    }
    // V is 0: the first input row fills bytes 20 to 37.
    EXPECT_EQ(out[20], input[0]);
    // Byte 37 is the last channel of pixel 5 in the second output row: 20 + 5 x 3 + 2. The two
    // rows end at byte 40, and what follows is the untouched tail.
    EXPECT_EQ(out[37], input[5]);
    EXPECT_EQ(Bytes(out.begin() + 40, out.end()), Bytes(canary.begin() + 40, canary.end()));
}

TEST(ConvertRawFrame, MonochromeSixteenBitTo48KeepsEveryBit) {
    const RawFrameFormat f = frame(2, 2, 1, 1);
    // Read as big-endian words the frame is 0x1234, 0xabcd in row 0 and 0x0001, 0xfffe in row 1.
    // The value 0x0001 has nothing but its lowest bit set, so it would vanish if the samples
    // passed through 8 bits.
    const Bytes input = {0x12, 0x34, 0xab, 0xcd, 0x00, 0x01, 0xff, 0xfe};
    // Method 9 and matrix 3 must have no effect on a monochrome frame: each word is copied
    // unchanged into all three channels.
    const auto [result, out] = convert(f, settingsFor(9, 3), 48, input);
    ASSERT_EQ(result, 1);
    // Bottom output row is frame row 1; words are little-endian.
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 18),
              (Bytes{0x34, 0x12, 0x34, 0x12, 0x34, 0x12}));
    // A row is 2 x 6 = 12 bytes, so this is the first pixel of the first buffer row, and the check
    // above starts at the second one.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));
}

}  // namespace
}  // namespace vobx
