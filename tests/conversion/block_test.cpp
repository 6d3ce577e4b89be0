// Two-by-two block demosaic: the worked frames as fixtures, the blocks taken in output
// order under flips, the tone table on its two roads, and the routes the conversion entry
// takes to it. The kernel-table walk compares every kernel with the plain reference.

#include <vobx/convert.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/block.h"
#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bgr = std::array<int, 3>;

// Reads one pixel as blue, green, red. The row y counts in buffer order, so row 0 is the first row
// in memory whichever way the picture is flipped. At 32 bits the fourth byte is left out, and
// tests that care about it must look at the buffer themselves.
Bgr bgr(const Bytes& out, int width, int depth, int x, int y) {
    // Rows are stepped by the padded stride and not by width times pixel size: for width 6 at 24
    // bits a row takes 20 bytes, so pixel (2, 1) starts at 20 + 6 = 26.
    const std::uint8_t* p = out.data() + y * outputStride(width, depth) + x * (depth / 8);
    if (depth == 48) {
        return {p[0] | (p[1] << 8), p[2] | (p[3] << 8), p[4] | (p[5] << 8)};
    }
    return {p[0], p[1], p[2]};
}

// Both the call and the buffer are taken by value, so one call record and one background buffer
// can serve several kernels. The caller must have set call.in; call.out is overwritten here and
// points into the local copy that is returned.
Bytes run(const KernelInfo& k, KernelCall call, Bytes out) {
    call.out = out.data();
    k.run(call);
    return out;
}

std::vector<const KernelInfo*> kernelsOf(int method) {
    std::vector<const KernelInfo*> v;
    for (const KernelInfo& k : kernelTable()) {
        // A fill pass works on samples that a placement has already put into the output, so it
        // cannot be run alone on a raw frame as these tests do.
        if (k.method == method && k.road != Road::kFill) {
            v.push_back(&k);
        }
    }
    return v;
}

// B = 10 at (0, 0), G = 20 at (1, 0), G = 31 at (0, 1), R = 40 at (1, 1); output rows
// in buffer order (the effective vertical flip is 1).
TEST(BlockExample, TwoByTwoFrames) {
    // The pixels are listed in buffer order, which lets the loop below turn index p into x = p % 2
    // and y = p / 2.
    struct Case {
        int flipX;
        Bgr pixels[4];  // (0, 0), (1, 0), (0, 1), (1, 1)
    };
    // Unflipped, the blue site (0, 0) and the red site (1, 1) get the mean green (20 + 31) >> 1 =
    // 25, while the two green sites keep 20 and 31. Mirrored, the first row and column all show
    // the 20 of output (0, 0), and only output (1, 1) has both greens in its block and gets 25.
    // Blue and red are single samples in a two by two frame, so they are 10 and 40 everywhere.
    const Case cases[] = {
        {0, {{10, 25, 40}, {10, 20, 40}, {10, 31, 40}, {10, 25, 40}}},
        // Output (0, 0) shows the green site (1, 0), so it keeps its own green.
        {1, {{10, 20, 40}, {10, 20, 40}, {10, 20, 40}, {10, 25, 40}}},
    };
    const Bytes in8 = {10, 20, 31, 40};
    // The same samples as 16-bit little-endian words in their high bytes.
    const Bytes in16 = {0, 10, 0, 20, 0, 31, 0, 40};
    for (const Case& c : cases) {
        // The 0xee background is none of the expected values, so a pixel that a kernel leaves
        // unwritten fails the comparison.
        Bytes direct(outputStride(2, 24) * 2, 0xee);
        Bytes twoPass = direct;
        Bytes wide(outputStride(2, 48) * 2, 0xee);
        BlockDemosaic8To24(direct.data(), in8.data(), 2, 2, 1, 0, c.flipX, 1, nullptr);
        BlockDemosaicTwoPass8To24(twoPass.data(), in8.data(), 2, 2, 1, 0, c.flipX, 1, 0, nullptr);
        BlockDemosaicTwoPass16To48(wide.data(), in16.data(), 2, 2, 1, 0, c.flipX, 1, 0, 0, nullptr);
        for (int p = 0; p < 4; ++p) {
            const int x = p % 2;
            const int y = p / 2;
            EXPECT_EQ(bgr(direct, 2, 24, x, y), c.pixels[p]) << "flipX " << c.flipX << " " << p;
            EXPECT_EQ(bgr(twoPass, 2, 24, x, y), c.pixels[p]) << "flipX " << c.flipX << " " << p;
            const Bgr w = bgr(wide, 2, 48, x, y);
            // A mean of two words keeps the low bits: (20 x 256 + 31 x 256) / 2.
            const int g = c.pixels[p][1] == 25 ? (51 * 256) >> 1 : c.pixels[p][1] * 256;
            // No green sample of the frame is 25, so that value marks a mean. In words the mean is
            // 13056 >> 1 = 6528, which is 25 x 256 + 128: the half that the 8-bit result drops
            // survives here. All other channels are the 8-bit value times 256.
            EXPECT_EQ(w, (Bgr{c.pixels[p][0] * 256, g, c.pixels[p][2] * 256}))
                << "48-bit flipX " << c.flipX << " " << p;
        }
    }
}

// With equal samples any mean gives the sample back, so a different value can only come from a
// read outside the frame, a wrong byte or a pixel left out. The output starts as zeros, which
// makes a skipped pixel show.
TEST(BlockRoads, FlatFrameStaysFlat) {
    for (const KernelInfo* k : kernelsOf(8)) {
        const int width = 6;
        const int height = 4;
        // Both bytes of a 16-bit sample are 0x9d, so the expected 48-bit channel is 0x9d9d
        // whichever byte order the kernel reads.
        const Bytes in(test::inputBytes(k->input, width, height), 0x9d);
        const int v = k->depth == 48 ? 0x9d9d : 0x9d;
        // Bit 1 of the phase is the blue first row and bit 0 the green first pixel, so phase 2 is
        // the arrangement of the worked example. The flips use bit 0 for the horizontal and bit 1
        // for the vertical direction.
        for (int phase = 0; phase < 4; ++phase) {
            for (int flips = 0; flips < 4; ++flips) {
                KernelCall call;
                call.in = in.data();
                call.width = width;
                call.height = height;
                call.firstRowBlue = phase >> 1;
                call.firstPixelGreen = phase & 1;
                call.flipX = flips & 1;
                call.flipV = flips >> 1;
                const Bytes out = run(*k, call, Bytes(outputStride(width, k->depth) * height));
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        EXPECT_EQ(bgr(out, width, k->depth, x, y), (Bgr{v, v, v}))
                            << k->name << " phase " << phase << " flips " << flips;
                    }
                }
            }
        }
    }
}

// Narrow output must cut each sample to its high byte before taking a mean. Averaging whole words
// could carry: 0x14ff and 0x1f01 give 6656, whose high byte is 26, while the high bytes 20 and 31
// alone give 25.
TEST(BlockRoads, SixteenBitLowBytesNeverReachNarrowOutput) {
    for (const KernelInfo* k : kernelsOf(8)) {
        if (k->input != InputKind::k16 || k->depth == 48) {
            continue;
        }
        for (const int bigEndian : {0, 1}) {
            const Bytes in = test::randomBytes(2 * 8 * 6, 60 + bigEndian);
            Bytes changed = in;
            // The low byte is the second of each pair in big-endian input and the first in
            // little-endian input. The exclusive or with a nonzero value changes every one of them
            // and leaves the high bytes alone.
            for (std::size_t i = bigEndian ? 1 : 0; i < changed.size(); i += 2) {
                changed[i] ^= 0x5a;
            }
            KernelCall call;
            call.width = 8;
            call.height = 6;
            call.firstRowBlue = 1;
            call.flipV = 1;
            call.bigEndian = bigEndian;
            // Both runs start from the same background, so bytes that a kernel does not write
            // compare equal and cannot cause a false failure.
            const Bytes before(outputStride(8, k->depth) * 6, 0x11);
            call.in = in.data();
            const Bytes a = run(*k, call, before);
            call.in = changed.data();
            EXPECT_EQ(a, run(*k, call, before)) << k->name << " bigEndian " << bigEndian;
        }
    }
}

TEST(BlockRoads, FieldsEqualTheInterleavedFrame) {
    for (const KernelInfo* k : kernelsOf(8)) {
        // Direct kernels are left out because interlaced input goes through the two-pass road
        // only.
        if (k->road != Road::kTwoPass) {
            continue;
        }
        // At height 2 both layouts are the same, which covers the smallest frame. Height 6 is the
        // case where the rows really move.
        for (const int height : {2, 6}) {
            const int width = 4;
            const std::size_t rowBytes = test::inputBytes(k->input, width, 1);
            const Bytes frame = test::randomBytes(rowBytes * height, 70);
            Bytes fields(frame.size());
            for (int i = 0; i < height; ++i) {
                // Even frame rows fill the first half of the buffer and odd rows the second half:
                // for height 6, frame rows 0 to 5 are stored at 0, 3, 1, 4, 2, 5. The heights must
                // be even for the halves to be equal.
                const int stored = i % 2 == 0 ? i / 2 : height / 2 + i / 2;
                std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i * rowBytes), rowBytes,
                            fields.begin() + static_cast<std::ptrdiff_t>(stored * rowBytes));
            }
            KernelCall call;
            call.width = width;
            call.height = height;
            call.firstPixelGreen = 1;
            call.flipX = 1;
            const Bytes before = test::randomBytes(outputStride(width, k->depth) * height, 71);
            call.in = frame.data();
            const Bytes plain = run(*k, call, before);
            call.in = fields.data();
            call.interlaced = 1;
            EXPECT_EQ(run(*k, call, before), plain) << k->name << " height " << height;
        }
    }
}

// The frame as seen through the flips, stored as a plain top-down frame: sample (x, y)
// of the result is the source site that output pixel (x, y) shows.
Bytes throughFlips(const Bytes& in, std::size_t sampleBytes, int width, int height, int flipX,
                   int flipV) {
    // Works on rows without padding, for input samples and for finished pixels alike, as long as
    // sampleBytes is the full size of one element. Applying it twice with the same flips gives the
    // input back.
    Bytes out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A vertical flag of 1 keeps the row order and 0 reverses it, the opposite sense of
            // flipX. In an 8 x 6 frame with flipX 1 and flipV 0, output (0, 0) shows source (7,
            // 5).
            const int sx = flipX ? width - 1 - x : x;
            const int sy = flipV ? y : height - 1 - y;
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>((sy * width + sx) * sampleBytes),
                        sampleBytes,
                        out.begin() + static_cast<std::ptrdiff_t>((y * width + x) * sampleBytes));
        }
    }
    return out;
}

// Blocks are taken in output order: a flipped conversion equals the unflipped conversion
// of the frame rearranged as the output shows it (with the phase of its first pixel), and
// is not the flipped picture of the unflipped conversion.
TEST(BlockRoads, FlipsTakeBlocksInOutputOrder) {
    for (const KernelInfo* k : kernelsOf(8)) {
        if (k->input == InputKind::kPacked) {
            continue;  // packed groups cannot be rearranged sample by sample
        }
        const std::size_t sampleBytes = k->input == InputKind::k16 ? 2 : 1;
        // Width 8 gives rows of 24, 32 or 48 bytes at the three output depths, none of which needs
        // padding. throughFlips relies on that when it is given a converted picture further down,
        // so another width may need a stride there.
        const int width = 8;
        const int height = 6;
        const Bytes in = test::randomBytes(sampleBytes * width * height, 80);
        const std::size_t stride = outputStride(width, k->depth);
        for (int phase = 0; phase < 4; ++phase) {
            for (int flips = 0; flips < 4; ++flips) {
                const int flipX = flips & 1;
                const int flipV = flips >> 1;
                // Without a flip the rearranged frame is the frame itself, and the inequality at
                // the end of the loop could not hold.
                if (flipX == 0 && flipV == 1) {
                    continue;  // no flip
                }
                const int F = phase >> 1;
                const int A = phase & 1;
                KernelCall call;
                call.width = width;
                call.height = height;
                call.in = in.data();
                call.firstRowBlue = F;
                call.firstPixelGreen = A;
                call.flipX = flipX;
                call.flipV = flipV;
                const Bytes flipped = run(*k, call, Bytes(stride * height));

                const Bytes seen = throughFlips(in, sampleBytes, width, height, flipX, flipV);
                KernelCall plain = call;
                plain.in = seen.data();
                plain.flipX = 0;
                plain.flipV = 1;
                // Rearranging an even frame swaps the phase with each reversed direction.
                plain.firstRowBlue = flipV ? F : 1 - F;
                // Each reversed direction toggles the green flag, so two reversals cancel. With F
                // = 1, A = 0, flipX 1 and flipV 0 the output starts at the last source site, which
                // is red: the flag stays 0 and the first row is no longer blue. Mirroring a row
                // does not change its colours, so firstRowBlue follows the vertical flip alone.
                plain.firstPixelGreen = ((A != 0) != (flipX != 0)) != (flipV == 0) ? 1 : 0;
                EXPECT_EQ(flipped, run(*k, plain, Bytes(stride * height)))
                    << k->name << " phase " << phase << " flipX " << flipX << " flipV " << flipV;

                KernelCall unflipped = call;
                unflipped.flipX = 0;
                unflipped.flipV = 1;
                const Bytes picture = run(*k, unflipped, Bytes(stride * height));
                // The difference comes from blocks that reach towards the start of the output and
                // not of the source. In the worked frame the unflipped first row has greens 25,
                // 20; its mirror image has 20, 25, but the mirrored conversion gives 20, 20. The
                // random input matters here, since a flat frame would make both pictures equal.
                EXPECT_NE(flipped, throughFlips(picture, k->depth / 8, width, height, flipX, flipV))
                    << k->name;
            }
        }
    }
}

// The green of output pixel (x, y) is a mean of two greens everywhere but on output row
// 0 and column 0, and at pixel (0, 0) when that pixel is green itself.
bool greenIsMean(int x, int y, int greenFirst) {
    // The coordinates and greenFirst refer to the output after the flips, so callers must derive
    // the flag from the phase and both flips and not pass the phase of the source.
    return (x >= 1 && y >= 1) || (x == 0 && y == 0 && !greenFirst);
}

TEST(BlockRoads, DirectAndTwoPassDifferOnlyInMeanGreensWithATable) {
    std::vector<std::uint8_t> table(256);
    for (int v = 0; v < 256; ++v) {
        // A curve is needed to tell a table applied before the mean from one applied after it. For
        // greens 0 and 255 the mean 127 maps to 63, while the mapped values 0 and 255 have the
        // mean 127. The largest entry is 255 x 255 / 255 = 255, so the entries fit a byte.
        table[v] = static_cast<std::uint8_t>(v * v / 255);  // not linear
    }
    int meanDifferences = 0;
    for (const auto& [width, height] : {std::pair{2, 2}, {6, 4}, {12, 8}}) {
        for (int phase = 0; phase < 4; ++phase) {
            for (int flips = 0; flips < 4; ++flips) {
                const int F = phase >> 1;
                const int A = phase & 1;
                const int flipX = flips & 1;
                const int flipV = flips >> 1;
                const Bytes in = test::randomBytes(static_cast<std::size_t>(width) * height,
                                                   90 + static_cast<std::uint32_t>(phase));
                // Random background bytes let the later check see whether the fourth byte of each
                // pixel was kept; with a constant, a kernel writing that constant would go
                // unnoticed.
                const Bytes before = test::randomBytes(outputStride(width, 32) * height, 91);
                Bytes direct = before;
                Bytes twoPass = before;
                BlockDemosaic8To32(direct.data(), in.data(), width, height, F, A, flipX, flipV,
                                   nullptr);
                BlockDemosaicTwoPass8To32(twoPass.data(), in.data(), width, height, F, A, flipX,
                                          flipV, 0, nullptr);
                EXPECT_EQ(direct, twoPass) << "without a table";

                // Both buffers go back to the background, so a pixel that the table run fails to
                // write cannot pass with the result of the run before.
                direct = before;
                twoPass = before;
                BlockDemosaic8To32(direct.data(), in.data(), width, height, F, A, flipX, flipV,
                                   table.data());
                BlockDemosaicTwoPass8To32(twoPass.data(), in.data(), width, height, F, A, flipX,
                                          flipV, 0, table.data());
                // Green flag of output pixel (0, 0).
                const int greenFirst = ((A != 0) != (flipX != 0)) != (flipV == 0) ? 1 : 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const Bgr d = bgr(direct, width, 32, x, y);
                        const Bgr t = bgr(twoPass, width, 32, x, y);
                        // Blue and red are taken from one sample and never averaged, so the order
                        // of table and mean cannot affect them.
                        EXPECT_EQ(d[0], t[0]);
                        EXPECT_EQ(d[2], t[2]);
                        if (greenIsMean(x, y, greenFirst)) {
                            // Differences are counted and not demanded for each pixel, because
                            // rounding can hide them: greens 20 and 31 give 2 both ways, as the
                            // mean 25 maps to 2 and the mapped values 1 and 3 have the mean 2.
                            meanDifferences += d[1] != t[1];
                        } else {
                            EXPECT_EQ(d[1], t[1]) << "pixel " << x << "," << y;
                        }
                        EXPECT_EQ(direct[y * outputStride(width, 32) + 4 * x + 3],
                                  before[y * outputStride(width, 32) + 4 * x + 3]);
                    }
                }
            }
        }
    }
    // At least one mean must differ over all the frames, otherwise the separate treatment of means
    // above would have tested nothing.
    EXPECT_GT(meanDifferences, 0);
}

// Through the conversion entry: each cell of the method runs the kernel it names (16-bit
// input always on the two-pass road), and padding keeps its previous content.
TEST(BlockEntry, RunsTheKernelOfItsCell) {
    struct Route {
        int pixelFormat, interlaced, depth;
        const char* kernel;
    };
    // Only 8-bit input that is not interlaced takes the direct kernels. Interlaced, 16-bit and
    // packed frames go to the two-pass ones, and formats 1 and 2 share a kernel and differ in the
    // byte order flag alone.
    const Route routes[] = {
        {0, 0, 24, "BlockDemosaic8To24"},
        {0, 0, 32, "BlockDemosaic8To32"},
        {1, 0, 24, "BlockDemosaicTwoPass16To24"},
        {2, 0, 32, "BlockDemosaicTwoPass16To32"},
        {0, 1, 24, "BlockDemosaicTwoPass8To24"},
        {0, 1, 32, "BlockDemosaicTwoPass8To32"},
        {2, 1, 24, "BlockDemosaicTwoPass16To24"},
        {1, 1, 32, "BlockDemosaicTwoPass16To32"},
        {3, 0, 24, "BlockDemosaicTwoPassPackedTo24"},
        {3, 1, 32, "BlockDemosaicTwoPassPackedTo32"},
        {1, 0, 48, "BlockDemosaicTwoPass16To48"},
        {2, 1, 48, "BlockDemosaicTwoPass16To48"},
    };
    // The reversed table changes every value, since 255 - v never equals v, so a table that was
    // dropped or wrongly applied shows in the output.
    std::vector<std::uint8_t> table(256);
    for (int v = 0; v < 256; ++v) {
        table[v] = static_cast<std::uint8_t>(255 - v);
    }
    ToneTable record{};
    std::copy(table.begin(), table.end(), record.table);
    for (const Route& r : routes) {
        const KernelInfo* k = findKernel(r.kernel);
        ASSERT_NE(k, nullptr) << r.kernel;
        RawFrameFormat f{};
        f.width = 6;
        f.height = 4;
        f.firstRowBlue = 1;
        f.interlaced = r.interlaced;
        f.bottomUp = 1;
        f.pixelFormat = r.pixelFormat;
        ConversionSettings s;
        s.correctionMatrix = 0;
        s.demosaicMethod = 8;
        s.flipX = 1;
        s.toneTable8 = &record;
        s.toneTableSize = 256;
        const Bytes in = test::randomBytes(test::inputBytes(k->input, 6, 4), 100);
        const Bytes before = test::randomBytes(outputStride(6, r.depth) * 4, 101);
        // The conversion and the direct kernel run both start from the same random bytes, so the
        // comparison covers the whole buffer, unwritten bytes included.
        Bytes out = before;
        ASSERT_EQ(ConvertRawFrame(out.data(), in.data(), r.depth, f, s), 1) << r.kernel;
        KernelCall call;
        call.in = in.data();
        call.width = 6;
        call.height = 4;
        call.firstRowBlue = 1;
        call.flipX = 1;
        call.flipV = 1;  // flipY 0 on a bottom-up input
        call.interlaced = r.interlaced;
        call.bigEndian = r.pixelFormat == 1;
        // The settings carry an 8-bit table alone. The expected call for 16-bit input therefore
        // has no table, which checks that the entry does not hand the 8-bit one over.
        call.table8 = k->input == InputKind::k16 ? nullptr : record.table;
        EXPECT_EQ(out, run(*k, call, before)) << r.kernel;
        const std::size_t stride = outputStride(6, r.depth);
        for (int y = 0; y < 4; ++y) {
            // Checked apart from the kernel comparison, which would also pass if the kernel itself
            // wrote into the padding. At 24 bits this covers bytes 18 and 19 of each 20-byte row;
            // at 32 and 48 bits the rows have no padding and the loop body does not run.
            for (std::size_t b = 6 * static_cast<std::size_t>(r.depth / 8); b < stride; ++b) {
                EXPECT_EQ(out[y * stride + b], before[y * stride + b]) << r.kernel << " padding";
            }
        }
    }
}

}  // namespace
}  // namespace vobx
