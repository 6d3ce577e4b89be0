// Edge-sensing demosaic: the worked examples as fixtures, the properties that relate its
// two roads, and the routes the conversion entry takes to it. The kernel-table walk
// compares every kernel with the plain reference; these tests check the rule itself.

#include <vobx/convert.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/edge_sense.h"
#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a pixel from stored row y, counted from the start of the buffer, as blue, green, red. It
// takes three single bytes, so it suits 24-bit and 32-bit output, where the fourth byte is
// ignored, but not 48-bit output, whose channels are two bytes each.
std::array<int, 3> bgr(const Bytes& out, int width, int depth, int x, int y) {
    const std::uint8_t* p = out.data() + y * outputStride(width, depth) + x * (depth / 8);
    return {p[0], p[1], p[2]};
}

// One raw sample at column x, row y; frameOf keeps the low 8 bits of v.
struct Sample {
    int x, y, v;
};

// A frame of zeros with the listed samples set.
Bytes frameOf(int width, int height, const std::vector<Sample>& samples) {
    Bytes in(static_cast<std::size_t>(width) * height, 0);
    for (const Sample& s : samples) {
        // Nothing checks the coordinates, so a sample must lie inside the frame; of two samples
        // for one site the later one wins.
        in[static_cast<std::size_t>(s.y) * width + s.x] = static_cast<std::uint8_t>(s.v);
    }
    return in;
}

// One site with its expected blue, green and red on each road; the text in what is printed when a
// check fails.
struct Example {
    const char* what;
    int width, height, firstRowBlue, firstPixelGreen;
    std::vector<Sample> samples;
    int x, y;  // the pixel checked, in source coordinates (no flips)
    std::array<int, 3> direct, twoPass;
};

// Blue corner: the direct road halves each green neighbour first, 41 / 2 + 43 / 2 = 20 + 21 = 41,
// while the two-pass road halves the sum, 84 / 2 = 42. Gradients: left and right, 10 and 30,
// differ by 20, above and below, 50 and 52, by 2, so green is 102 / 2 = 51. Equal gradients of 11
// give (10 + 21 + 40 + 51) / 4 = 30, truncated from 30.5. Sites not listed are zero, so reading a
// wrong neighbour changes the result.
TEST(EdgeSenseExample, WorkedSites) {
    // clang-format off
    const Example examples[] = {
        {"2x2 blue corner: halved neighbours on the direct road", 2, 2, 1, 0,
         {{0, 0, 200}, {1, 0, 41}, {0, 1, 43}, {1, 1, 90}}, 0, 0, {200, 41, 90}, {200, 42, 90}},
        {"2x2 red corner: the sum is halved on both roads", 2, 2, 1, 0,
         {{0, 0, 200}, {1, 0, 41}, {0, 1, 43}, {1, 1, 90}}, 1, 1, {200, 42, 90}, {200, 42, 90}},
        {"horizontal gradient larger: green follows the vertical pair", 4, 4, 0, 0,
         {{0, 1, 10}, {2, 1, 30}, {1, 0, 50}, {1, 2, 52}}, 1, 1, {0, 51, 0}, {0, 51, 0}},
        {"vertical gradient larger: green follows the horizontal pair", 4, 4, 0, 0,
         {{0, 1, 10}, {2, 1, 12}, {1, 0, 50}, {1, 2, 80}}, 1, 1, {0, 11, 0}, {0, 11, 0}},
        {"equal gradients: the four-neighbour mean, truncated", 4, 4, 0, 0,
         {{0, 1, 10}, {2, 1, 21}, {1, 0, 40}, {1, 2, 51}}, 1, 1, {0, 30, 0}, {0, 30, 0}},
        {"red site: blue is the mean of the four corners", 4, 4, 1, 0,
         {{0, 0, 8}, {2, 0, 9}, {0, 2, 10}, {2, 2, 12}, {1, 1, 77}}, 1, 1, {9, 0, 77}, {9, 0, 77}},
        {"blue site on the first row: two corners, green from the sides, no gradient test",
         4, 4, 1, 0, {{1, 1, 8}, {3, 1, 11}, {1, 0, 90}, {3, 0, 100}, {2, 1, 0}, {2, 0, 7}},
         2, 0, {7, 95, 9}, {7, 95, 9}},
        {"green site: row colour from the sides, column colour from above and below", 4, 4, 1, 0,
         {{1, 1, 100}, {3, 1, 3}, {2, 0, 5}, {2, 2, 8}, {2, 1, 77}}, 2, 1, {6, 77, 51}, {6, 77, 51}},
        {"green site on the first column: its one horizontal neighbour", 4, 4, 1, 0,
         {{1, 1, 100}, {0, 0, 5}, {0, 2, 8}, {0, 1, 77}}, 0, 1, {6, 77, 100}, {6, 77, 100}},
    };
    // clang-format on
    for (const Example& e : examples) {
        const Bytes frame = frameOf(e.width, e.height, e.samples);
        // 0xee is 238, a value no example expects, so a channel left unwritten at the checked
        // pixel fails the comparison.
        Bytes direct(outputStride(e.width, 24) * e.height, 0xee);
        Bytes twoPass = direct;
        // Flips of 0 and 1 mean no mirror and top row first, so output pixel (x, y) shows the
        // source site (x, y) that the example names.
        EdgeSense8To24(direct.data(), frame.data(), e.width, e.height, e.firstRowBlue,
                       e.firstPixelGreen, 0, 1, nullptr);
        EdgeSenseTwoPass8To24(twoPass.data(), frame.data(), e.width, e.height, e.firstRowBlue,
                              e.firstPixelGreen, 0, 1, 0, nullptr);
        EXPECT_EQ(bgr(direct, e.width, 24, e.x, e.y), e.direct) << e.what;
        EXPECT_EQ(bgr(twoPass, e.width, 24, e.x, e.y), e.twoPass) << e.what;
    }
}

// Picks kernels by method number and road, in table order. The result points into the table
// instead of copying entries, so the table must outlive it. With no match the vector is empty and
// a caller's loop does nothing.
std::vector<const KernelInfo*> kernelsOf(int method, Road road) {
    std::vector<const KernelInfo*> v;
    for (const KernelInfo& k : kernelTable()) {
        if (k.method == method && k.road == road) {
            v.push_back(&k);
        }
    }
    return v;
}

// Runs a kernel of the table on a copy of out.
Bytes run(const KernelInfo& k, KernelCall call, Bytes out) {
    // Both call and out are copies, so the caller's background stays intact for the next run and
    // call.out need not be set beforehand. Bytes the kernel leaves alone come back with their
    // starting content.
    call.out = out.data();
    k.run(call);
    return out;
}

// Takes source coordinates, so a caller that flips must map back first. In a 2 x 2 frame every
// pixel is a corner.
bool isCorner(int x, int y, int width, int height) {
    return (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
}

// Converts the same random frame on both roads for each size, phase and pair of flips. With even
// width and height the four corners fall on the four different sites of the mosaic, so each frame
// has exactly one blue corner, the one place where 8-bit results may differ. The 16-bit results
// must match byte for byte.
TEST(EdgeSenseRoads, AgreeExceptAtBlueCornersOfEightBitInput) {
    int cornerDifferences = 0;
    std::uint32_t seed = 1;
    for (const auto& [width, height] : {std::pair{2, 2}, {6, 4}, {10, 8}}) {
        for (int phase = 0; phase < 4; ++phase) {
            for (int flips = 0; flips < 4; ++flips) {
                // Bit 1 of phase says that the first row holds blue, bit 0 that the first pixel is
                // green; flips packs flipV and flipX the same way.
                const int F = phase >> 1;
                const int A = phase & 1;
                const int flipX = flips & 1;
                const int flipV = flips >> 1;
                const Bytes in8 =
                    test::randomBytes(static_cast<std::size_t>(width) * height, seed++);
                const Bytes in16 = test::randomBytes(2 * in8.size(), seed++);
                // All four outputs start from the same random bytes, so the whole-buffer
                // comparison of the 16-bit results also holds for bytes that neither road writes.
                const Bytes before = test::randomBytes(outputStride(width, 32) * height, seed++);
                Bytes d8 = before, t8 = before, d16 = before, t16 = before;
                EdgeSense8To32(d8.data(), in8.data(), width, height, F, A, flipX, flipV, nullptr);
                EdgeSenseTwoPass8To32(t8.data(), in8.data(), width, height, F, A, flipX, flipV, 0,
                                      nullptr);
                EdgeSense16To32(d16.data(), in16.data(), width, height, F, A, flipX, flipV, 1,
                                nullptr);
                EdgeSenseTwoPass16To32(t16.data(), in16.data(), width, height, F, A, flipX, flipV,
                                       0, 1, nullptr);
                EXPECT_EQ(d16, t16) << width << "x" << height << " phase " << phase;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // The source site shown at output pixel (x, y).
                        const int sx = flipX ? width - 1 - x : x;
                        // With flipV set, output row y is source row y; without it the rows come
                        // bottom first, so in a frame of height 4 output row 0 shows source row 3.
                        const int sy = flipV ? y : height - 1 - y;
                        const auto d = bgr(d8, width, 32, x, y);
                        const auto t = bgr(t8, width, 32, x, y);
                        // The roads differ at a blue corner only when both green neighbours are
                        // odd. With 41 and 42 they agree, 20 + 21 = 41 and 83 / 2 = 41, so the d
                        // != t test sends such a corner to the equality branch.
                        if (isCorner(sx, sy, width, height) &&
                            test::siteColour(F, A, sx, sy) == 0 && d != t) {
                            ++cornerDifferences;
                            EXPECT_EQ(d[0], t[0]);
                            EXPECT_EQ(d[2], t[2]);
                            // Halving two odd values separately drops a half twice, which makes
                            // the direct green exactly one less.
                            EXPECT_EQ(d[1] + 1, t[1]);
                        } else {
                            EXPECT_EQ(d, t) << "pixel " << x << "," << y << " phase " << phase
                                            << " flips " << flips;
                        }
                    }
                }
            }
        }
    }
    // Guards against a vacuous pass: at least one corner must have taken the exceptional branch.
    EXPECT_GT(cornerDifferences, 0);
}

// Every kernel of the method on a flat frame (fill passes excepted): grey v everywhere,
// except the green of a blue corner on the direct road for 8-bit input when v is odd.
TEST(EdgeSenseRoads, FlatFrameStaysFlat) {
    for (const Road road : {Road::kDirect, Road::kTwoPass}) {
        for (const KernelInfo* k : kernelsOf(2, road)) {
            // An odd value is needed to make the separate halving visible: 101 gives 50 + 50 =
            // 100. For 48-bit output 0xffff is the largest word, so a sum of two or four
            // neighbours no longer fits in 16 bits and a kernel that adds in too narrow a type
            // would fail.
            const int v = k->depth == 48 ? 0xffff : 101;
            const int width = 6;
            const int height = 4;
            Bytes in(test::inputBytes(k->input, width, height));
            for (std::size_t i = 0; i < in.size(); ++i) {
                // For 16-bit input with narrow output each word is the bytes 7, 101, low byte
                // first. The expected grey is the high byte, so a result of 7 would mean the wrong
                // byte was used.
                in[i] =
                    k->input == InputKind::k16 ? (k->depth == 48 ? 0xff : (i % 2 ? 101 : 7)) : 101;
            }
            for (int phase = 0; phase < 4; ++phase) {
                KernelCall call;
                call.in = in.data();
                call.width = width;
                call.height = height;
                call.firstRowBlue = phase >> 1;
                call.firstPixelGreen = phase & 1;
                // Top row first and no mirror, so (x, y) below serves as both output and source
                // coordinates for isCorner and siteColour.
                call.flipV = 1;
                const Bytes out = run(*k, call, Bytes(outputStride(width, k->depth) * height));
                const int bytes = k->depth == 48 ? 2 : 1;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const bool halved = road == Road::kDirect && k->input == InputKind::k8 &&
                                            isCorner(x, y, width, height) &&
                                            test::siteColour(phase >> 1, phase & 1, x, y) == 0;
                        for (int c = 0; c < 3; ++c) {
                            const std::uint8_t* p = out.data() + y * outputStride(width, k->depth) +
                                                    x * (k->depth / 8) + c * bytes;
                            // A 48-bit channel is stored low byte first; narrower output has one
                            // byte per channel.
                            const int got = bytes == 2 ? p[0] | (p[1] << 8) : p[0];
                            // Only green loses one, and only where halved holds: 100 in place of
                            // 101.
                            EXPECT_EQ(got, halved && c == 1 ? v - 1 : v)
                                << k->name << " phase " << phase << " pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(EdgeSenseRoads, SixteenBitLowBytesNeverReachNarrowOutput) {
    for (const Road road : {Road::kDirect, Road::kTwoPass}) {
        for (const KernelInfo* k : kernelsOf(2, road)) {
            // Input of 8 bits or packed input has no low bytes, and 48-bit output carries whole
            // words, so there the low bytes do matter.
            if (k->input != InputKind::k16 || k->depth == 48) {
                continue;
            }
            for (const int bigEndian : {0, 1}) {
                const Bytes in = test::randomBytes(2 * 8 * 6, 20 + bigEndian);
                Bytes changed = in;
                // The low byte of a word is its second byte in big-endian input and its first in
                // little-endian input. XOR with a nonzero constant changes every one of them and
                // leaves the high bytes as they were.
                for (std::size_t i = bigEndian ? 1 : 0; i < changed.size(); i += 2) {
                    changed[i] ^= 0xa5;
                }
                KernelCall call;
                call.width = 8;
                call.height = 6;
                call.firstPixelGreen = 1;
                call.flipX = 1;
                call.bigEndian = bigEndian;
                // Both runs start from the same fill, so the buffers can be compared whole,
                // padding and fourth bytes included.
                const Bytes before(outputStride(8, k->depth) * 6, 0x3c);
                call.in = in.data();
                const Bytes a = run(*k, call, before);
                call.in = changed.data();
                EXPECT_EQ(a, run(*k, call, before)) << k->name << " bigEndian " << bigEndian;
            }
        }
    }
}

// Stores a frame as two fields: the even rows first, then the odd rows.
Bytes asFields(const Bytes& frame, std::size_t rowBytes, int height) {
    Bytes fields(frame.size());
    for (int i = 0; i < height; ++i) {
        // For height 4, frame rows 0, 1, 2, 3 go to stored rows 0, 2, 1, 3. The height must be
        // even: with 3 rows, frame rows 1 and 2 would both land in stored row 1.
        const int stored = i % 2 == 0 ? i / 2 : height / 2 + i / 2;
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i * rowBytes), rowBytes,
                    fields.begin() + static_cast<std::ptrdiff_t>(stored * rowBytes));
    }
    return fields;
}

// Converts one frame twice, stored row by row and then as two fields with interlaced set, and
// expects identical buffers. Only the two-pass road is walked, as the direct kernels take no field
// argument. At height 2 both storage orders are the same, so that case checks that the flag alone
// changes nothing.
TEST(EdgeSenseRoads, FieldsEqualTheInterleavedFrame) {
    for (const KernelInfo* k : kernelsOf(2, Road::kTwoPass)) {
        for (const int height : {2, 4, 8}) {
            const int width = 6;
            const Bytes frame = test::randomBytes(test::inputBytes(k->input, width, height), 30);
            const Bytes fields = asFields(frame, test::inputBytes(k->input, width, 1), height);
            KernelCall call;
            call.width = width;
            call.height = height;
            call.firstRowBlue = 1;
            // Only the 4-row frame is converted top row first; the other heights also cover field
            // reading with the rows reversed.
            call.flipV = height == 4;
            const Bytes before = test::randomBytes(outputStride(width, k->depth) * height, 31);
            call.in = frame.data();
            const Bytes plain = run(*k, call, before);
            call.in = fields.data();
            call.interlaced = 1;
            EXPECT_EQ(run(*k, call, before), plain) << k->name << " height " << height;
        }
    }
}

// The rule looks the same in every direction, so on both roads a flipped conversion is
// the flipped picture of the unflipped one.
TEST(EdgeSenseRoads, FlipsMoveWholePixels) {
    for (const Road road : {Road::kDirect, Road::kTwoPass}) {
        for (const KernelInfo* k : kernelsOf(2, road)) {
            const int width = 8;
            const int height = 6;
            const Bytes in = test::randomBytes(test::inputBytes(k->input, width, height), 40);
            KernelCall call;
            call.in = in.data();
            call.width = width;
            call.height = height;
            call.firstPixelGreen = 1;
            call.flipV = 1;
            const std::size_t stride = outputStride(width, k->depth);
            const Bytes plain = run(*k, call, Bytes(stride * height));
            // Combination 0 is the reference itself, no mirror and top row first, so the loop
            // starts at 1. Bit 1 stands for reversed rows, which is flipV 0, hence the inverted
            // test below.
            for (int flips = 1; flips < 4; ++flips) {
                call.flipX = flips & 1;
                call.flipV = (flips >> 1) ? 0 : 1;
                const Bytes flipped = run(*k, call, Bytes(stride * height));
                const int bpp = k->depth / 8;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Where the reference pixel must reappear: in the 8 x 6 frame a mirror
                        // takes column 2 to column 5, and reversed rows take row 1 to row 4. The
                        // bytes inside the pixel keep their order.
                        const int fx = call.flipX ? width - 1 - x : x;
                        const int fy = call.flipV ? y : height - 1 - y;
                        EXPECT_TRUE(std::equal(plain.begin() + y * stride + x * bpp,
                                               plain.begin() + y * stride + (x + 1) * bpp,
                                               flipped.begin() + fy * stride + fx * bpp))
                            << k->name << " flips " << flips << " pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Through the conversion entry: each cell of the method runs the kernel it names, and
// the fourth byte and the row padding keep their previous content.
TEST(EdgeSenseEntry, RunsTheKernelOfItsCell) {
    struct Route {
        int pixelFormat, interlaced, depth;
        const char* kernel;
    };
    // Formats 1 and 2 are 16-bit, big-endian and little-endian; 0 is 8-bit and 3 is packed.
    // Interlaced input goes to the two-pass road, and so do packed input and 48-bit output even
    // without fields.
    const Route routes[] = {
        {0, 0, 24, "EdgeSense8To24"},
        {0, 0, 32, "EdgeSense8To32"},
        {1, 0, 24, "EdgeSense16To24"},
        {2, 0, 32, "EdgeSense16To32"},
        {0, 1, 24, "EdgeSenseTwoPass8To24"},
        {0, 1, 32, "EdgeSenseTwoPass8To32"},
        {2, 1, 24, "EdgeSenseTwoPass16To24"},
        {1, 1, 32, "EdgeSenseTwoPass16To32"},
        {3, 0, 24, "EdgeSenseTwoPassPackedTo24"},
        {3, 1, 32, "EdgeSenseTwoPassPackedTo32"},
        {1, 0, 48, "EdgeSenseTwoPass16To48"},
        {2, 1, 48, "EdgeSenseTwoPass16To48"},
    };
    for (const Route& r : routes) {
        const KernelInfo* k = findKernel(r.kernel);
        // ASSERT ends the test here if the name is unknown, before k is dereferenced below.
        ASSERT_NE(k, nullptr) << r.kernel;
        RawFrameFormat f{};
        f.width = 6;
        f.height = 4;
        f.firstPixelGreen = 1;
        f.interlaced = r.interlaced;
        f.pixelFormat = r.pixelFormat;
        ConversionSettings s;
        s.correctionMatrix = 0;
        // The same method number that the other tests pass to kernelsOf.
        s.demosaicMethod = 2;
        s.flipY = 1;
        const Bytes in = test::randomBytes(test::inputBytes(k->input, 6, 4), 50);
        const Bytes before = test::randomBytes(outputStride(6, r.depth) * 4, 51);
        Bytes out = before;
        ASSERT_EQ(ConvertRawFrame(out.data(), in.data(), r.depth, f, s), 1) << r.kernel;
        KernelCall call;
        call.in = in.data();
        call.width = 6;
        call.height = 4;
        call.firstPixelGreen = 1;
        call.flipV = 1;
        call.interlaced = r.interlaced;
        call.bigEndian = r.pixelFormat == 1;
        // Repeats the conversion by calling the named kernel directly, on the same background and
        // with matching settings; equal buffers show that the entry chose an equivalent route.
        EXPECT_EQ(out, run(*k, call, before)) << r.kernel;
        const std::size_t stride = outputStride(6, r.depth);
        for (int y = 0; y < 4; ++y) {
            // Checked apart from the comparison above, because a kernel that overwrote the padding
            // would do so in both runs and still compare equal.
            for (std::size_t b = 6 * static_cast<std::size_t>(r.depth / 8); b < stride; ++b) {
                EXPECT_EQ(out[y * stride + b], before[y * stride + b]) << r.kernel << " padding";
            }
            // The depth test sits in the loop condition, so the body runs for 32-bit output only.
            for (int x = 0; r.depth == 32 && x < 6; ++x) {
                EXPECT_EQ(out[y * stride + 4 * x + 3], before[y * stride + 4 * x + 3])
                    << r.kernel << " fourth byte";
            }
        }
    }
}

}  // namespace
}  // namespace vobx
