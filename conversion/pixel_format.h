#pragma once
// The raw pixel formats as one table: bits per sample, how samples pack into bytes and the byte
// order of 16-bit samples, with the byte counts derived from them. Callers keep their own integer
// type (64-bit for 32-bit limits, unsigned 32-bit where a media type's field wraps), so every
// count is a template over it.

#include <vobx/records.h>

#include <cstdint>

namespace vobx {

enum class SamplePacking : std::uint8_t {
    kWhole,       // each sample in bytes of its own
    kTwoInThree,  // two 12-bit samples in three bytes
};

enum class SampleByteOrder : std::uint8_t {
    kSingleByte,
    kMostSignificantFirst,
    kLeastSignificantFirst,
};

struct PixelFormatLayout {
    PixelFormat pixelFormat;
    int bitsPerSample;
    SamplePacking packing;
    SampleByteOrder byteOrder;

    // The smallest run of whole bytes that holds whole samples.
    constexpr int groupSamples() const { return packing == SamplePacking::kTwoInThree ? 2 : 1; }
    constexpr int groupBytes() const { return groupSamples() * bitsPerSample / 8; }

    constexpr bool sixteenBit() const { return bitsPerSample == 16; }
    constexpr bool littleEndian() const {
        return byteOrder == SampleByteOrder::kLeastSignificantFirst;
    }

    // Bytes of `samples` samples stored one after the other; a packed count is truncated.
    template <class Int>
    constexpr Int bytesOf(Int samples) const {
        return samples * static_cast<Int>(groupBytes()) / static_cast<Int>(groupSamples());
    }
    // Bytes of a row of `width` samples that ends in a whole group.
    template <class Int>
    constexpr Int rowBytes(Int width) const {
        const auto samples = static_cast<Int>(groupSamples());
        return (width + samples - 1) / samples * static_cast<Int>(groupBytes());
    }
    // Samples in `bytes` bytes of input: what a count of input bytes comes to per pixel.
    template <class Int>
    constexpr Int samplesIn(Int bytes) const {
        return bytes * static_cast<Int>(groupSamples()) / static_cast<Int>(groupBytes());
    }
};

inline constexpr PixelFormatLayout kPixelFormats[] = {
    {kPixel8, 8, SamplePacking::kWhole, SampleByteOrder::kSingleByte},
    {kPixel16BigEndian, 16, SamplePacking::kWhole, SampleByteOrder::kMostSignificantFirst},
    {kPixel16LittleEndian, 16, SamplePacking::kWhole, SampleByteOrder::kLeastSignificantFirst},
    {kPixel12Packed, 12, SamplePacking::kTwoInThree, SampleByteOrder::kSingleByte},
};

// The layout of a pixel format code, or nullptr for a code outside the table.
constexpr const PixelFormatLayout* findPixelFormat(std::int32_t pixelFormat) {
    for (const PixelFormatLayout& layout : kPixelFormats) {
        if (layout.pixelFormat == pixelFormat) {
            return &layout;
        }
    }
    return nullptr;
}

// The layout of a pixel format code, or that of `fallback` for a code outside the table.
constexpr const PixelFormatLayout& pixelFormatOr(std::int32_t pixelFormat, PixelFormat fallback) {
    const PixelFormatLayout* layout = findPixelFormat(pixelFormat);
    return layout ? *layout : *findPixelFormat(fallback);
}

constexpr bool isSixteenBit(std::int32_t pixelFormat) {
    const PixelFormatLayout* layout = findPixelFormat(pixelFormat);
    return layout && layout->sixteenBit();
}

constexpr bool isLittleEndian(std::int32_t pixelFormat) {
    const PixelFormatLayout* layout = findPixelFormat(pixelFormat);
    return layout && layout->littleEndian();
}

}  // namespace vobx
