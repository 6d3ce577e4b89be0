// Fuzz target for what the GStreamer element does with a buffer before and after the
// conversion: the caps format name, the row stride found from the buffer size or given by a
// video meta, the staging of the rows, the conversion of the staged frame and the passes
// that finish the output format. The tail of the input is the buffer, exactly as long as a
// source might send it.

#include <vobx/vobx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gstreamer/element_settings.h"
#include "gstreamer/frame_layout.h"

namespace {

using namespace vobx::gstreamer;

constexpr std::array<std::string_view, 16> kFormats{
    "bggr",     "gbrg10le", "grbg12be", "rggb14",    "bggr16be",  "gbrg12m", "grbg12p", "rggb12sp",
    "bggr16le", "rggb11le", "GRAY8",    "GRAY16_LE", "GRAY16_BE", "BGRx",    "",        "gbrg12le"};
constexpr std::array<OutputKind, 5> kOutputs{OutputKind::kBgr, OutputKind::kBgrx, OutputKind::kBgra,
                                             OutputKind::kGray8, OutputKind::kBgra64};
constexpr std::array<int, 7> kMethods{0, 1, 2, 3, 8, 9, 5};
constexpr std::size_t kHeader = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    const std::string_view name = kFormats[data[0] % kFormats.size()];
    const bool grey = name.starts_with("GRAY") || name == "BGRx";
    const auto input = inputLayoutOf(grey ? "video/x-raw" : "video/x-bayer", name,
                                     data[1] & 1 ? PackedName::kMipi : PackedName::kPfnc);
    if (!input) {
        return 0;
    }
    const int width = 2 * (data[2] % 24 + 1);
    const int height = 2 * (data[3] % 24 + 1);
    const int method = kMethods[data[4] % kMethods.size()];
    const OutputKind output = kOutputs[data[5] % kOutputs.size()];
    if (width % widthMultiple(*input) != 0) {
        return 0;  // refused at negotiation, before any buffer is staged
    }
    const std::uint8_t* buffer = data + kHeader;
    const std::size_t bytes = size - kHeader;

    // Rows by a video meta (offset and padding from the input), or found from the size.
    const std::size_t rowBytes = storedRowBytes(*input, width);
    std::size_t offset = 0;
    std::optional<std::size_t> stride;
    if (data[6] & 1) {
        offset = data[7] % 32;
        stride = rowBytes + data[8] % 16;
        if (!rowsFit(bytes, offset, *stride, rowBytes, height)) {
            return 0;
        }
    } else {
        stride = implicitStride(*input, width, height, bytes);
        if (!stride) {
            return 0;
        }
    }
    std::vector<std::uint8_t> staged(conversionRowBytes(*input, width) *
                                     static_cast<std::size_t>(height));
    const Widening widening = data[4] & 0x80 ? Widening::kByTable : Widening::kInRows;
    stageRows(*input, width, height, buffer + offset, *stride, staged.data(), widening);

    if (!canProduce(*input, method, output) ||
        geometryProblem(input->monochrome, method, width, height)) {
        return 0;
    }
    ElementSettings settings;
    settings.method = method;
    settings.correctionMatrix = data[6] >> 4;
    settings.gamma = 0.5 + (data[1] >> 4) * 0.1;
    settings.flipX = (data[1] & 2) != 0;
    settings.interlaced = (data[1] & 4) != 0;
    StreamSettings stream;
    stream.rebuild(settings, *input, widening);

    vobx::RawFrameFormat format{};
    format.width = width;
    format.height = height;
    format.firstRowBlue = input->firstRowBlue;
    format.firstPixelGreen = input->firstPixelGreen;
    format.monochrome = input->monochrome;
    format.interlaced = stream.interlaced();
    format.bottomUp = 1;
    format.pixelFormat = conversionPixelFormat(*input);
    const int depth = conversionDepth(output);
    const std::size_t libraryStride = vobx::outputStride(width, depth);
    std::vector<std::uint8_t> image(libraryStride * static_cast<std::size_t>(height));
    if (!vobx::ConvertRawFrame(image.data(), staged.data(), depth, format, stream.record())) {
        __builtin_trap();  // the negotiation checks promise a conversion
    }
    if (output == OutputKind::kBgra) {
        setOpaque(image.data(), width, height, libraryStride);
    }
    if (output == OutputKind::kBgra64) {
        const std::size_t wide = 8 * static_cast<std::size_t>(width);
        std::vector<std::uint8_t> out(wide * static_cast<std::size_t>(height));
        widenTo64(image.data(), libraryStride, out.data(), wide, width, height);
    }
    return 0;
}
