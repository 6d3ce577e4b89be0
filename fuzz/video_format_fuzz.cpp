// Fuzz target for media type negotiation's format blocks: the input's block, then the output's,
// each exactly as long as its type says, judged for every raw subtype and every output subtype
// and forced depth. An accepted input must have sizes that fit 32 bits; an output depth must be
// one the filter can write.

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
                }
            }
        }
    }
    return 0;
}
