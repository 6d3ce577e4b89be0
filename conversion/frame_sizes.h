#pragma once
// Byte counts of raw frames and output images, in 64-bit arithmetic so that no product of 32-bit
// geometry overflows; callers apply their own 32-bit limits.

#include <vobx/records.h>

#include <cstdint>

#include "conversion/pixel_format.h"

namespace vobx {

// Bytes of one raw frame at the pixel format's packing (truncated for packed samples). Any other
// pixel format counts as 8-bit.
constexpr std::int64_t frameBytes(std::int64_t width, std::int64_t height,
                                  std::int32_t pixelFormat) {
    return pixelFormatOr(pixelFormat, kPixel8).bytesOf(width * height);
}

// Input bytes come to this many samples, so output bytes per pixel times it is the matching
// output count, in the caller's own integer type. Any other pixel format counts as 8-bit.
template <class Int>
constexpr Int samplesIn(Int bytes, std::int32_t pixelFormat) {
    return pixelFormatOr(pixelFormat, kPixel8).samplesIn(bytes);
}

// Bytes of a bottom-up output image: height rows of outputStride bytes.
constexpr std::int64_t imageBytes(std::int64_t width, std::int64_t height, int depth) {
    return height *
           static_cast<std::int64_t>(outputStride(static_cast<std::int32_t>(width), depth));
}

}  // namespace vobx
