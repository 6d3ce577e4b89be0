#pragma once

// The first pass of every two-pass kernel: each raw sample goes into the channel of its
// own colour in its own output pixel, after the tone table, the reduction to the output's
// channel width, the field interleave and both flips. The other channels, the fourth byte
// of 32-bit pixels and the row padding are left as they were.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "conversion/detail/kernel_form.h"
#include "conversion/detail/pixel_io.h"
#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"

namespace vobx {

void PlaceSamples8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamples8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamples16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamples16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamples16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamplesPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamplesPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);

}  // namespace vobx

namespace vobx::detail {

// The placement kernels with their forms, in the order of their names above.
std::span<const KernelForm> placementForms();

// Row bodies that write the first samples of a row into their pixels, in every channel
// (mirrored when asked), then keep the bytes that a keep pattern marks (bit 7 set) as
// they were: the fourth byte of 32-bit grey pixels, or every channel but the site's own
// for the placement. A body does the longest run of whole blocks from the start of the
// row and returns how many samples it did; the plain loop finishes the row.
enum class SampleBytes {
    kEach,         // 8-bit samples
    kFirstOfTwo,   // 16-bit samples, reduced to their first byte
    kSecondOfTwo,  // 16-bit samples, reduced to their second byte
    kPacked01,     // 12-bit packed pairs, bytes 0 and 1 of each group
    kPacked02,     // 12-bit packed pairs, bytes 0 and 2 of each group
    kWordsLittle,  // whole 16-bit samples, little-endian
    kWordsBig,     // whole 16-bit samples, big-endian
};
using SpreadBody = int (*)(const std::uint8_t* src, std::uint8_t* dst, int width,
                           const std::uint8_t* keep);

// nullptr when the form has no body for the combination.
SpreadBody spreadBody(simd::Isa isa, SampleBytes source, int pixelBytes, bool mirror);

// The samples a reader delivers, when a row body can read them itself: readers with a
// tone table have no body.
template <class Reader>
constexpr bool kSpreadable =
    std::is_same_v<Reader, Read8<false>> || std::is_same_v<Reader, Read16High<false>> ||
    std::is_same_v<Reader, ReadPacked<false, 1>> || std::is_same_v<Reader, ReadPacked<false, 2>> ||
    std::is_same_v<Reader, Read16Word<false, false>> ||
    std::is_same_v<Reader, Read16Word<false, true>>;

template <class Reader>
SampleBytes sampleBytesOf(const Reader& reader) {
    if constexpr (std::is_same_v<Reader, Read16High<false>>) {
        return reader.msb ? SampleBytes::kSecondOfTwo : SampleBytes::kFirstOfTwo;
    } else if constexpr (std::is_same_v<Reader, ReadPacked<false, 1>>) {
        return SampleBytes::kPacked01;
    } else if constexpr (std::is_same_v<Reader, ReadPacked<false, 2>>) {
        return SampleBytes::kPacked02;
    } else if constexpr (std::is_same_v<Reader, Read16Word<false, false>>) {
        return SampleBytes::kWordsLittle;
    } else if constexpr (std::is_same_v<Reader, Read16Word<false, true>>) {
        return SampleBytes::kWordsBig;
    } else {
        return SampleBytes::kEach;
    }
}

template <class Reader>
SpreadBody spreadBodyFor(simd::Isa isa, const Reader& reader, int pixelBytes, bool mirror) {
    if constexpr (kSpreadable<Reader>) {
        return spreadBody(isa, sampleBytesOf(reader), pixelBytes, mirror);
    } else {
        return nullptr;
    }
}

// The keep pattern of 32-bit grey pixels: every fourth byte stays as it was.
const std::uint8_t* keepFourthBytes();

}  // namespace vobx::detail
