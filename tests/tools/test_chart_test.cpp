// The mosaic that turns a picture into raw samples, checked site by site and through
// the conversion core, and the chart's zone plate.

#include "tools/test_chart.h"

#include <vobx/vobx.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "conversion/mosaic_codes.h"
#include "tools/raw_samples.h"

namespace vobx::tools {
namespace {

RawFrameFormat formatFor(const std::string& codeName, int width, int height, int pixelFormat,
                         int bottomUp = 0) {
    const MosaicCode* code = findMosaicCode(codeName);
    EXPECT_NE(code, nullptr) << codeName;
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.firstRowBlue = code->firstRowBlue;
    f.firstPixelGreen = code->firstPixelGreen;
    f.monochrome = code->monochrome;
    f.interlaced = code->interlaced;
    f.complementaryMosaic = code->complementaryMosaic;
    f.bottomUp = bottomUp;
    f.pixelFormat = pixelFormat;
    return f;
}

constexpr Rgb16 kFlat{0xC0F0, 0x80A0, 0x4050};

// Every buffer row of a 4 x 4 frame of one colour, as the colour letters of its sites.
TEST(MosaicPicture, PlacesEachChannelByPhaseAndField) {
    struct Case {
        const char* code;
        const char* rows[4];
    };
    const Case cases[] = {
        {"RGGB", {"RGRG", "GBGB", "RGRG", "GBGB"}},
        {"GRBG", {"GRGR", "BGBG", "GRGR", "BGBG"}},
        {"BGGR", {"BGBG", "GRGR", "BGBG", "GRGR"}},
        {"GBRG", {"GBGB", "RGRG", "GBGB", "RGRG"}},
        // Two fields: frame rows 0 and 2, then 1 and 3.
        {"RGRG", {"RGRG", "RGRG", "GBGB", "GBGB"}},
        {"GRGR", {"GRGR", "GRGR", "BGBG", "BGBG"}},
        {"BGBG", {"BGBG", "BGBG", "GRGR", "GRGR"}},
        {"GBGB", {"GBGB", "GBGB", "RGRG", "RGRG"}},
        {"MYYC", {"RGRG", "GBGB", "RGRG", "GBGB"}},
        {"YCYC", {"GBGB", "GBGB", "RGRG", "RGRG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto samples =
            mosaicPicture(formatFor(c.code, 4, 4, kPixel8), [](int, int) { return kFlat; });
        for (int y = 0; y < 4; ++y) {
            std::string letters;
            for (int x = 0; x < 4; ++x) {
                const std::uint16_t s = samples[static_cast<std::size_t>(y) * 4 + x];
                letters += s == kFlat.r ? 'R' : s == kFlat.g ? 'G' : s == kFlat.b ? 'B' : '?';
            }
            EXPECT_EQ(letters, c.rows[y]) << "buffer row " << y;
        }
    }
}

// Which picture row each buffer row of a 4 x 6 monochrome frame holds.
TEST(MosaicPicture, StoresRowsInBufferOrder) {
    struct Case {
        const char* code;
        int bottomUp;
        int pictureRows[6];
    };
    const Case cases[] = {
        {"MONO", 0, {0, 1, 2, 3, 4, 5}},
        {"Intr", 0, {0, 2, 4, 1, 3, 5}},
        {"MONO", 1, {5, 4, 3, 2, 1, 0}},
        {"Intr", 1, {5, 3, 1, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.bottomUp ? " bottom-up" : ""));
        // A grey picture that encodes its own coordinates; luminance keeps greys as they are.
        const auto samples =
            mosaicPicture(formatFor(c.code, 4, 6, kPixel8, c.bottomUp), [](int x, int y) {
                const auto v = static_cast<std::uint16_t>(100 * y + x);
                return Rgb16{v, v, v};
            });
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(samples[static_cast<std::size_t>(y) * 4 + x], 100 * c.pictureRows[y] + x)
                    << "buffer row " << y << " column " << x;
            }
        }
    }
}

// A one-colour frame converted with the fast method comes back as that colour at every
// pixel, whatever the code, storage order and pixel format: the mosaic and the core
// agree on the phase, the fields and the sample layout.
TEST(MosaicPicture, OneColourSurvivesTheFastConversion) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 6;
    // Luminance of kFlat with the weights of the chart's monochrome rendering.
    const auto grey = static_cast<std::uint16_t>(
        (2126u * kFlat.r + 7152u * kFlat.g + 722u * kFlat.b + 5000u) / 10000u);
    ConversionSettings settings;
    settings.correctionMatrix = 0;
    settings.demosaicMethod = 1;
    for (const MosaicCode& code : mosaicCodes()) {
        for (int pixelFormat = kPixel8; pixelFormat <= kPixel12Packed; ++pixelFormat) {
            for (int bottomUp = 0; bottomUp <= 1; ++bottomUp) {
                const bool wide =
                    pixelFormat == kPixel16BigEndian || pixelFormat == kPixel16LittleEndian;
                for (int depth : {24, 48}) {
                    if (depth == 48 && !wide) {
                        continue;
                    }
                    SCOPED_TRACE(std::string(code.name) + " " +
                                 std::string(pixelFormatName(pixelFormat)) + " bottom-up " +
                                 std::to_string(bottomUp) + " depth " + std::to_string(depth));
                    const RawFrameFormat f =
                        formatFor(std::string(code.name), kWidth, kHeight, pixelFormat, bottomUp);
                    const auto raw = packSamples(mosaicPicture(f, [](int, int) { return kFlat; }),
                                                 kWidth, kHeight, pixelFormat);
                    std::vector<std::uint8_t> out(*imageBytes(kWidth, kHeight, depth), 0x5A);
                    ASSERT_EQ(ConvertRawFrame(out.data(), raw.data(), depth, f, settings), 1);
                    const Rgb16 c = code.monochrome ? Rgb16{grey, grey, grey} : kFlat;
                    const std::size_t stride = outputStride(kWidth, depth);
                    for (int y = 0; y < kHeight; ++y) {
                        for (int x = 0; x < kWidth; ++x) {
                            const std::uint8_t* p = out.data() +
                                                    static_cast<std::size_t>(y) * stride +
                                                    static_cast<std::size_t>(x) * (depth / 8);
                            if (depth == 24) {
                                ASSERT_EQ(p[0], c.b >> 8) << x << "," << y;
                                ASSERT_EQ(p[1], c.g >> 8) << x << "," << y;
                                ASSERT_EQ(p[2], c.r >> 8) << x << "," << y;
                            } else {
                                ASSERT_EQ(p[0] | p[1] << 8, c.b) << x << "," << y;
                                ASSERT_EQ(p[2] | p[3] << 8, c.g) << x << "," << y;
                                ASSERT_EQ(p[4] | p[5] << 8, c.r) << x << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

double levelAt(int x, int y, int width, int height) {
    return chartColour(x, y, width, height).g / 65535.0;
}

// The zone plate fills the right of the lower half: white at its centre, and rising to
// one cycle every two pixels at the middle of its sides, where any demosaic shows false
// colour.
TEST(TestChart, ZonePlateReachesHalfTheSamplingRate) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 1024;
    constexpr int kSide = 512;
    const int centreX = kWidth - kSide / 2;
    const int centreY = kHeight / 2 + kSide / 2;
    const Rgb16 centre = chartColour(centreX, centreY, kWidth, kHeight);
    EXPECT_EQ(centre.r, centre.g);
    EXPECT_EQ(centre.g, centre.b);
    EXPECT_GT(levelAt(centreX, centreY, kWidth, kHeight), 0.99);
    // Count crossings of mid-grey along the centre row over 16 pixels near the centre
    // and near the right side: about one crossing every 16 pixels and one per pixel.
    auto crossings = [&](int from) {
        int n = 0;
        for (int x = from; x < from + 16; ++x) {
            const bool above = levelAt(x, centreY, kWidth, kHeight) > 0.5;
            const bool nextAbove = levelAt(x + 1, centreY, kWidth, kHeight) > 0.5;
            n += above != nextAbove;
        }
        return n;
    };
    EXPECT_LE(crossings(centreX + 16), 2);
    EXPECT_GE(crossings(kWidth - 18), 13);
}

// Any geometry gives a whole frame, down to a single sample.
TEST(TestChart, EveryGeometryGivesAWholeFrame) {
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {4, 2}, {3, 5}, {17, 9}, {640, 8}}) {
        for (int pixelFormat = kPixel8; pixelFormat <= kPixel12Packed; ++pixelFormat) {
            EXPECT_EQ(chartFrame(formatFor("GRBG", w, h, pixelFormat)).size(),
                      *frameBytes(w, h, pixelFormat))
                << w << " x " << h;
        }
    }
}

}  // namespace
}  // namespace vobx::tools
