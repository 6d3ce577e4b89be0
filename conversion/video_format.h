#pragma once

// The video format blocks of media type negotiation, read from their bytes with no trust in
// them: a VIDEOINFOHEADER (88 bytes, little-endian, as laid out in memory), for 8-bit output
// followed by its palette. Parsed here into the fields negotiation examines; which types connect
// is decided here too, with the reason, so that the filter only compares GUIDs, asks and acts.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <vobx/records.h>

#include "conversion/pixel_format.h"

namespace vobx {

inline constexpr std::size_t kVideoInfoHeaderSize = 88;
// The header, then the 256-entry palette of an 8-bit image with room for its bit masks.
inline constexpr std::size_t kVideoInfoSize = 1128;

// biCompression of uncompressed RGB output.
inline constexpr std::uint32_t kUncompressedRgb = 0;

// The fields of a VIDEOINFOHEADER that negotiation reads.
struct VideoFormat {
    std::uint32_t bitRate = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top row first
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
};

// Nothing when the block is absent or shorter than a VIDEOINFOHEADER.
std::optional<VideoFormat> parseVideoFormat(const void* block, std::size_t size);

// Why raw input does or does not connect, in the order the checks are made.
enum class InputVerdict {
    kAccepted,
    kShortBlock,   // no block, or one shorter than a VIDEOINFOHEADER
    kBitCount,     // biBitCount is not the subtype's
    kUnknownCode,  // biCompression is no known mosaic code
    kGeometry,     // width below 1, or the frame or its largest output beyond 2^31 - 1 bytes
};

// Judges raw input of this subtype from its format block; *format gets the parsed fields
// whenever the block is long enough, for a caller's message and its next step.
InputVerdict judgeRawInput(const void* block, std::size_t size, const PixelFormatLayout& subtype,
                           VideoFormat* format);

// The output subtypes the filter knows.
enum class RgbSubtype { kRgb8, kRgb24, kRgb32, kOther };

// Why an output type does or does not connect to accepted raw input, in check order.
enum class OutputVerdict {
    kAccepted,
    kSubtype,      // not RGB24, RGB32 or, for monochrome input, RGB8
    kShortBlock,   // no block, or one without room for its header (and an RGB8 palette)
    kGeometry,     // not the input's width and its height bottom-up
    kBitCount,     // biBitCount is not the subtype's
    kForcedDepth,  // another depth than the one forced (forcedDepth 0: none)
    kCompressed,   // biCompression is not uncompressed RGB
};

struct OutputJudgement {
    OutputVerdict verdict = OutputVerdict::kSubtype;
    int depth = 0;       // the subtype's depth, once known
    VideoFormat format;  // the output block's fields, once parsed
};

OutputJudgement judgeRgbOutput(const VideoFormat& input, RgbSubtype subtype, const void* block,
                               std::size_t size, int forcedDepth);

// Why one sample of the connected types is or is not converted, in check order.
enum class SampleVerdict {
    kAccepted,
    kShortInput,   // the input holds less than one raw frame
    kSmallOutput,  // the output buffer holds less than the image
};

struct SampleJudgement {
    SampleVerdict verdict = SampleVerdict::kShortInput;
    std::int64_t frameBytes = 0;  // of the raw frame
    std::int64_t imageBytes = 0;  // of the output image, once the input is long enough
    // The output's length when accepted: the input's length in output bytes per pixel, up to
    // the buffer's size.
    std::int64_t delivered = 0;
};

// Judges a sample of `inputLength` bytes for an output buffer of `bufferSize` bytes, from the
// connected raw format and output depth (8, 24 or 32); the lengths are what the samples say.
SampleJudgement judgeSample(const RawFrameFormat& format, int depth, std::int64_t inputLength,
                            std::int64_t bufferSize);

// The sample size of an output type announced with a raw input sample of `inputSampleSize`
// bytes, in the 32-bit arithmetic of the types' sample sizes.
std::uint32_t announcedSampleSize(std::uint32_t inputSampleSize, int depth,
                                  std::int32_t pixelFormat);

}  // namespace vobx
