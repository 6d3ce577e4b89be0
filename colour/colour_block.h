#pragma once

// The colour block of a per-call conversion: 44 little-endian bytes (method, correction-matrix
// index, flips, hue, saturation, and gain with white balance or a white colour) or a short
// form of 12 (method and index only). Parsed here, with no trust in the bytes; applied to a
// copy of the settings, never to a filter's own.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vobx {

inline constexpr std::uint32_t kColourBlockSize = 44;
inline constexpr std::uint32_t kShortColourBlockSize = 12;

struct ColourBlock {
    bool full = false;  // the 44-byte form: every field below, else method and index only
    std::int32_t demosaicMethod = 0;
    std::int32_t correctionMatrix = 0;
    std::int32_t flipX = 0;
    std::int32_t flipY = 0;
    float hue = 0;
    float saturation = 0;
    bool whiteColour = false;       // values hold a white colour R, G, B, else gain, wbU and wbV
    std::array<float, 3> values{};  // white balance in hundredths
};

// The block in `bytes`, or nothing when it is shorter than its size field says or that size
// is neither 44 nor 12.
std::optional<ColourBlock> parseColourBlock(std::span<const std::uint8_t> bytes);

// Sets the fields the block carries. A white colour goes through WhiteBalanceFromColor with
// the block's saturation; false, when that saturation is not above 0.05 (the settings are
// then partly written: use this on a copy that is dropped on failure).
bool applyColourBlock(const ColourBlock& block, ConversionSettings& settings);

}  // namespace vobx
