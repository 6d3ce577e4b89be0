/*
 * Turns a caller's descriptor block into RawFrameFormat fields in two steps, so that a rejected
 * block leaves the format untouched: parsing yields a complete descriptor or nothing, and applying
 * copies its fields without further checks.
 */
#include "conversion/frame_descriptor.h"

#include "conversion/caller_block.h"

namespace vobx {

std::optional<FrameDescriptor> parseFrameDescriptor(std::span<const std::uint8_t> block) {
    // The length test comes first so that reading the size word stays inside the block. A block
    // longer than 52 bytes passes, and its tail is ignored.
    if (block.size() < 4 || readLe32(block.data()) != kFrameDescriptorSize ||
        block.size() < kFrameDescriptorSize) {
        return std::nullopt;
    }
    // Reads are unchecked: the size test above covers offsets up to 48.
    const auto word = [&](std::size_t offset) { return readLe32(block.data() + offset); };
    const std::uint32_t samples = word(12);
    const std::uint32_t flags = word(20);
    FrameDescriptor d;
    switch (samples) {
        case kDescriptorSamples8:
            d.pixelFormat = kPixel8;
            break;
        case kDescriptorSamples16:
            // Byte order matters for 16-bit samples only; the flag is ignored for the other
            // formats.
            d.pixelFormat =
                (flags & kDescriptorLittleEndian) ? kPixel16LittleEndian : kPixel16BigEndian;
            break;
        case kDescriptorSamples12Packed:
            d.pixelFormat = kPixel12Packed;
            break;
        default:
            return std::nullopt;
    }
    // Geometry is passed on without a range check, so 0xFFFFFFFF becomes -1.
    d.width = static_cast<std::int32_t>(word(4));
    d.height = static_cast<std::int32_t>(word(8));
    d.monochrome = (flags & kDescriptorMonochrome) ? 1 : 0;
    d.firstRowBlue = (flags & kDescriptorFirstRowBlue) ? 1 : 0;
    d.firstPixelGreen = (flags & kDescriptorFirstPixelGreen) ? 1 : 0;
    d.bottomUp = (flags & kDescriptorBottomUp) ? 1 : 0;
    // Only the low byte of the word at 36 counts.
    d.interlaced = block[36] != 0 ? 1 : 0;
    return d;
}

void applyFrameDescriptor(const FrameDescriptor& descriptor, RawFrameFormat& format) {
    format.width = descriptor.width;
    format.height = descriptor.height;
    format.firstRowBlue = descriptor.firstRowBlue;
    format.firstPixelGreen = descriptor.firstPixelGreen;
    format.monochrome = descriptor.monochrome;
    format.interlaced = descriptor.interlaced;
    format.bottomUp = descriptor.bottomUp;
    format.pixelFormat = descriptor.pixelFormat;
}

}  // namespace vobx
