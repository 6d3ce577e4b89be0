// The per-call conversion: the descriptor and colour block are applied to copies of the
// records, the copy's matrix is composed into the copy's own block, a 16-bit tone table of
// the call's own is built when 16-bit input has a tone record, and ConvertRawFrame converts.
// Every refusal is found before the output is touched.

#include <vobx/convert.h>
#include <vobx/convert_frame.h>
#include <vobx/tone.h>

#include <array>
#include <limits>

#include "colour/colour_block.h"
#include "conversion/caller_block.h"
#include "conversion/frame_descriptor.h"
#include "conversion/pixel_format.h"

namespace vobx {

namespace {

constexpr std::array<std::uint32_t, 1> kDescriptorSizes{kFrameDescriptorSize};
constexpr std::array<std::uint32_t, 2> kColourSizes{kColourBlockSize, kShortColourBlockSize};

// Whole-frame byte counts must stay within what a signed 32-bit length can say (the stream
// and the callback report lengths that way), computed without overflow on any build.
bool sizesFit(const RawFrameFormat& f, int depth) {
    if (f.width < 1 || f.height < 1) {
        return false;
    }
    constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
    const auto w = static_cast<std::uint64_t>(f.width);
    const auto h = static_cast<std::uint64_t>(f.height);
    const std::uint64_t stride = (w * static_cast<std::uint64_t>(depth / 8) + 3) & ~3ull;
    // Any other pixel format counts as 8-bit.
    const std::uint64_t input = pixelFormatOr(f.pixelFormat, kPixel8).bytesOf(w * h);
    return stride * h <= kLimit && input <= kLimit;
}

}  // namespace

std::int32_t convertFrame(void* output, const void* input, int depth, const RawFrameFormat& format,
                          const ConversionSettings& settings, const CorrectionMatrixTable& table,
                          const void* descriptor, const void* colour) {
    RawFrameFormat f = format;
    ConversionSettings s = settings;  // the copy's fixedMatrix points into the copy
    s.matrixDirty = 1;
    s.toneTable16 = nullptr;
    if (descriptor) {
        const auto parsed = parseFrameDescriptor(declaredBlock(descriptor, kDescriptorSizes));
        if (!parsed) {
            return kFail;
        }
        applyFrameDescriptor(*parsed, f);
    }
    if (colour) {
        const auto parsed = parseColourBlock(declaredBlock(colour, kColourSizes));
        if (!parsed || !applyColourBlock(*parsed, s)) {
            return kFail;
        }
    }
    if (!ComposeColorMatrix(s, table)) {
        return kFail;
    }
    if (!sizesFit(f, depth)) {
        return kFail;
    }
    ToneStore callTables;
    if (isSixteenBit(f.pixelFormat) && s.toneTable8 && s.toneTableSize != 0) {
        std::uint16_t* table16 = callTables.ensureTable16();
        if (!table16) {
            return kOutOfMemory;
        }
        // A record whose parameters give no curve converts as the stream does then: without
        // a 16-bit table.
        if (BuildToneTable16(table16, *s.toneTable8, s.toneTableSize,
                             isLittleEndian(f.pixelFormat))) {
            s.toneTable16 = table16;
        }
    }
    return ConvertRawFrame(output, input, depth, f, s) ? kOk : kFail;
}

}  // namespace vobx
