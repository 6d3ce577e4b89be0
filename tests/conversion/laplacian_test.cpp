// The Laplacian-corrected method: its worked examples as literal fixtures, the properties
// that hold for every frame, and its cells of the conversion entry.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/convert.h>
#include <vobx/records.h>

#include "conversion/kernel_table.h"
#include "conversion/laplacian.h"
#include "tests/support/frame_edits.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    int x, y, value;
};
// The channel counts from the start of the stored pixel: 0 is blue, 1 is green.
struct Expected {
    int x, y, channel, value;
};
// One small frame given sparsely: every sample is base except those listed, and only the listed
// output channels are checked.
struct Example {
    const char* what;
    int width, height, firstRowBlue, firstPixelGreen;
    int bits;  // 8: 8-bit input to 24-bit output; 16: 16-bit input to 48-bit output
    int base;  // every sample not listed
    std::vector<Sample> samples;
    std::vector<Expected> expected;
};

// Phase 0, 0 below: red sites where x and y are even, blue where both are odd.
// clang-format off
const Example kExamples[] = {
    {"core green along the smaller gradient, corrected", 6, 6, 0, 0, 8, 0,
     {{2, 2, 100}, {0, 2, 80}, {4, 2, 90}, {2, 0, 120}, {2, 4, 60},
      {1, 2, 50}, {3, 2, 70}, {2, 1, 60}, {2, 3, 64}},
     {{2, 2, 1, 67}}},
    {"equal core gradients: T(Eh + Ev, 2) with Eh = -1, Ev = 2", 6, 6, 0, 0, 8, 0,
     {{2, 2, 0}, {0, 2, 2}, {4, 2, 3}, {2, 0, 1}, {2, 4, 0}, {2, 3, 4}},
     {{2, 2, 1, 0}}},
    {"equal core gradients halve the sum of Eh = 4 and Ev = 7, truncated", 6, 6, 0, 0, 8, 0,
     {{2, 2, 0}, {0, 2, 2}, {4, 2, 3}, {2, 0, 1}, {2, 4, 0},
      {1, 2, 5}, {3, 2, 5}, {2, 1, 5}, {2, 3, 9}},
     {{2, 2, 1, 5}}},
    {"a corrected core green above 255 is stored as 255", 6, 6, 0, 0, 8, 0,
     {{2, 2, 255}, {1, 2, 250}, {3, 2, 250}, {2, 1, 250}, {2, 3, 250}},
     {{2, 2, 1, 255}}},
    {"a negative corrected core green is stored as 0", 6, 6, 0, 0, 8, 255,
     {{2, 2, 0}, {1, 2, 5}, {3, 2, 5}, {2, 1, 5}, {2, 3, 5}},
     {{2, 2, 1, 0}}},
    {"a 4 x 4 frame has no core: first-order green at the blue site (1, 1)", 4, 4, 0, 0, 8, 0,
     {{1, 1, 200}, {0, 1, 10}, {2, 1, 30}, {1, 0, 50}, {1, 2, 52}},
     {{1, 1, 1, 51}}},
    {"equal diagonal gradients M = F: T(E1 + E2, 2) for the blue of red site (2, 2)",
     4, 4, 0, 0, 8, 50,
     {{1, 1, 10}, {3, 3, 21}, {3, 1, 31}, {1, 3, 42}},
     {{2, 2, 0, 26}}},
    {"48-bit: a corrected core green above 65535 is stored as 65535", 6, 6, 0, 0, 16, 0,
     {{2, 2, 65535}, {1, 2, 65000}, {3, 2, 65000}, {2, 1, 65000}, {2, 3, 65000}},
     {{2, 2, 1, 65535}}},
    {"48-bit: a negative corrected core green is stored as 0", 6, 6, 0, 0, 16, 65535,
     {{2, 2, 0}, {1, 2, 100}, {3, 2, 100}, {2, 1, 100}, {2, 3, 100}},
     {{2, 2, 1, 0}}},
};
// clang-format on

TEST(LaplacianExample, WorkedExamples) {
    // Each example is expanded to a full frame, serialised as raw input, converted by the kernel
    // for its bit depth and then probed at the expected positions.
    for (const Example& e : kExamples) {
        std::vector<int> values(static_cast<std::size_t>(e.width) * e.height, e.base);
        for (const Sample& s : e.samples) {
            values[static_cast<std::size_t>(s.y) * e.width + s.x] = s.value;
        }
        const int depth = e.bits == 8 ? 24 : 48;
        Bytes in;
        for (const int v : values) {
            // 16-bit samples are stored low byte first, which has to agree with the byte order
            // flag of 0 in the 16-bit call below.
            in.push_back(static_cast<std::uint8_t>(v & 0xff));
            if (e.bits == 16) {
                in.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        // Rows are padded to four bytes: a 6-pixel row at 24 bits takes 18 bytes but has a stride
        // of 20, so the buffer holds 120 bytes for six rows.
        Bytes out(outputStride(e.width, depth) * e.height);
        // No flips: output row y is source row y.
        if (e.bits == 8) {
            // The 1 is the vertical flag. For the demosaic kernels a set flag keeps rows in source
            // order, while 0 stores the last row first; the lookup by x.y below depends on it.
            LaplacianDemosaic8To24(out.data(), in.data(), e.width, e.height, e.firstRowBlue,
                                   e.firstPixelGreen, 0, 1, 0, nullptr);
        } else {
            LaplacianDemosaic16To48(out.data(), in.data(), e.width, e.height, e.firstRowBlue,
                                    e.firstPixelGreen, 0, 1, 0, 0, nullptr);
        }
        for (const Expected& x : e.expected) {
            // For pixel (2, 2) at 24 bits this is 2 * 20 + 2 * 24 / 8 = byte 46, with green at
            // byte 47. At 48 bits it is 2 * 36 + 2 * 48 / 8 = 84, with green in bytes 86 and 87,
            // low byte first.
            const std::uint8_t* p =
                out.data() + x.y * outputStride(e.width, depth) + x.x * depth / 8;
            const int got =
                e.bits == 8 ? p[x.channel] : p[2 * x.channel] | (p[2 * x.channel + 1] << 8);
            // The first example by hand: the vertical neighbours differ less, so green is their
            // mean (60 + 64) / 2 = 62 plus a quarter of 2 * 100 - 120 - 60, which is 5, giving 67.
            // In the fourth, 250 plus 510 / 4 = 127 makes 377, which is stored as 255.
            EXPECT_EQ(got, x.value) << e.what;
        }
    }
}

// Picks the complete raw-to-pixel kernels of method 3, not its separate passes. The result points
// into the kernel table, so kernelTable() must hand out entries that outlive the call.
std::vector<const KernelInfo*> laplacianKernels() {
    std::vector<const KernelInfo*> v;
    for (const KernelInfo& k : kernelTable()) {
        if (k.method == 3 && k.road == Road::kThreePass) {
            v.push_back(&k);
        }
    }
    return v;
}

// Builds a call with rows in plain order, little-endian samples and no tone table unless the
// caller changes them. It borrows the input's storage, so the vector passed in must outlive the
// call record; a temporary would leave c.in dangling.
KernelCall callFor(const Bytes& in, int width, int height, int phase, int flipX, int flipV) {
    KernelCall c;
    c.in = in.data();
    c.width = width;
    c.height = height;
    c.firstRowBlue = phase >> 1;
    c.firstPixelGreen = phase & 1;
    c.flipX = flipX;
    c.flipV = flipV;
    return c;
}

TEST(LaplacianProperty, FlatFrameStaysFlat) {
    // Without this check an empty kernel list would let the loops below pass without testing
    // anything.
    ASSERT_FALSE(laplacianKernels().empty());
    for (const KernelInfo* k : laplacianKernels()) {
        // The two ends of the range would expose a correction that overshoots, and 101 one that
        // drifts in the middle.
        for (const int v : {0, 101, 255}) {
            const int width = 10;
            const int height = 6;
            // 16-bit samples v * 257 have v in both bytes, so either byte order reads v.
            const Bytes in(test::inputBytes(k->input, width, height), static_cast<std::uint8_t>(v));
            // At 48 bits a channel keeps the whole sample: 101 * 257 = 25957, or 0x6565. The
            // narrower depths keep the upper byte, 101.
            const int expected = k->depth == 48 ? v * 257 : v;
            test::Values flat(width, height);
            std::fill(flat.v.begin(), flat.v.end(), expected);
            for (int phase = 0; phase < 4; ++phase) {
                for (int flips = 0; flips < 4; ++flips) {
                    const Bytes before =
                        test::randomBytes(outputStride(width, k->depth) * height, 5);
                    const KernelCall c = callFor(in, width, height, phase, flips & 1, flips >> 1);
                    // The expected picture is written over the same earlier content the kernel
                    // gets, so padding and fourth bytes are part of the comparison.
                    EXPECT_EQ(test::runOn(*k, c, before),
                              test::writePixels(before, k->depth, test::greyPixels(flat)))
                        << k->name << " value " << v << " phase " << phase << " flips " << flips;
                }
            }
        }
    }
}

// With 8-bit channels and no tone table, the gradients and estimates may depend on the upper bytes
// alone. If a low byte entered a gradient, it could tip the choice of direction and change the
// picture.
TEST(LaplacianProperty, LowBytesOfSixteenBitSamplesChangeNothingInEightBitChannels) {
    const int width = 12;
    const int height = 8;
    for (const KernelInfo* k : laplacianKernels()) {
        // 48-bit output carries the low bytes through to its channels, so the property cannot hold
        // there.
        if (k->input != InputKind::k16 || k->depth == 48) {
            continue;
        }
        for (const int bigEndian : {0, 1}) {
            const Bytes in = test::randomBytes(test::inputBytes(k->input, width, height), 11);
            const Bytes noise = test::randomBytes(in.size(), 12);
            Bytes changed = in;
            // The low byte comes second in big-endian samples and first in little-endian ones:
            // 0x1234 is stored as 12 34 or 34 12, so the noise goes to odd or even offsets
            // respectively.
            for (std::size_t i = bigEndian ? 1 : 0; i < changed.size(); i += 2) {
                changed[i] = noise[i];
            }
            const Bytes before = test::randomBytes(outputStride(width, k->depth) * height, 13);
            KernelCall c = callFor(in, width, height, 2, 1, 0);
            c.bigEndian = bigEndian;
            // Copying the call after its byte order is set leaves the input pointer as the sole
            // difference between the two runs.
            KernelCall d = c;
            d.in = changed.data();
            EXPECT_EQ(test::runOn(*k, c, before), test::runOn(*k, d, before))
                << k->name << " bigEndian " << bigEndian;
        }
    }
}

TEST(LaplacianProperty, InterlacedInputEqualsThePlainFrameWithItsRowsInterleaved) {
    const std::vector<std::uint8_t> table8 = test::randomBytes(256, 21);
    const std::vector<std::uint16_t> table16 = test::randomWords(65536, 22);
    for (const KernelInfo* k : laplacianKernels()) {
        for (const auto& [width, height] : {std::pair{4, 4}, std::pair{8, 6}}) {
            const Bytes plain = test::randomBytes(test::inputBytes(k->input, width, height), 23);
            // The byte count of a one-row frame serves as the row size, since input rows follow
            // each other without padding. A wrong size would cut rows in the middle when they are
            // regrouped into fields.
            const Bytes fields =
                test::asFields(plain, test::inputBytes(k->input, width, 1), height);
            const Bytes before = test::randomBytes(outputStride(width, k->depth) * height, 24);
            for (const bool withTable : {false, true}) {
                KernelCall c = callFor(plain, width, height, 1, 0, 1);
                // Both tables are set so that the same call suits kernels of either sample width.
                if (withTable) {
                    c.table8 = table8.data();
                    c.table16 = table16.data();
                }
                // Copied after the tables are set, so the field run differs just in its input and
                // the interlaced flag.
                KernelCall f = c;
                f.in = fields.data();
                f.interlaced = 1;
                EXPECT_EQ(test::runOn(*k, f, before), test::runOn(*k, c, before))
                    << k->name << " " << width << "x" << height << " table " << withTable;
            }
        }
    }
}

// Requires the method to give the same colours whichever way the picture is stored. A rule that
// settled equal gradients by buffer position would break this, because a half turn swaps left with
// right and top with bottom.
TEST(LaplacianProperty, FlipXWithoutVerticalFlipIsAHalfTurnThatKeepsTheFourthByte) {
    for (const KernelInfo* k : laplacianKernels()) {
        for (const auto& [width, height] : {std::pair{6, 4}, std::pair{8, 8}}) {
            const Bytes in = test::randomBytes(test::inputBytes(k->input, width, height), 31);
            const Bytes before = test::randomBytes(outputStride(width, k->depth) * height, 32);
            for (int phase = 0; phase < 4; ++phase) {
                // Vertical flag 1 without mirroring is source order; the second run changes both
                // flags. In a 6x4 frame the pixel at (0, 0) therefore moves to (5, 3).
                const Bytes sourceOrder =
                    test::runOn(*k, callFor(in, width, height, phase, 0, 1), before);
                const Bytes turned =
                    test::runOn(*k, callFor(in, width, height, phase, 1, 0), before);
                // Three bytes are turned for 24-bit and 32-bit pixels alike, so the fourth byte of
                // a 32-bit pixel stays at its place in the buffer instead of travelling with the
                // colour.
                const int colourBytes = k->depth == 48 ? 6 : 3;
                EXPECT_EQ(turned, test::halfTurn(sourceOrder, width, height, k->depth, colourBytes))
                    << k->name << " " << width << "x" << height << " phase " << phase;
            }
        }
    }
}

TEST(LaplacianProperty, FullRangeSixteenBitSamplesStayInRange) {
    // Samples of 65535 next to samples of 0 drive the corrections furthest out of range;
    // a wrapped result would differ from the clamped one.
    const KernelInfo* k = findKernel("LaplacianDemosaic16To48");
    ASSERT_NE(k, nullptr);
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        // The sizes vary with the seed: seed 1 gives 10x8, seed 2 gives 12x6 and seed 3 gives 8x8.
        // All are larger than 4x4, so each frame has core sites where the correction applies.
        const int width = 8 + 2 * static_cast<int>(seed % 3);
        const int height = 6 + 2 * static_cast<int>(seed % 2);
        Bytes in = test::randomBytes(test::inputBytes(k->input, width, height), seed);
        for (std::size_t i = 0; i < in.size(); i += 2) {
            // The low bit of one random byte sets both bytes of the sample, making it 0 or 65535
            // in either byte order.
            in[i] = in[i + 1] = (in[i] & 1) ? 0xff : 0x00;
        }
        test::Values frame(width, height);
        for (int i = 0; i < width * height; ++i) {
            frame.v[i] = in[2 * i] ? 65535 : 0;
        }
        const int phase = static_cast<int>(seed % 4);
        const Bytes before = test::randomBytes(outputStride(width, 48) * height, 40 + seed);
        // Vertical flag 1 in the call below keeps source order, so the rule's values can be
        // written out without turning them. The last argument is the upper limit for its results.
        const Bytes expected =
            test::writePixels(before, 48, test::laplacianRule(frame, phase >> 1, phase & 1, 65535));
        EXPECT_EQ(test::runOn(*k, callFor(in, width, height, phase, 0, 1), before), expected)
            << "seed " << seed;
    }
}

TEST(LaplacianProperty, FlipPassesMoveOnlyTheColourChannelsOfWideRows) {
    // Rows wider than the runs the vertical swap moves at once, with row padding.
    const int width = 262;
    const int height = 4;
    for (const char* name : {"FlipInPlace24", "FlipInPlace32", "FlipInPlace48"}) {
        const KernelInfo* k = findKernel(name);
        ASSERT_NE(k, nullptr) << name;
        // At 24 bits a row has 262 * 3 = 786 colour bytes and a stride of 788, leaving two padding
        // bytes. The 32-bit and 48-bit rows, 1048 and 1572 bytes, need no padding.
        const std::size_t stride = outputStride(width, k->depth);
        const int bytes = k->depth / 8;
        const int colourBytes = k->depth == 48 ? 6 : 3;
        const Bytes before = test::randomBytes(stride * height, 35);
        for (int flips = 0; flips < 4; ++flips) {
            const int mirror = flips & 1;
            const int vertical = flips >> 1;
            // Pixels are read from the untouched copy and written here, so no move can pick up an
            // already moved pixel. Bytes that no move covers keep their old content, which is also
            // what the pass must leave.
            Bytes expected = before;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int tx = mirror ? width - 1 - x : x;
                    const int ty = vertical ? height - 1 - y : y;
                    std::copy_n(
                        before.begin() + static_cast<std::ptrdiff_t>(y * stride + x * bytes),
                        colourBytes,
                        expected.begin() + static_cast<std::ptrdiff_t>(ty * stride + tx * bytes));
                }
            }
            // No input is set, as these passes work in place on the output buffer. Mind the
            // vertical flag: here 1 reverses the rows, whereas for the demosaic kernels 1 keeps
            // them in source order.
            KernelCall c;
            c.width = width;
            c.height = height;
            c.flipX = mirror;
            c.flipV = vertical;
            EXPECT_EQ(test::runOn(*k, c, before), expected)
                << name << " mirror " << mirror << " vertical " << vertical;
        }
    }
}

// Fields not passed in stay zero, so the frame is not bottom-up and its phase is 0 until a test
// sets them.
RawFrameFormat colourFrame(int width, int height, int pixelFormat, int interlaced = 0) {
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    f.interlaced = interlaced;
    return f;
}

// Replaces the construction value -1 of both fields. With correctionMatrix 0 the entry's output
// equals the bare kernel's, which the routing test below relies on.
ConversionSettings methodSettings(int method) {
    ConversionSettings s;
    s.demosaicMethod = method;
    s.correctionMatrix = 0;
    return s;
}

// Each case falls short of four in at least one direction, including 8x2 and 2x8, where the other
// side is large enough. A refusal must return 0 and leave the output untouched.
TEST(LaplacianEntry, RefusesFramesBelowFourByFour) {
    struct Case {
        int width, height, pixelFormat, depth;
    };
    const Case cases[] = {
        {2, 2, 0, 24}, {2, 4, 0, 32}, {4, 2, 1, 24}, {8, 2, 2, 48}, {2, 8, 3, 24}};
    const Bytes in(256, 0x5a);
    for (const Case& c : cases) {
        const Bytes canary = test::randomBytes(1024, 51);
        Bytes out = canary;
        EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), c.depth,
                                  colourFrame(c.width, c.height, c.pixelFormat), methodSettings(3)),
                  0)
            << c.width << "x" << c.height;
        EXPECT_EQ(out, canary) << c.width << "x" << c.height;
    }
    // The smallest accepted frame, showing that the limit itself is allowed; its output is 4 rows
    // of 12 bytes.
    Bytes out(outputStride(4, 24) * 4);
    EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), 24, colourFrame(4, 4, 0), methodSettings(3)),
              1);
}

TEST(LaplacianEntry, RunsTheKernelOfItsCellWithTheFrameFlags) {
    struct Route {
        int pixelFormat, interlaced, depth;
        const char* kernel;
    };
    // The routes show what the pixel formats select: 0 is 8-bit, 1 is big-endian 16-bit, 2 is
    // little-endian 16-bit and 3 is packed input. Formats 1 and 2 share their kernels and differ
    // in the byte order flag set below.
    const Route routes[] = {
        {0, 0, 24, "LaplacianDemosaic8To24"},      {0, 1, 32, "LaplacianDemosaic8To32"},
        {1, 0, 24, "LaplacianDemosaic16To24"},     {2, 1, 32, "LaplacianDemosaic16To32"},
        {1, 1, 48, "LaplacianDemosaic16To48"},     {2, 0, 48, "LaplacianDemosaic16To48"},
        {3, 0, 24, "LaplacianDemosaicPackedTo24"}, {3, 1, 32, "LaplacianDemosaicPackedTo32"},
    };
    const int width = 8;
    const int height = 6;
    for (const Route& r : routes) {
        const KernelInfo* k = findKernel(r.kernel);
        ASSERT_NE(k, nullptr) << r.kernel;
        // The green-first phase, bottom-up and mirror flags are all nonzero, so an entry that
        // failed to pass one on would give a different picture from the direct kernel call.
        RawFrameFormat f = colourFrame(width, height, r.pixelFormat, r.interlaced);
        f.firstPixelGreen = 1;
        f.bottomUp = 1;
        ConversionSettings s = methodSettings(3);
        s.flipX = 1;
        const Bytes in = test::randomBytes(test::inputBytes(k->input, width, height), 61);
        const Bytes before = test::randomBytes(outputStride(width, r.depth) * height, 62);
        Bytes out = before;
        EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), r.depth, f, s), 1) << r.kernel;
        KernelCall c = callFor(in, width, height, 1, 1, 1);  // flipY 0 on bottom-up input
        c.interlaced = r.interlaced;
        c.bigEndian = r.pixelFormat == 1;
        EXPECT_EQ(out, test::runOn(*k, c, before)) << r.kernel;
    }
}

}  // namespace
}  // namespace vobx
