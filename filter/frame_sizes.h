#pragma once
// Byte counts of raw frames and output images, in 64-bit arithmetic so that no product of 32-bit
// geometry overflows; callers apply their own 32-bit limits.

#include <vobx/records.h>

#include <cstdint>

namespace vobx::filter {

// Bytes of one raw frame: one per sample at 8 bits, two at 16 bits, three per two samples
// packed (truncated). Any other pixel format counts as 8-bit.
constexpr std::int64_t frameBytes(std::int64_t width, std::int64_t height,
                                  std::int32_t pixelFormat) {
    const std::int64_t samples = width * height;
    switch (pixelFormat) {
        case kPixel16BigEndian:
        case kPixel16LittleEndian:
            return samples * 2;
        case kPixel12Packed:
            return samples * 3 / 2;
        default:
            return samples;
    }
}

// Bytes of a bottom-up output image: height rows of outputStride bytes.
constexpr std::int64_t imageBytes(std::int64_t width, std::int64_t height, int depth) {
    return height *
           static_cast<std::int64_t>(outputStride(static_cast<std::int32_t>(width), depth));
}

}  // namespace vobx::filter
