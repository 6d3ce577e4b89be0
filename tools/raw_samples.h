#pragma once

// Raw frame bytes: how many one frame takes, and how 16-bit samples are stored in each
// input pixel format.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vobx::tools {

// The command-line name of a pixel format ("8", "16be", "16le", "12p") and back.
std::optional<int> pixelFormatFromName(std::string_view name);
std::string_view pixelFormatName(int pixelFormat);
// In words: "8-bit", "16-bit big-endian", "16-bit little-endian", "12-bit packed".
std::string_view pixelFormatDescription(int pixelFormat);

// Bytes of one frame, or nothing when the count does not fit the 32-bit sizes of
// media samples and bitmap files. A packed row of odd width ends in a whole group.
std::optional<std::size_t> frameBytes(int width, int height, int pixelFormat);

// Output image bytes (height x stride), or nothing when they do not fit as above.
std::optional<std::size_t> imageBytes(int width, int height, int depth);

// Stores width x height full-scale 16-bit samples, row after row, in the pixel format.
// 8-bit keeps the upper 8 bits. 12-bit packed keeps the upper 12 bits, two samples in
// three bytes: byte 0 the upper 8 bits of the first, byte 1 those of the second, byte 2
// the low nibble of the first in bits 0-3 and that of the second in bits 4-7.
std::vector<std::uint8_t> packSamples(std::span<const std::uint16_t> samples, int width, int height,
                                      int pixelFormat);

}  // namespace vobx::tools
