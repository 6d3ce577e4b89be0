// Fuzz target for the blocks a caller hands to the per-call conversion: the bytes are parsed
// as a frame descriptor and as a colour block, and, split into a descriptor and a colour
// block, drive the whole per-call conversion of a small frame.

#include <vobx/colour.h>
#include <vobx/convert_frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "colour/colour_block.h"
#include "conversion/frame_descriptor.h"

namespace {

constexpr int kMaxSide = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vobx;
    const std::span<const std::uint8_t> bytes(data, size);
    CorrectionMatrixTable table;
    table.slots[1] = FixedMatrix{4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

    (void)parseFrameDescriptor(bytes);
    if (const auto block = parseColourBlock(bytes)) {
        ConversionSettings settings;
        if (applyColourBlock(*block, settings)) {
            (void)ComposeColorMatrix(settings, table);
        }
    }

    // Descriptor, then a colour block padded to its longest form (the caller guarantees the
    // bytes its size field declares), then the output depth.
    if (size < kFrameDescriptorSize + 5) {
        return 0;
    }
    const auto descriptor = parseFrameDescriptor(bytes.first(kFrameDescriptorSize));
    if (!descriptor || descriptor->width < 1 || descriptor->height < 1 ||
        descriptor->width > kMaxSide || descriptor->height > kMaxSide) {
        return 0;
    }
    std::uint8_t colour[kColourBlockSize] = {};
    const std::size_t colourBytes =
        std::min<std::size_t>(size - kFrameDescriptorSize - 1, kColourBlockSize);
    std::memcpy(colour, data + kFrameDescriptorSize, colourBytes);
    static constexpr int kDepths[] = {8, 24, 32, 48};
    const int depth = kDepths[data[size - 1] % 4];

    RawFrameFormat format{};
    format.width = 16;
    format.height = 8;
    ConversionSettings settings;
    settings.demosaicMethod = 1;
    settings.correctionMatrix = 14;
    const std::size_t samples =
        static_cast<std::size_t>(descriptor->width) * static_cast<std::size_t>(descriptor->height);
    std::vector<std::uint8_t> input(samples * 2, 0x5A);
    std::vector<std::uint8_t> output(outputStride(descriptor->width, depth) *
                                     static_cast<std::size_t>(descriptor->height));
    (void)convertFrame(output.data(), input.data(), depth, format, settings, table, data, colour);
    return 0;
}
