// The parallel converter gives exactly the bytes of ConvertRawFrame: every road the
// dispatch serves (every conversion kernel of the table, with and without tone table,
// fields, flips, packed input, 48-bit output, with and without the colour matrix), for
// teams of 1 to 9 workers on frames whose strips are two rows high, and on frames just
// above and below the sizes at which the default converter takes more workers.

#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    int depth;
    RawFrameFormat format;
    ConversionSettings settings;
};

// Every combination the dispatch accepts, each with one of the four flip and phase
// patterns and half of them with a correction matrix whose fourth column is not zero.
std::vector<Case> allRoads(ToneTable* table8, std::uint16_t* table16) {
    std::vector<Case> roads;
    int n = 0;
    for (int depth : {8, 24, 32, 48}) {
        for (int monochrome : {0, 1}) {
            for (int method : {0, 1, 2, 3, 8, 9}) {
                if (monochrome && method != 0) {
                    continue;  // monochrome frames ignore the method
                }
                for (int pixelFormat = 0; pixelFormat < 4; ++pixelFormat) {
                    for (int interlaced : {0, 1}) {
                        for (int table : {0, 1}) {
                            Case r{depth, RawFrameFormat{}, ConversionSettings{}};
                            r.format.pixelFormat = pixelFormat;
                            r.format.monochrome = monochrome;
                            r.format.interlaced = interlaced;
                            r.format.firstRowBlue = n & 1;
                            r.format.firstPixelGreen = (n >> 1) & 1;
                            r.format.bottomUp = (n >> 2) & 1;
                            r.settings.demosaicMethod = method;
                            r.settings.flipX = (n >> 1) & 1;
                            r.settings.flipY = n & 1;
                            r.settings.correctionMatrix = (n >> 3) & 1;
                            const std::int16_t matrix[12] = {3000, 900,  200, 150,  -300, 4500,
                                                             -100, -200, 600, -800, 4000, 300};
                            std::copy(std::begin(matrix), std::end(matrix), r.settings.fixedBlock);
                            if (table) {
                                r.settings.toneTable8 = table8;
                                r.settings.toneTable16 = table16;
                                r.settings.toneTableSize = 256;
                            }
                            roads.push_back(r);
                            ++n;
                        }
                    }
                }
            }
        }
    }
    return roads;
}

struct Tables {
    ToneTable table8{};
    std::vector<std::uint16_t> table16 = test::randomWords(65536, 7);
    Tables() {
        const Bytes bytes = test::randomBytes(256, 8);
        std::copy(bytes.begin(), bytes.end(), table8.table);
    }
};

// Converts with both and compares whole buffers, padding and fourth bytes included;
// returns whether the road was accepted.
bool expectSameBytes(ParallelConverter& parallel, Case road, int width, int height,
                     std::uint32_t seed) {
    road.format.width = width;
    road.format.height = height;
    const Bytes input = test::randomBytes(
        test::inputBytes(test::inputKindOf(road.format.pixelFormat), width, height), seed);
    const std::size_t bytes = outputStride(width, road.depth) * static_cast<std::size_t>(height);
    Bytes expected = test::randomBytes(bytes, seed + 1);
    Bytes actual = expected;
    const int want =
        ConvertRawFrame(expected.data(), input.data(), road.depth, road.format, road.settings);
    const int got =
        parallel.Convert(actual.data(), input.data(), road.depth, road.format, road.settings);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(actual == expected);
    return want == 1;
}

std::string describe(const Case& r, int threads, int width, int height) {
    return "depth " + std::to_string(r.depth) + " mono " + std::to_string(r.format.monochrome) +
           " method " + std::to_string(r.settings.demosaicMethod) + " pixelFormat " +
           std::to_string(r.format.pixelFormat) + " fields " + std::to_string(r.format.interlaced) +
           " table " + std::to_string(r.settings.toneTableSize) + " flips " +
           std::to_string(r.settings.flipX) + std::to_string(r.settings.flipY) +
           std::to_string(r.format.bottomUp) + " matrix " +
           std::to_string(r.settings.correctionMatrix) + ", " + std::to_string(threads) +
           " workers, " + std::to_string(width) + " x " + std::to_string(height);
}

TEST(ParallelConverter, EveryRoadGivesTheReferenceBytesForOneToNineWorkers) {
    Tables tables;
    const std::vector<Case> roads = allRoads(&tables.table8, tables.table16.data());
    std::set<Kernel> served;
    for (int threads = 1; threads <= 9; ++threads) {
        ParallelConverter parallel(threads, 0);
        // Strips of two rows, and strips of five or six rows; the width covers whole
        // vector blocks and a tail.
        for (const int height : {2 * threads < 4 ? 4 : 2 * threads, 6 * threads + 4}) {
            const int width = 70;
            std::uint32_t seed = 100;
            for (const Case& road : roads) {
                SCOPED_TRACE(describe(road, threads, width, height));
                if (expectSameBytes(parallel, road, width, height, seed++)) {
                    Case sized = road;
                    sized.format.width = width;
                    sized.format.height = height;
                    served.insert(detail::chosenKernel(road.depth, sized.format, sized.settings));
                }
            }
        }
    }
    // Every conversion kernel of the table was among the roads.
    for (const KernelInfo& k : kernelTable()) {
        if (k.road != Road::kPlacement && k.road != Road::kFill && k.road != Road::kFlip) {
            EXPECT_TRUE(served.count(k.run)) << k.name;
        }
    }
}

// The default converter splits frames from kMinPixels on, with one worker more for every
// kPixelsPerWorker: frames just below, at and just above kMinPixels, and frames for four and
// five workers, one after the other through the same team, for a road of each method.
TEST(ParallelConverter, FramesAroundTheSplitSizesGiveTheReferenceBytes) {
    Tables tables;
    ParallelConverter parallel(5);
    const std::vector<Case> roads = allRoads(&tables.table8, tables.table16.data());
    const int width = 1024;
    const int rows = static_cast<int>(ParallelConverter::kMinPixels / width);
    const int perWorker = static_cast<int>(ParallelConverter::kPixelsPerWorker / width);
    std::uint32_t seed = 500;
    for (const Case& road : roads) {
        if (road.depth != 32 || road.format.pixelFormat != 0 || road.format.interlaced) {
            continue;
        }
        for (const int height : {rows - 2, rows, rows + 2, 3 * perWorker + 2, 4 * perWorker}) {
            SCOPED_TRACE(describe(road, 5, width, height));
            expectSameBytes(parallel, road, width, height, seed++);
        }
    }
}

// A refused combination writes nothing, on the split road too.
TEST(ParallelConverter, RefusalsLeaveTheOutputUntouched) {
    ParallelConverter parallel(3, 0);
    RawFrameFormat f{};
    f.width = 64;
    f.height = 32;
    ConversionSettings s;
    s.demosaicMethod = 9;
    const Bytes input = test::randomBytes(64 * 32, 3);
    const Bytes before = test::randomBytes(outputStride(64, 24) * 32, 4);
    Bytes out = before;
    EXPECT_EQ(parallel.Convert(out.data(), input.data(), 24, f, s), 0);
    s.demosaicMethod = 2;
    EXPECT_EQ(parallel.Convert(out.data(), input.data(), 48, f, s), 0);
    EXPECT_EQ(out, before);
    EXPECT_EQ(parallel.Convert(out.data(), input.data(), 24, f, s), 1);
    EXPECT_NE(out, before);
}

TEST(ParallelConverter, ThreadCounts) {
    EXPECT_EQ(ParallelConverter(0).threads(), 1);
    EXPECT_EQ(ParallelConverter(5).threads(), 5);
    EXPECT_GE(defaultThreadCount(), 1);
    EXPECT_LE(defaultThreadCount(), 8);
}

}  // namespace
}  // namespace vobx
