/*
 * Turns a caller's little-endian bytes into a ColourBlock and then writes that block over a
 * ConversionSettings. Parsing touches no settings, so a malformed block is rejected before
 * anything changes.
 */
#include "colour/colour_block.h"

#include <bit>

#include "conversion/caller_block.h"

namespace vobx {

std::optional<ColourBlock> parseColourBlock(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    const std::uint32_t size = readLe32(bytes.data());
    // The size field, not the span length, picks the form: 44 bytes whose field says 12 parse as
    // the short form, the rest ignored.
    if ((size != kColourBlockSize && size != kShortColourBlockSize) || bytes.size() < size) {
        return std::nullopt;
    }
    const auto word = [&](std::size_t offset) { return readLe32(bytes.data() + offset); };
    const auto integer = [&](std::size_t offset) {
        return static_cast<std::int32_t>(word(offset));
    };
    const auto real = [&](std::size_t offset) { return std::bit_cast<float>(word(offset)); };
    ColourBlock block;
    block.demosaicMethod = integer(4);
    block.correctionMatrix = integer(8);
    if (size == kColourBlockSize) {
        block.full = true;
        block.flipX = integer(12);
        block.flipY = integer(16);
        block.hue = real(20);
        block.saturation = real(24);
        block.whiteColour = word(28) != 0;
        block.values = {real(32), real(36), real(40)};
    }
    return block;
}

bool applyColourBlock(const ColourBlock& block, ConversionSettings& settings) {
    settings.demosaicMethod = block.demosaicMethod;
    settings.correctionMatrix = block.correctionMatrix;
    // Makes the next GetActiveMatrix recompose the fixed-point matrix from the new fields.
    settings.matrixDirty = 1;
    if (!block.full) {
        return true;
    }
    settings.flipX = block.flipX;
    settings.flipY = block.flipY;
    settings.hue = block.hue;
    // Both saturations must be in place before WhiteBalanceFromColor, which tests them and divides
    // by them.
    settings.satU = block.saturation;
    settings.satV = block.saturation;
    const auto [first, second, third] = block.values;
    if (block.whiteColour) {
        return WhiteBalanceFromColor(settings, first, second, third);
    }
    settings.gain = first;
    // Hundredths to a plain factor: 50 becomes 0.5.
    settings.wbU = static_cast<double>(second) * 0.01;
    settings.wbV = static_cast<double>(third) * 0.01;
    return true;
}

}  // namespace vobx
