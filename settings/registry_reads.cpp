/*
 * Turns the raw answers of an open registry key into RegistryRead records and hands them to the
 * decoders. Fixed sets of values go through queryValue, whose buffer capacity is the size the
 * caller expects, while the matrices are enumerated because their names are not known beforehand.
 */
#include "settings/registry_reads.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace vobx::settings {

RegistryRead queryValue(RegistryKey& key, const char* name, std::size_t capacity) {
    RegistryRead read;
    read.data.resize(capacity);
    const RegistryAnswer answer = key.query(name, capacity ? read.data.data() : nullptr,
                                            static_cast<std::uint32_t>(capacity));
    read.status = answer.status;
    read.type = answer.type;
    // A value longer than the capacity fails with the more-data status and ends up empty; a
    // shorter one keeps its own size. With a capacity of 8, a 4-byte value gives 4 bytes and a
    // 12-byte value gives none.
    read.data.resize(read.status == kStatusOk ? std::min<std::size_t>(answer.size, capacity) : 0);
    return read;
}

std::optional<bool> readSwitchValue(RegistryKey& key) {
    return decodeSwitch(queryValue(key, kUseRegistryValue, 4));
}

CameraSettingsLoad readCameraKey(RegistryKey& key) {
    std::array<RegistryRead, kCameraLoadOrder.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = queryValue(key, kCameraLoadOrder[i].name, kCameraLoadOrder[i].size);
        if (values[i].status != kStatusOk || values[i].data.size() != kCameraLoadOrder[i].size)
            break;  // the load ends here; decodeCameraSettings reports it
    }
    // Lut8 is queried even when the loop ended early, and the entries after the break reach the
    // decoder in their default state.
    return decodeCameraSettings(values, queryValue(key, kLut8Value, kToneRecordBytes));
}

ModelDefaultReads readDefaultsKey(RegistryKey& key) {
    ModelDefaultReads reads;
    reads.cm = queryValue(key, "CM", 4);
    reads.dm = queryValue(key, "DM", 4);
    for (std::size_t i = 0; i < reads.colour.size(); ++i)
        reads.colour[i] = queryValue(key, kDefaultColourNames[i], 8);
    return reads;
}

void readMatricesKey(RegistryKey& key, CorrectionMatrixTable& table) {
    ModelMatricesLoad load(table);
    for (std::uint32_t index = 0;; ++index) {
        char name[kMatrixNameChars + 1] = {};
        std::uint8_t data[kMatrixValueBytes] = {};
        // Both counts are overwritten by each call, so they are set afresh for every value. The
        // name's count includes the terminator going in but not coming out, hence the two
        // different limits.
        std::uint32_t nameChars = sizeof(name);
        std::uint32_t dataBytes = sizeof(data);
        if (key.enumerate(index, name, nameChars, data, dataBytes) != kStatusOk)
            break;
        // The counts are the registry's word: neither is trusted beyond its buffer.
        const std::size_t taken = std::min<std::size_t>(dataBytes, sizeof(data));
        if (!load.take(std::string_view(name, std::min<std::size_t>(nameChars, kMatrixNameChars)),
                       std::span(data, taken)))
            break;
    }
}

}  // namespace vobx::settings
