/*
 * Decides whether raw input, RGB output and single samples are acceptable, answering with a
 * verdict value. Both format judgements read their block through parseVideoFormat, so the length
 * check there comes before any field is used. Checks run in a fixed order and the first that fails
 * names the verdict. Output is judged against the fields of an input that was already accepted, so
 * judgeRawInput comes first. Nothing is kept between calls.
 */
#include "conversion/video_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "conversion/frame_sizes.h"
#include "conversion/mosaic_codes.h"

namespace vobx {
namespace {

constexpr std::int64_t kLargest32 = std::numeric_limits<std::int32_t>::max();

// Offsets in VIDEOINFOHEADER: two RECTs, dwBitRate, dwBitErrorRate, AvgTimePerFrame, then
// the BITMAPINFOHEADER.
constexpr std::size_t kBitRateAt = 32;
constexpr std::size_t kBitmapAt = 48;
constexpr std::size_t kWidthAt = kBitmapAt + 4;
constexpr std::size_t kHeightAt = kBitmapAt + 8;
constexpr std::size_t kBitCountAt = kBitmapAt + 14;
constexpr std::size_t kCompressionAt = kBitmapAt + 16;

std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before its shift, since 0x80 << 24 does not fit an int.
    // Reading bytewise also puts no alignment demand on the block.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t absoluteHeight(std::int32_t height) {
    // Widening first matters for -2147483648, whose absolute value does not fit in 32 bits.
    return std::llabs(static_cast<std::int64_t>(height));
}

}  // namespace

std::optional<VideoFormat> parseVideoFormat(const void* block, std::size_t size) {
    // The furthest byte read below is 67, so 88 bytes cover every field.
    if (!block || size < kVideoInfoHeaderSize) {
        return std::nullopt;
    }
    const auto* p = static_cast<const std::uint8_t*>(block);
    VideoFormat f;
    f.bitRate = le32(p + kBitRateAt);
    f.width = static_cast<std::int32_t>(le32(p + kWidthAt));
    // Stored bytes 20 FE FF FF give 0xFFFFFE20, which becomes -480: top row first.
    f.height = static_cast<std::int32_t>(le32(p + kHeightAt));
    f.bitCount = static_cast<std::uint16_t>(p[kBitCountAt] | p[kBitCountAt + 1] << 8);
    f.compression = le32(p + kCompressionAt);
    return f;
}

InputVerdict judgeRawInput(const void* block, std::size_t size, const PixelFormatLayout& subtype,
                           VideoFormat* format) {
    const std::optional<VideoFormat> f = parseVideoFormat(block, size);
    if (!f) {
        return InputVerdict::kShortBlock;
    }
    *format = *f;
    if (f->bitCount != subtype.bitsPerSample) {
        return InputVerdict::kBitCount;
    }
    if (!findMosaicValue(f->compression)) {
        return InputVerdict::kUnknownCode;
    }
    const std::int64_t width = f->width;
    const std::int64_t height = absoluteHeight(f->height);
    // The product of two 32-bit values fits 64 bits, and the later terms run only once it is known
    // to be small. The last term is the 32-bit output at 4 bytes per pixel: 23170 x 23170 needs
    // 2147395600 bytes and passes, 23171 x 23171 does not.
    if (width < 1 || width * height > kLargest32 || subtype.bytesOf(width * height) > kLargest32 ||
        4 * width * height > kLargest32) {
        return InputVerdict::kGeometry;
    }
    return InputVerdict::kAccepted;
}

OutputJudgement judgeRgbOutput(const VideoFormat& input, RgbSubtype subtype, const void* block,
                               std::size_t size, int forcedDepth) {
    OutputJudgement j;
    const MosaicCode* code = findMosaicValue(input.compression);
    switch (subtype) {
        case RgbSubtype::kRgb24:
            j.depth = 24;
            break;
        case RgbSubtype::kRgb32:
            j.depth = 32;
            break;
        case RgbSubtype::kRgb8:
            // An unknown code leaves code null and is refused like a colour mosaic; depth 0 marks
            // the refusal.
            j.depth = code && code->monochrome ? 8 : 0;
            break;
        case RgbSubtype::kOther:
            break;
    }
    if (j.depth == 0) {
        j.verdict = OutputVerdict::kSubtype;
        return j;
    }
    const std::optional<VideoFormat> output = parseVideoFormat(block, size);
    if (!output || size < (j.depth == 8 ? kVideoInfoSize : kVideoInfoHeaderSize)) {
        j.verdict = OutputVerdict::kShortBlock;
        return j;
    }
    j.format = *output;
    // Input may have either sign, output must be positive: input height -480 needs output height
    // 480.
    if (output->width != input.width || output->height <= 0 ||
        output->height != absoluteHeight(input.height)) {
        j.verdict = OutputVerdict::kGeometry;
    } else if (output->bitCount != j.depth) {
        j.verdict = OutputVerdict::kBitCount;
    } else if (forcedDepth != 0 && output->bitCount != forcedDepth) {
        j.verdict = OutputVerdict::kForcedDepth;
    } else if (output->compression != kUncompressedRgb) {
        j.verdict = OutputVerdict::kCompressed;
    } else {
        j.verdict = OutputVerdict::kAccepted;
    }
    return j;
}

SampleJudgement judgeSample(const RawFrameFormat& format, int depth, std::int64_t inputLength,
                            std::int64_t bufferSize) {
    SampleJudgement j;
    j.frameBytes = vobx::frameBytes(format.width, format.height, format.pixelFormat);
    if (inputLength < j.frameBytes) {
        j.verdict = SampleVerdict::kShortInput;
        return j;
    }
    j.imageBytes = vobx::imageBytes(format.width, format.height, depth);
    if (bufferSize < j.imageBytes) {
        j.verdict = SampleVerdict::kSmallOutput;
        return j;
    }
    // Follows the input's length, not imageBytes, so an input longer than one frame can report
    // more than the image, capped by the buffer.
    j.delivered = std::min(samplesIn(inputLength * (depth / 8), format.pixelFormat), bufferSize);
    j.verdict = SampleVerdict::kAccepted;
    return j;
}

std::uint32_t announcedSampleSize(std::uint32_t inputSampleSize, int depth,
                                  std::int32_t pixelFormat) {
    // The multiplication comes first and wraps modulo 2^32: 1500000000 bytes at depth 24 become
    // 205032704 before samplesIn.
    return samplesIn(inputSampleSize * static_cast<std::uint32_t>(depth / 8), pixelFormat);
}

}  // namespace vobx
