/*
 * Translates between pixel formats and their names, works out buffer sizes and packs 16-bit
 * samples into the bytes of a raw frame. The lookups share one table, and both size functions pass
 * through one limit check. packSamples takes its row size from the same helper as frameBytes, so
 * the two agree on a frame's length, but it does not apply the limit itself.
 */
#include "tools/raw_samples.h"

#include <vobx/records.h>

#include <cstdint>
#include <limits>

#include "conversion/pixel_format.h"

namespace vobx::tools {
namespace {

// 2,147,483,647 bytes, so an accepted size also fits a signed 32-bit integer.
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

struct FormatName {
    int pixelFormat;
    std::string_view name;
    std::string_view description;
};
constexpr FormatName kNames[] = {{kPixel8, "8", "8-bit"},
                                 {kPixel16BigEndian, "16be", "16-bit big-endian"},
                                 {kPixel16LittleEndian, "16le", "16-bit little-endian"},
                                 {kPixel12Packed, "12p", "12-bit packed"}};

std::optional<std::size_t> bounded(std::uint64_t rowBytes, int height) {
    // rowBytes is checked before the multiplication, which the bound below depends on.
    if (height <= 0 || rowBytes == 0 || rowBytes > kMaxBytes) {
        return std::nullopt;
    }
    // Both factors are below 2^31, so the product cannot wrap.
    const std::uint64_t bytes = rowBytes * static_cast<std::uint64_t>(height);
    if (bytes > kMaxBytes) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

// Any other pixel format counts as 16-bit.
std::uint64_t rowBytesOf(int width, int pixelFormat) {
    return pixelFormatOr(pixelFormat, kPixel16LittleEndian)
        .rowBytes(static_cast<std::uint64_t>(width));
}

}  // namespace

// The match is exact, including case: "16be" is found, "16BE" is not.
std::optional<int> pixelFormatFromName(std::string_view name) {
    for (const FormatName& f : kNames) {
        if (f.name == name) {
            return f.pixelFormat;
        }
    }
    return std::nullopt;
}

std::string_view pixelFormatName(int pixelFormat) {
    for (const FormatName& f : kNames) {
        if (f.pixelFormat == pixelFormat) {
            return f.name;
        }
    }
    return "?";
}

std::string_view pixelFormatDescription(int pixelFormat) {
    for (const FormatName& f : kNames) {
        if (f.pixelFormat == pixelFormat) {
            return f.description;
        }
    }
    return "?";
}

std::optional<std::size_t> frameBytes(int width, int height, int pixelFormat) {
    // A negative width would turn into a huge unsigned number in the row calculation.
    if (width <= 0) {
        return std::nullopt;
    }
    return bounded(rowBytesOf(width, pixelFormat), height);
}

std::optional<std::size_t> imageBytes(int width, int height, int depth) {
    if (width <= 0) {
        return std::nullopt;
    }
    return bounded(outputStride(width, depth), height);
}

// Samples use the full 16-bit range and narrower formats keep the top bits. The span must hold
// width * height values; its length is not checked.
std::vector<std::uint8_t> packSamples(std::span<const std::uint16_t> samples, int width, int height,
                                      int pixelFormat) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(rowBytesOf(width, pixelFormat) *
                                    static_cast<std::size_t>(height));
    std::uint8_t* out = bytes.data();
    const std::uint16_t* in = samples.data();
    for (int y = 0; y < height; ++y) {
        if (pixelFormat == kPixel12Packed) {
            for (int x = 0; x < width; x += 2) {
                const unsigned first = in[x] >> 4;
                // Two samples share three bytes: the high eight bits of each, then both low
                // nibbles, the first sample's in the lower half. 0xABC0 and 0x1230 become AB 12
                // 3C. In an odd width the last sample is paired with 0 and still takes three
                // bytes.
                const unsigned second = x + 1 < width ? in[x + 1] >> 4 : 0;
                *out++ = static_cast<std::uint8_t>(first >> 4);
                *out++ = static_cast<std::uint8_t>(second >> 4);
                *out++ = static_cast<std::uint8_t>((first & 0xF) | (second & 0xF) << 4);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const unsigned s = in[x];
                switch (pixelFormat) {
                    // Cuts without rounding: 0x12FF becomes 0x12.
                    case kPixel8:
                        *out++ = static_cast<std::uint8_t>(s >> 8);
                        break;
                    case kPixel16BigEndian:
                        *out++ = static_cast<std::uint8_t>(s >> 8);
                        *out++ = static_cast<std::uint8_t>(s);
                        break;
                    // Little-endian, also for unknown formats, to match the 16-bit row size that
                    // rowBytesOf assumes for them.
                    default:
                        *out++ = static_cast<std::uint8_t>(s);
                        *out++ = static_cast<std::uint8_t>(s >> 8);
                        break;
                }
            }
        }
        in += width;
    }
    return bytes;
}

}  // namespace vobx::tools
