#include "tools/mosaic_codes.h"

namespace vobx::tools {
namespace {

// The interlaced names spell a row of the first field: "RGRG" is "RGGB" stored as two
// fields. The monochrome codes carry no phase; the frame gets phase 0.
constexpr MosaicCode kCodes[] = {
    {"RGGB", 0, 0, 0, 0, 0}, {"GRBG", 0, 1, 0, 0, 0}, {"BGGR", 1, 0, 0, 0, 0},
    {"GBRG", 1, 1, 0, 0, 0}, {"RGRG", 0, 0, 1, 0, 0}, {"GRGR", 0, 1, 1, 0, 0},
    {"BGBG", 1, 0, 1, 0, 0}, {"GBGB", 1, 1, 1, 0, 0}, {"MYYC", 0, 0, 0, 0, 1},
    {"YMCY", 0, 1, 0, 0, 1}, {"CYYM", 1, 0, 0, 0, 1}, {"YCMY", 1, 1, 0, 0, 1},
    {"MYMY", 0, 0, 1, 0, 1}, {"YMYM", 0, 1, 1, 0, 1}, {"CYCY", 1, 0, 1, 0, 1},
    {"YCYC", 1, 1, 1, 0, 1}, {"MONO", 0, 0, 0, 1, 0}, {"Intr", 0, 0, 1, 1, 0},
};

}  // namespace

std::span<const MosaicCode> mosaicCodes() {
    return kCodes;
}

const MosaicCode* findMosaicCode(std::string_view name) {
    for (const MosaicCode& code : kCodes) {
        if (code.name == name) {
            return &code;
        }
    }
    return nullptr;
}

}  // namespace vobx::tools
