// The colour pass runs band by band behind the last pass of every conversion. Whatever the
// band height and the team, a conversion with a matrix gives the bytes of the same conversion
// without it followed by one colour pass over the whole finished frame: every road the
// dispatch serves, with bands of one row (so the lag behind in-place passes and the rows held
// at strip edges matter), of a few rows and of the default size.

#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/detail/strips.h"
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

// Colour frames of every method, input, field layout and depth, with and without tone table,
// each under one of the four combinations of mirror and effective vertical flip.
std::vector<Case> colourRoads(ToneTable* table8, const std::uint16_t* table16) {
    std::vector<Case> roads;
    int n = 0;
    for (const int depth : {24, 32, 48}) {
        for (const int method : {0, 1, 2, 3, 8, 9}) {
            for (int pixelFormat = 0; pixelFormat < 4; ++pixelFormat) {
                for (const int interlaced : {0, 1}) {
                    for (const int table : {0, 1}) {
                        for (int flips = 0; flips < 4; ++flips, ++n) {
                            Case r{depth, RawFrameFormat{}, ConversionSettings{}};
                            r.format.pixelFormat = pixelFormat;
                            r.format.interlaced = interlaced;
                            r.format.firstRowBlue = n & 1;
                            r.format.firstPixelGreen = (n >> 1) & 1;
                            r.format.bottomUp = (n >> 2) & 1;
                            r.settings.demosaicMethod = method;
                            r.settings.flipX = flips & 1;
                            r.settings.flipY = ((flips >> 1) & 1) ^ r.format.bottomUp;
                            const std::int16_t matrix[12] = {3000, 900,  200, 150,  -300, 4500,
                                                             -100, -200, 600, -800, 4000, 300};
                            std::copy(std::begin(matrix), std::end(matrix), r.settings.fixedBlock);
                            if (table) {
                                r.settings.toneTable8 = table8;
                                r.settings.toneTable16 = const_cast<std::uint16_t*>(table16);
                                r.settings.toneTableSize = 256;
                            }
                            roads.push_back(r);
                        }
                    }
                }
            }
        }
    }
    return roads;
}

// The matrix as a pass of its own over the whole buffer.
void colourPass(const Case& r, std::uint8_t* buffer) {
    const int w = r.format.width;
    const int h = r.format.height;
    const std::size_t stride = outputStride(w, r.depth);
    const std::int16_t* m = r.settings.fixedMatrix;
    if (r.depth == 24) {
        ApplyColorMatrix24(m, buffer, w, h, stride);
    } else if (r.depth == 32) {
        ApplyColorMatrix32(m, buffer, w, h, stride);
    } else {
        ApplyColorMatrix48(m, buffer, w, h, stride);
    }
}

std::string describe(const Case& r, const char* team, int bandRows) {
    return "depth " + std::to_string(r.depth) + " method " +
           std::to_string(r.settings.demosaicMethod) + " pixelFormat " +
           std::to_string(r.format.pixelFormat) + " fields " + std::to_string(r.format.interlaced) +
           " table " + std::to_string(r.settings.toneTableSize) + " flips " +
           std::to_string(r.settings.flipX) + std::to_string(r.settings.flipY) +
           std::to_string(r.format.bottomUp) + ", " + std::to_string(r.format.width) + " x " +
           std::to_string(r.format.height) + ", " + team + ", bands of " +
           (bandRows ? std::to_string(bandRows) + " rows" : std::string("the default size"));
}

// Restores the default band size when a test ends, passed or not.
struct BandBytes {
    ~BandBytes() { detail::setBandBytes(0); }
};

TEST(ColourBands, EveryRoadEqualsTheConversionFollowedByTheColourPass) {
    ToneTable table8{};
    const Bytes tableBytes = test::randomBytes(256, 8);
    std::copy(tableBytes.begin(), tableBytes.end(), table8.table);
    const std::vector<std::uint16_t> table16 = test::randomWords(65536, 7);
    const std::vector<Case> roads = colourRoads(&table8, table16.data());

    // One thread with bands of every height; teams, whose strips hold rows at their edges,
    // with bands of one and three rows.
    ParallelConverter two(2, 0);
    ParallelConverter three(3, 0);
    struct Run {
        const char* team;
        ParallelConverter* converter;  // nullptr: ConvertRawFrame itself
        int bandRows;                  // 0: the default height
    };
    const Run runs[] = {{"one thread", nullptr, 1}, {"one thread", nullptr, 3},
                        {"one thread", nullptr, 0}, {"2 workers", &two, 1},
                        {"3 workers", &three, 1},   {"3 workers", &three, 3}};
    const BandBytes restore;
    std::set<Kernel> served;
    std::uint32_t seed = 900;
    for (const int height : {12, 26}) {
        for (Case road : roads) {
            road.format.width = 70;
            road.format.height = height;
            const Bytes input = test::randomBytes(
                test::inputBytes(test::inputKindOf(road.format.pixelFormat), 70, height), seed);
            const std::size_t bytes =
                outputStride(70, road.depth) * static_cast<std::size_t>(height);
            const Bytes canvas = test::randomBytes(bytes, seed + 1);
            seed += 2;

            Case plain = road;
            plain.settings.correctionMatrix = 0;
            Bytes expected = canvas;
            if (!ConvertRawFrame(expected.data(), input.data(), plain.depth, plain.format,
                                 plain.settings)) {
                continue;  // a refused combination, refused with the matrix too
            }
            colourPass(road, expected.data());
            served.insert(detail::chosenKernel(road.depth, road.format, road.settings));

            road.settings.correctionMatrix = 1;
            for (const Run& run : runs) {
                SCOPED_TRACE(describe(road, run.team, run.bandRows));
                detail::setBandBytes(static_cast<std::size_t>(run.bandRows) *
                                     outputStride(70, road.depth));
                Bytes actual = canvas;
                const int result =
                    run.converter ? run.converter->Convert(actual.data(), input.data(), road.depth,
                                                           road.format, road.settings)
                                  : ConvertRawFrame(actual.data(), input.data(), road.depth,
                                                    road.format, road.settings);
                ASSERT_EQ(result, 1);
                ASSERT_TRUE(actual == expected);
            }
        }
    }
    // Every conversion kernel with colour output was among the roads.
    for (const KernelInfo& k : kernelTable()) {
        if (k.depth != 8 && k.road != Road::kPlacement && k.road != Road::kFill &&
            k.road != Road::kFlip) {
            EXPECT_TRUE(served.count(k.run)) << k.name;
        }
    }
}

}  // namespace
}  // namespace vobx
