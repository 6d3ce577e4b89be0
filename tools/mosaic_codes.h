#pragma once

// The four-character mosaic codes a raw frame can carry, and the frame fields each sets.

#include <span>
#include <string_view>

namespace vobx::tools {

struct MosaicCode {
    std::string_view name;  // "MONO" stands for code 0, the uncompressed monochrome frame
    int firstRowBlue;
    int firstPixelGreen;
    int interlaced;
    int monochrome;
    int complementaryMosaic;
};

std::span<const MosaicCode> mosaicCodes();

// The code of that name (case as written in the table), or nullptr.
const MosaicCode* findMosaicCode(std::string_view name);

}  // namespace vobx::tools
