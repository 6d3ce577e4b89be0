#pragma once
// The registry side of the settings, decoded and encoded without the registry: key names,
// the "UseRegistry" switch, Matrices values, the Defaults of a model and the values of one
// camera's key. The registry store reads values into RegistryRead records and hands them
// here; what it writes comes from encodeCameraSettings.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_record.h"

namespace vobx::settings {

// Registry value types and statuses with their Windows values.
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusNotFound = 2;
inline constexpr std::int32_t kStatusNoMemory = 8;
inline constexpr std::int32_t kStatusInvalidData = 13;
inline constexpr std::int32_t kStatusBadLength = 24;
inline constexpr std::int32_t kStatusMoreData = 234;

inline constexpr char kBaseKey[] = "Software\\Korvanta Corporation\\Tarvo";
inline constexpr char kUseRegistryValue[] = "UseRegistry";
inline constexpr char kLut8Value[] = "Lut8";
// Enumeration limits of a Matrices key: longer names or data end the load.
inline constexpr std::size_t kMatrixNameChars = 50;
inline constexpr std::size_t kMatrixValueBytes = 18;
// Models above this have no Matrices or Defaults keys.
inline constexpr std::uint32_t kLargestKeyedModel = 65535;

// PPPP: four upper-case hexadecimal digits of the model's low 16 bits.
std::string modelKeyName(std::uint32_t model);
// SSSSSSSS: eight decimal digits of the serial modulo 100000000.
std::string serialKeyName(std::uint32_t serial);
// Paths under the base key.
std::string cameraKeyPath(std::uint32_t model, std::uint32_t serial);  // PPPP\SSSSSSSS\Vobx
std::string matricesKeyPath(std::uint32_t model);                      // Matrices\PPPP
std::string defaultsKeyPath(std::uint32_t model);                      // Defaults\PPPP

// One value as the registry returned it: the status of the query, its type and the bytes
// returned (never more than the buffer the query offered).
struct RegistryRead {
    std::int32_t status = kStatusNotFound;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// A REG_DWORD of 4 bytes, else nullopt.
std::optional<std::uint32_t> decodeDword(const RegistryRead& read);
// A REG_BINARY of 8 bytes as a little-endian double, else nullopt.
std::optional<double> decodeDouble(const RegistryRead& read);
// The "UseRegistry" switch of one level: present (a 4-byte REG_DWORD) and non-zero.
std::optional<bool> decodeSwitch(const RegistryRead& read);

// The Matrices slot a value name stands for: its first character as a hexadecimal digit.
std::optional<int> matrixSlotOfName(std::string_view name);

// Feeds enumerated Matrices values into a table, in enumeration order. take() is false when
// the load ends there: a name that is no slot, or a slot already filled.
class ModelMatricesLoad {
  public:
    explicit ModelMatricesLoad(CorrectionMatrixTable& table) : table_(table) {}
    bool take(std::string_view name, std::span<const std::uint8_t> data);

  private:
    CorrectionMatrixTable& table_;
};

// The Defaults values of a model, read in this order: "CM", "DM", then kDefaultColourNames.
inline constexpr std::array<const char*, 6> kDefaultColourNames = {"Hue",  "SatU", "SatV",
                                                                   "Gain", "WbU",  "WbV"};
struct ModelDefaultReads {
    RegistryRead cm;
    RegistryRead dm;
    std::array<RegistryRead, 6> colour;  // in kDefaultColourNames order
};
// Only where the settings have not chosen them yet: "CM" and the colour values when
// correctionMatrix is -1 (each found value sets matrixDirty), "DM" when demosaicMethod is -1.
// Values of another type or size are ignored; taken values are not range-tested.
void applyModelDefaults(const ModelDefaultReads& reads, ConversionSettings& settings);

// The values of a camera's key in load order, with their exact sizes.
struct CameraValue {
    const char* name;
    std::size_t size;
};
inline constexpr std::array<CameraValue, 11> kCameraLoadOrder = {{
    {"FlipX", 4},
    {"FlipY", 4},
    {"DemosaicingMethod", 4},
    {"CorrectionMatrix", 4},
    {"SatU", 8},
    {"SatV", 8},
    {"Hue", 8},
    {"WbU", 8},
    {"WbV", 8},
    {"Gain", 8},
    {"CustomMatrix", 24},
}};

// The outcome of reading a camera's key: the status (0, the registry error of the first
// missing value, 24 for a value of another size, 13 for a method other than 0, 1, 2, 8, 9 or
// an index outside 0..16, or the status of the "Lut8" read) and the record to apply, if any.
struct CameraSettingsLoad {
    std::int32_t status = kStatusOk;
    std::optional<SettingsRecord> record;
};
// values: the reads of kCameraLoadOrder, each queried with a buffer of its exact size (a
// longer value answers kStatusMoreData); lut8: "Lut8" queried with a 268-byte buffer.
CameraSettingsLoad decodeCameraSettings(std::span<const RegistryRead, 11> values,
                                        const RegistryRead& lut8);

// One value to write.
struct RegistryWrite {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
};
// The values of a camera's key in save order: the four DWORDs, the six doubles,
// "CustomMatrix", then "Lut8" with toneTableSize bytes of the tone record (empty without one).
// Lets std::bad_alloc through.
std::vector<RegistryWrite> encodeCameraSettings(const ConversionSettings& settings);

}  // namespace vobx::settings
