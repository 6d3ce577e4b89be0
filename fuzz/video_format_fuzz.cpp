// Fuzz target for media type negotiation's format blocks: the input's block, then the output's,
// each exactly as long as its type says, judged for every raw subtype and every output subtype
// and forced depth. An accepted input must have sizes that fit 32 bits; an output depth must be
// one the filter can write. Each accepted pair then judges samples whose lengths sit near the
// frame's and the image's sizes, or anywhere, taken from the output block's bytes after its
// header: a sample converts exactly when it holds a frame and its buffer the image, what it
// delivers fits the buffer, and a type announced with it gives the same length.

#include <vobx/records.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "conversion/video_format.h"

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

std::int32_t le32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(at + i < bytes.size() ? bytes[at + i] : 0) << (8 * i);
    }
    return static_cast<std::int32_t>(v);
}

// A sample's 32-bit length from 4 bytes of the block: within 2^15 of `near` when the top bit is
// clear, else any (negative ones too, as a sample's length is signed).
std::int64_t lengthNear(std::int64_t near, std::int32_t drawn) {
    const std::int64_t length =
        drawn >= 0 ? near + static_cast<std::int16_t>(drawn)
                   : static_cast<std::int32_t>(static_cast<std::uint32_t>(drawn) << 1);
    return std::clamp<std::int64_t>(length, INT32_MIN, INT32_MAX);
}

void checkSamples(const vobx::VideoFormat& input, const vobx::PixelFormatLayout& subtype, int depth,
                  const std::vector<std::uint8_t>& output) {
    using namespace vobx;
    RawFrameFormat format{};
    format.width = input.width;
    format.height = static_cast<std::int32_t>(std::llabs(static_cast<std::int64_t>(input.height)));
    format.pixelFormat = subtype.pixelFormat;
    const std::int64_t pixels = std::int64_t{format.width} * format.height;
    const std::int64_t frame = subtype.bytesOf(pixels);
    const std::int64_t image =
        std::int64_t{format.height} * static_cast<std::int64_t>(outputStride(format.width, depth));
    check(image <= INT32_MAX);
    for (std::size_t at = kVideoInfoHeaderSize; at < kVideoInfoHeaderSize + 32; at += 8) {
        const std::int64_t inputLength = lengthNear(frame, le32At(output, at));
        const std::int64_t bufferSize = lengthNear(image, le32At(output, at + 4));
        const SampleJudgement j = judgeSample(format, depth, inputLength, bufferSize);
        check(j.frameBytes == frame);
        const bool holdsFrame = inputLength >= frame;
        check((j.verdict == SampleVerdict::kShortInput) == !holdsFrame);
        if (!holdsFrame) {
            continue;
        }
        check(j.imageBytes == image);
        check((j.verdict == SampleVerdict::kAccepted) == (bufferSize >= image));
        if (j.verdict == SampleVerdict::kAccepted) {
            check(j.delivered >= 0 && j.delivered <= bufferSize);
            // A type announced with this sample, its size the sample's length, announces what
            // is delivered before the buffer's cut, wherever the types' 32 bits hold it.
            if (inputLength * (depth / 8) * subtype.groupSamples() <= UINT32_MAX) {
                const std::uint32_t announced = announcedSampleSize(
                    static_cast<std::uint32_t>(inputLength), depth, subtype.pixelFormat);
                check(j.delivered == std::min<std::int64_t>(announced, bufferSize));
            }
        }
        if (at + 8 > output.size()) {
            break;  // the rest would repeat the exact sizes
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vobx;
    if (size < 3) {
        return 0;
    }
    // The first two bytes say how long the input block is; the rest after it is the output's.
    const std::size_t inputSize = std::min<std::size_t>(size - 2, data[0] | data[1] << 8);
    const std::vector<std::uint8_t> input(data + 2, data + 2 + inputSize);
    const std::vector<std::uint8_t> output(data + 2 + inputSize, data + size);
    check(parseVideoFormat(input.data(), input.size()).has_value() ==
          (input.size() >= kVideoInfoHeaderSize));
    for (const PixelFormatLayout& subtype : kPixelFormats) {
        VideoFormat format;
        if (judgeRawInput(input.data(), input.size(), subtype, &format) !=
            InputVerdict::kAccepted) {
            continue;
        }
        const std::int64_t pixels = static_cast<std::int64_t>(format.width) *
                                    std::llabs(static_cast<std::int64_t>(format.height));
        check(format.width >= 1 && 4 * pixels <= INT32_MAX && subtype.bytesOf(pixels) <= INT32_MAX);
        for (RgbSubtype rgb :
             {RgbSubtype::kRgb8, RgbSubtype::kRgb24, RgbSubtype::kRgb32, RgbSubtype::kOther}) {
            for (int forced : {0, 8, 24, 32}) {
                const OutputJudgement j =
                    judgeRgbOutput(format, rgb, output.data(), output.size(), forced);
                check(j.depth == 0 || j.depth == 8 || j.depth == 24 || j.depth == 32);
                if (j.verdict == OutputVerdict::kAccepted) {
                    check(j.depth != 0 && (forced == 0 || j.depth == forced));
                    check(j.depth != 8 || output.size() >= kVideoInfoSize);
                    check(j.format.width == format.width && j.format.height > 0);
                    if (forced == 0) {
                        checkSamples(format, subtype, j.depth, output);
                    }
                }
            }
        }
    }
    return 0;
}
