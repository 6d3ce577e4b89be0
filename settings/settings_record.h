#pragma once
// The settings record kept in the camera: the first 88 bytes of ConversionSettings (the
// head), little-endian, followed by 0, 256 or 268 bytes of the tone record. The same head
// and tone bytes are what the registry store loads and saves value by value.

#include <vobx/records.h>
#include <vobx/tone.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vobx::settings {

inline constexpr std::size_t kHeadBytes = kCameraSettingsBytes;
inline constexpr std::size_t kToneRecordBytes = sizeof(ToneTable);
inline constexpr std::size_t kRawToneBytes = 256;
inline constexpr std::size_t kCustomMatrixOffset = 64;  // 12 x 16-bit, to the head's end

// The head fields of ConversionSettings, in record order.
struct SettingsHead {
    std::int32_t correctionMatrix = -1;
    std::int32_t demosaicMethod = -1;
    std::int32_t flipX = 0;
    std::int32_t flipY = 0;
    double satU = 1.0;
    double satV = 1.0;
    double hue = 0.0;
    double wbU = 0.0;
    double wbV = 0.0;
    double gain = 1.0;
    std::array<std::int16_t, 12> customMatrix{};
};

// A checked record: its head and the kept tone bytes (toneSize 0, 256 or 268).
struct SettingsRecord {
    SettingsHead head;
    std::size_t toneSize = 0;
    std::array<std::uint8_t, kToneRecordBytes> tone{};
};

SettingsHead headOf(const ConversionSettings& settings);

// The tone record as its 268 stored bytes: table, then gamma, contrast, brightness.
std::array<std::uint8_t, kToneRecordBytes> toneBytes(const ToneTable& tone);

// The record of the settings: head plus toneTableSize bytes of the tone record (none
// without a record). Lets std::bad_alloc through.
std::vector<std::uint8_t> encodeCameraRecord(const ConversionSettings& settings);

// Whether a record of `size` bytes reported by the camera is worth reading: at least the
// head, and a tail of 0, 256, 268 or more bytes (of a longer tail the first 268 are kept).
bool cameraRecordSizeAccepted(std::size_t size);

// A record read from the camera, refused (nullopt) for a size cameraRecordSizeAccepted
// refuses, a method the conversion does not know (other than -1, 0, 1, 2, 3, 8, 9) or a
// correction-matrix index outside -1..16.
std::optional<SettingsRecord> decodeCameraRecord(std::span<const std::uint8_t> bytes);

// Puts the record's head into `settings` and makes its tone bytes the tone record (none for
// size 0; the 16-bit table is freed either way, as it no longer matches), then sets
// matrixDirty. False, nothing changed, when the tone storage cannot be allocated.
bool applySettingsRecord(const SettingsRecord& record, ConversionSettings& settings,
                         ToneStore& store);

}  // namespace vobx::settings
