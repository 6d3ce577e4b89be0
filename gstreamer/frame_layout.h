#pragma once

// The frames the demosaic element takes and gives, in portable terms: what a caps format
// name says about the samples, which rows a buffer holds, how they are staged into the
// tight rows the conversion reads, and the passes that finish an output format the
// conversion does not write itself. No GStreamer call is made here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vobx::gstreamer {

// How the samples of one row are stored.
enum class SampleLayout {
    k8,         // one byte per sample
    k16Little,  // a 16-bit word per sample, least significant byte first, right-aligned
    k16Big,     // a 16-bit word per sample, most significant byte first, right-aligned
    kMipi12,    // two samples in three bytes: their high bytes, then both low nibbles
    kGige12,    // two samples in three bytes: P0 = b0 << 4 | b1 & 15, P1 = b2 << 4 | b1 >> 4
    kPfnc12,    // two samples in three bytes: P0 = (b1 & 15) << 8 | b0, P1 = b2 << 4 | b1 >> 4
    kMipi10,    // four samples in five bytes: their high bytes, then the four low bit pairs
    kPfnc10,    // four samples in five bytes, bit after bit from the lowest bit of b0 on
};

// The layout that a format name ending in "12p" or "10p" stands for: sources disagree.
enum class PackedName {
    kPfnc,  // the layout of the GenICam pixel format naming (camera SDK sources)
    kMipi,  // the CSI-2 layout, as kernel drivers and camera stacks name it
};

struct InputLayout {
    bool monochrome = false;
    int firstRowBlue = 0;
    int firstPixelGreen = 0;
    SampleLayout layout = SampleLayout::k8;
    int bits = 8;  // significant bits of a sample
};

// The layout of a caps structure named `media` ("video/x-bayer" or "video/x-raw") with
// format `format`, or nothing when the element does not take it.
std::optional<InputLayout> inputLayoutOf(std::string_view media, std::string_view format,
                                         PackedName twelveP);

// Some sources name every word format by its 16-bit alias (no byte-order suffix) and give
// the significant bits and the byte order in fields of their own: "bpp", and "endianness"
// 1234 or 4321. Applies the fields present to such an alias; false, `input` unchanged, when
// a value cannot be honoured. Other formats are left as their names say.
bool applyWordFields(std::string_view format, std::optional<int> bpp, std::optional<int> endianness,
                     InputLayout& input);

// The pixel format code the conversion is given after staging: N-bit words keep their byte
// order, the MIPI layout is the conversion's own packed road, and the other packed layouts
// are unpacked to little-endian words.
std::int32_t conversionPixelFormat(const InputLayout& input);

// Bytes of one row without padding, as the buffer stores it and as the conversion reads it.
std::size_t storedRowBytes(const InputLayout& input, int width);
std::size_t conversionRowBytes(const InputLayout& input, int width);

// How N-bit words reach 16 bits: widened as the rows are staged, or by a 16-bit table the
// conversion looks each sample up in, which costs more per sample but no pass of its own
// and is shared by the workers of a split conversion.
enum class Widening { kInRows, kByTable };

// An N-bit value widened to 16 bits with its top bits repeated below (N from 8 to 16), so
// that full scale becomes 0xffff and the high byte is the top 8 bits.
std::uint16_t widenedSample(unsigned value, int bits);

// True when the conversion needs staged rows even for a tight input buffer.
bool alwaysStaged(const InputLayout& input, Widening widening);

// The conversion writes blue, green, red; the red-first kinds are reordered afterwards.
enum class OutputKind { kBgr, kBgrx, kBgra, kGray8, kBgra64, kRgb, kRgbx, kRgba, kXrgb, kArgb };

std::optional<OutputKind> outputKindOf(std::string_view format);
int conversionDepth(OutputKind kind);  // 24 for BGR and RGB, 8 for GRAY8, 48, else 32
bool canProduce(const InputLayout& input, int method, OutputKind kind);

// Smallest frame each method converts and the step of its sides: colour frames have even
// sides, monochrome frames any (odd ones are made even before the conversion).
struct MinimumSize {
    int width;
    int height;
    int step;
};
MinimumSize minimumSize(bool monochrome, int method);

// The even frame the conversion takes for a monochrome frame of odd width or height: one
// more column or row.
int evenSide(int side);

// Copies a monochrome frame of `width` x `height` samples (rows `inStride` apart) into the
// tight rows of the even frame, repeating its last column and its last row.
void padToEven(const InputLayout& input, int width, int height, const std::uint8_t* in,
               std::size_t inStride, std::uint8_t* out);

// Samples a row's width must be a multiple of for its packing: 4 for 10-bit packing, else 1
// (the geometry asks more of colour frames).
int widthMultiple(const InputLayout& input);

// Why a width x height frame cannot be converted, or nothing when it can.
std::optional<std::string> geometryProblem(bool monochrome, int method, int width, int height);

// Row stride of a buffer of `size` bytes that carries no stride of its own: rows padded the
// way the stock Bayer elements store them (the width rounded up to a multiple of 4, times
// the bytes of a sample), else tight rows, else size / height when that is a whole number
// of bytes at least as many as a tight row holds (a driver's padded lines). Nothing when
// the size fits none of them.
std::optional<std::size_t> implicitStride(const InputLayout& input, int width, int height,
                                          std::size_t size);

// True when `rows` rows of `rowBytes` bytes, the first at `offset` and each `stride` bytes
// after the one before, lie within a buffer of `size` bytes.
bool rowsFit(std::size_t size, std::size_t offset, std::size_t stride, std::size_t rowBytes,
             int rows);

// Copies `height` rows of `width` samples from `in` (rows `inStride` apart) to `out` in the
// tight rows of the conversion: N-bit words widened when `widening` says so, else copied;
// GigE and PFNC packed pairs and 10-bit packed quads unpacked to widened little-endian
// words.
void stageRows(const InputLayout& input, int width, int height, const std::uint8_t* in,
               std::size_t inStride, std::uint8_t* out, Widening widening);

// Turns the blue, green, red (and fourth byte) pixels the conversion wrote into those of
// `kind`, the fourth byte 255 where there is one; nothing for kinds the conversion writes.
void reorderChannels(OutputKind kind, std::uint8_t* image, int width, int height,
                     std::size_t stride);

// Sets the fourth byte of every 32-bit pixel to 255.
void setOpaque(std::uint8_t* image, int width, int height, std::size_t stride);

// Zeroes the bytes from `rowBytes` to `stride` of every row, which no conversion writes.
void clearPadding(std::uint8_t* image, std::size_t rowBytes, int height, std::size_t stride);

// Widens the 48-bit pixels of `from` into the 64-bit pixels of `to`, the fourth word 0xffff.
void widenTo64(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to,
               std::size_t toStride, int width, int height);

}  // namespace vobx::gstreamer
