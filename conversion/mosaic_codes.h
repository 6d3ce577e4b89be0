#pragma once
// The four-character mosaic codes a raw frame can carry and the frame fields each sets, for the
// filter (which reads them from biCompression) and the command-line program (which takes their
// names). The interlaced names spell a row of the first field: "RGRG" is "RGGB" stored as two
// fields. The monochrome codes carry no phase: they set phase 0, or leave the phase of an earlier
// frame where the reader keeps one.

#include <cstdint>
#include <span>
#include <string_view>

namespace vobx {

// A code as a 32-bit value: the first character is the low byte.
constexpr std::uint32_t mosaicCode(std::string_view name) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4 && i < name.size(); ++i) {
        code |= static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return code;
}

struct MosaicCode {
    std::string_view name;  // "MONO" stands for code 0, the uncompressed monochrome frame
    std::uint32_t code;
    int firstRowBlue;
    int firstPixelGreen;
    int interlaced;
    int monochrome;
    int complementaryMosaic;
};

inline constexpr MosaicCode kMosaicCodes[] = {
    {"RGGB", mosaicCode("RGGB"), 0, 0, 0, 0, 0},
    {"GRBG", mosaicCode("GRBG"), 0, 1, 0, 0, 0},
    {"BGGR", mosaicCode("BGGR"), 1, 0, 0, 0, 0},
    {"GBRG", mosaicCode("GBRG"), 1, 1, 0, 0, 0},
    {"RGRG", mosaicCode("RGRG"), 0, 0, 1, 0, 0},
    {"GRGR", mosaicCode("GRGR"), 0, 1, 1, 0, 0},
    {"BGBG", mosaicCode("BGBG"), 1, 0, 1, 0, 0},
    {"GBGB", mosaicCode("GBGB"), 1, 1, 1, 0, 0},
    {"MYYC", mosaicCode("MYYC"), 0, 0, 0, 0, 1},
    {"YMCY", mosaicCode("YMCY"), 0, 1, 0, 0, 1},
    {"CYYM", mosaicCode("CYYM"), 1, 0, 0, 0, 1},
    {"YCMY", mosaicCode("YCMY"), 1, 1, 0, 0, 1},
    {"MYMY", mosaicCode("MYMY"), 0, 0, 1, 0, 1},
    {"YMYM", mosaicCode("YMYM"), 0, 1, 1, 0, 1},
    {"CYCY", mosaicCode("CYCY"), 1, 0, 1, 0, 1},
    {"YCYC", mosaicCode("YCYC"), 1, 1, 1, 0, 1},
    {"MONO", 0, 0, 0, 0, 1, 0},
    {"Intr", mosaicCode("Intr"), 0, 0, 1, 1, 0},
};

constexpr std::span<const MosaicCode> mosaicCodes() {
    return kMosaicCodes;
}

// The code of that name (case as written in the table), or nullptr.
constexpr const MosaicCode* findMosaicCode(std::string_view name) {
    for (const MosaicCode& code : kMosaicCodes) {
        if (code.name == name) {
            return &code;
        }
    }
    return nullptr;
}

// The code of that biCompression value, or nullptr.
constexpr const MosaicCode* findMosaicValue(std::uint32_t value) {
    for (const MosaicCode& code : kMosaicCodes) {
        if (code.code == value) {
            return &code;
        }
    }
    return nullptr;
}

}  // namespace vobx
