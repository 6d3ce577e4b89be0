#pragma once

// The 16 combinations of four settings that the concurrency tests toggle while frames are
// converted (saturation, gamma, horizontal flip, demosaic method), on a 16-bit little-endian
// GRBG frame converted to RGB32 with correction matrix 14, and each combination's image as the
// core converts it. A frame converted while setters run must equal one of them.

#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vobx::test {

struct SettingCombinations {
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 16;
    static constexpr std::size_t kImageBytes = kWidth * 4 * kHeight;  // no row padding
    static constexpr double kSaturations[2] = {1.0, 0.4};
    static constexpr std::int32_t kGammas[2] = {100, 230};
    static constexpr std::int32_t kFlips[2] = {0, 1};
    static constexpr std::int32_t kMethods[2] = {1, 2};

    static RawFrameFormat format() {
        RawFrameFormat f{};
        f.width = kWidth;
        f.height = kHeight;
        f.firstPixelGreen = 1;
        f.pixelFormat = kPixel16LittleEndian;
        return f;
    }

    // Combination i: bit 0 saturation, bit 1 gamma, bit 2 flip, bit 3 method.
    static std::vector<std::uint8_t> image(const std::vector<std::uint8_t>& input, int i) {
        ConversionSettings s;
        s.correctionMatrix = 14;
        s.satU = s.satV = kSaturations[i & 1];
        s.flipX = kFlips[(i >> 2) & 1];
        s.demosaicMethod = kMethods[(i >> 3) & 1];
        ComposeColorMatrix(s, CorrectionMatrixTable{});
        ToneTable tone{};
        tone.gamma = kGammas[(i >> 1) & 1];
        tone.contrast = 100;
        BuildToneTable8(tone);
        std::vector<std::uint16_t> table16(kToneTable16Entries);
        BuildToneTable16(table16.data(), tone, sizeof tone, true);
        s.toneTable8 = &tone;
        s.toneTableSize = sizeof tone;
        s.toneTable16 = table16.data();
        std::vector<std::uint8_t> out(kImageBytes);
        ConvertRawFrame(out.data(), input.data(), 32, format(), s);
        return out;
    }

    static std::vector<std::vector<std::uint8_t>> images(const std::vector<std::uint8_t>& input) {
        std::vector<std::vector<std::uint8_t>> all;
        for (int i = 0; i < 16; ++i) {
            all.push_back(image(input, i));
        }
        return all;
    }

    // The combination an image shows, or -1.
    static int match(const std::vector<std::vector<std::uint8_t>>& all, const std::uint8_t* frame) {
        for (int i = 0; i < static_cast<int>(all.size()); ++i) {
            if (std::equal(all[i].begin(), all[i].end(), frame)) {
                return i;
            }
        }
        return -1;
    }
};

}  // namespace vobx::test
