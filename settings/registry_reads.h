#pragma once
// The registry store's value reads, over an open key the caller supplies: the registry store
// gives one over an HKEY, tests and the fuzz target a scripted key. What the registry answers
// (statuses, types, sizes, bytes) becomes RegistryRead records here and is decoded by
// registry_values.h; the caller only opens keys and makes the calls.

#include <vobx/records.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings/registry_values.h"

namespace vobx::settings {

// What a value query returned: its status, the value's type and the byte count reported.
struct RegistryAnswer {
    std::int32_t status = kStatusNotFound;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
};

// One open key.
class RegistryKey {
  public:
    // RegQueryValueEx of `name` into `buffer` of `capacity` bytes (nullptr when 0).
    virtual RegistryAnswer query(const char* name, std::uint8_t* buffer,
                                 std::uint32_t capacity) = 0;
    // RegEnumValue of value `index`: its name into `name` of `nameChars` characters and its
    // data into `data` of `dataBytes` bytes; both counts are updated. The status.
    virtual std::int32_t enumerate(std::uint32_t index, char* name, std::uint32_t& nameChars,
                                   std::uint8_t* data, std::uint32_t& dataBytes) = 0;

  protected:
    ~RegistryKey() = default;
};

// A value queried with a buffer of `capacity` bytes: its bytes only when the query succeeds,
// never more than the buffer whatever size the registry reports.
RegistryRead queryValue(RegistryKey& key, const char* name, std::size_t capacity);

// The "UseRegistry" switch of one level's key.
std::optional<bool> readSwitchValue(RegistryKey& key);

// The values of one camera's key in load order, each with a buffer of its exact size, stopping
// at the first that is missing or of another size, and "Lut8"; decoded by decodeCameraSettings.
CameraSettingsLoad readCameraKey(RegistryKey& key);

// The Defaults values of a model's key ("CM", "DM", then kDefaultColourNames).
ModelDefaultReads readDefaultsKey(RegistryKey& key);

// The Matrices values of a model's key in enumeration order, into `table`: the enumeration
// stops at the first failure, name longer than kMatrixNameChars or data longer than
// kMatrixValueBytes (the registry reports those as failures), or a value ModelMatricesLoad
// ends the load at.
void readMatricesKey(RegistryKey& key, CorrectionMatrixTable& table);

}  // namespace vobx::settings
