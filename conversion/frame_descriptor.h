#pragma once

// The frame descriptor of a per-call conversion: 52 little-endian bytes from the caller that
// give the geometry and sample format of one raw frame. Parsed here, with no trust in the
// bytes, into the fields it carries; applying it to a RawFrameFormat is a separate step.

#include <vobx/records.h>

#include <cstdint>
#include <optional>
#include <span>

namespace vobx {

inline constexpr std::uint32_t kFrameDescriptorSize = 52;

// Sample format codes of the descriptor (offset 12).
inline constexpr std::uint32_t kDescriptorSamples8 = 0;
inline constexpr std::uint32_t kDescriptorSamples16 = 1;
inline constexpr std::uint32_t kDescriptorSamples12Packed = 12;

// Flag bits of the descriptor (offset 20); the other bits are ignored.
inline constexpr std::uint32_t kDescriptorMonochrome = 0x01;
inline constexpr std::uint32_t kDescriptorLittleEndian = 0x02;
inline constexpr std::uint32_t kDescriptorFirstRowBlue = 0x04;
inline constexpr std::uint32_t kDescriptorFirstPixelGreen = 0x08;
inline constexpr std::uint32_t kDescriptorBottomUp = 0x10;

// The RawFrameFormat fields a descriptor sets; the others keep the values they had.
struct FrameDescriptor {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t firstRowBlue = 0;
    std::int32_t firstPixelGreen = 0;
    std::int32_t monochrome = 0;
    std::int32_t interlaced = 0;
    std::int32_t bottomUp = 0;
    std::int32_t pixelFormat = 0;
};

// The descriptor in `block`, or nothing when the block is shorter than its size field says,
// the size is not 52 or the sample format is not 0, 1 or 12.
std::optional<FrameDescriptor> parseFrameDescriptor(std::span<const std::uint8_t> block);

// Sets the fields the descriptor carries.
void applyFrameDescriptor(const FrameDescriptor& descriptor, RawFrameFormat& format);

}  // namespace vobx
