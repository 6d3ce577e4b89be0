#pragma once

#include <cstddef>
#include <cstdint>

namespace vobx {

// Input pixel format codes of RawFrameFormat::pixelFormat.
enum PixelFormat : std::int32_t {
    kPixel8 = 0,
    kPixel16BigEndian = 1,
    kPixel16LittleEndian = 2,
    kPixel12Packed = 3,
};

// One raw frame: nine 32-bit integers in this order. Value-initialised, all zero.
struct RawFrameFormat {
    std::int32_t width;
    std::int32_t height;
    std::int32_t firstRowBlue;     // Bayer phase of sample (0, 0), row part
    std::int32_t firstPixelGreen;  // Bayer phase of sample (0, 0), column part
    std::int32_t monochrome;
    std::int32_t interlaced;  // even rows first, then the odd rows, height / 2 rows each
    std::int32_t bottomUp;    // input rows stored bottom row first
    std::int32_t pixelFormat;
    std::int32_t complementaryMosaic;  // recorded only; no conversion reads it
};
static_assert(sizeof(RawFrameFormat) == 36);

// The stored tone record: 256 table bytes, then its three parameters.
struct ToneTable {
    std::uint8_t table[256];
    std::int32_t gamma;       // hundredths, 100 = gamma 1.0
    std::int32_t contrast;    // hundredths, 100 = unchanged
    std::int32_t brightness;  // ten-thousandths of full scale, 0 = unchanged
};
static_assert(sizeof(ToneTable) == 268);

// The conversion settings. The fields up to and including customMatrix are, byte for
// byte, the settings record kept in the camera. The tone tables are referenced, not
// owned: whoever fills them keeps them alive while conversions run.
struct ConversionSettings {
    std::int32_t correctionMatrix = -1;  // -1 not yet chosen, 0 none, 1..16
    std::int32_t demosaicMethod = -1;    // -1 not yet chosen, 0, 1, 2, 3, 8, 9
    std::int32_t flipX = 0;
    std::int32_t flipY = 0;
    double satU = 1.0;
    double satV = 1.0;
    double hue = 0.0;
    double wbU = 0.0;
    double wbV = 0.0;
    double gain = 1.0;
    std::int16_t customMatrix[12] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};
    ToneTable* toneTable8 = nullptr;
    std::int32_t toneTableSize = 0;  // 0 none, 256 raw table, 268 table with parameters
    std::int32_t matrixDirty = 1;
    // The composed matrix in signed 4.12, rows blue, green, red; columns blue, green,
    // red, fourth. Kept inside the record so a copy carries its own matrix.
    alignas(32) std::int16_t fixedBlock[12] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};
    std::int16_t* fixedMatrix = fixedBlock;
    std::uint16_t* toneTable16 = nullptr;

    ConversionSettings() = default;
    ConversionSettings(const ConversionSettings& other) { *this = other; }
    ConversionSettings& operator=(const ConversionSettings& other);
};

// Size of the leading part of ConversionSettings that the camera stores.
inline constexpr std::size_t kCameraSettingsBytes = 88;

// Bytes from one output row to the next: width x bytes per pixel, rounded up to 4.
constexpr std::size_t outputStride(std::int32_t width, std::int32_t depthBits) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depthBits / 8) + 3) &
           ~static_cast<std::size_t>(3);
}

}  // namespace vobx
