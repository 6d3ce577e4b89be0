#pragma once
// Runs every settings decoder, and the loading order over their results, on one outside payload
// and checks what each must guarantee.
// Shared by the random-payload test and the fuzz target; false names a broken guarantee.

#include <cstring>
#include <span>
#include <string_view>

#include "settings/byte_order.h"
#include "settings/camera_payloads.h"
#include "settings/link_order.h"
#include "settings/registry_values.h"
#include "settings/settings_record.h"

namespace vobx::settings::testing {

// Splits the payload into registry reads: per read a status byte (mostly 0), a type byte and
// a length byte, then that many bytes (as many as remain).
inline RegistryRead nextRead(std::span<const std::uint8_t>& bytes) {
    RegistryRead read;
    if (bytes.size() < 3) {
        bytes = {};
        return read;
    }
    read.status = bytes[0] < 200 ? kStatusOk : bytes[0] == 255 ? kStatusMoreData : bytes[0];
    read.type = bytes[1] & 7;
    const std::size_t size = std::min<std::size_t>(
        bytes[2] % 32 == 31 ? 268 + bytes[2] / 32 : bytes[2] % 32, bytes.size() - 3);
    read.data.assign(bytes.begin() + 3, bytes.begin() + 3 + size);
    bytes = bytes.subspan(3 + size);
    return read;
}

inline bool exerciseCameraRecord(std::span<const std::uint8_t> bytes) {
    const auto record = decodeCameraRecord(bytes);
    const bool sizeOk = cameraRecordSizeAccepted(bytes.size());
    if (!sizeOk) {
        return !record;
    }
    const auto index = static_cast<std::int32_t>(readLe32(bytes.data()));
    const auto method = static_cast<std::int32_t>(readLe32(bytes.data() + 4));
    const bool known = (method >= -1 && method <= 3) || method == 8 || method == 9;
    if (record.has_value() != (known && index >= -1 && index <= 16)) {
        return false;
    }
    if (!record) {
        return true;
    }
    // Applied and encoded again, the record gives back the bytes it kept.
    ConversionSettings settings;
    ToneStore store;
    if (!applySettingsRecord(*record, settings, store)) {
        return false;
    }
    const std::vector<std::uint8_t> again = encodeCameraRecord(settings);
    return again.size() == kHeadBytes + record->toneSize &&
           std::memcmp(again.data(), bytes.data(), again.size()) == 0;
}

inline bool exerciseCameraPayloads(std::span<const std::uint8_t> bytes) {
    if (decodeIdentity(bytes).has_value() != (bytes.size() >= kIdentityMinBytes)) {
        return false;
    }
    const auto table = decodeMatrixList(bytes);
    if (table.has_value() != (bytes.size() % kMatrixRecordBytes == 0)) {
        return false;
    }
    if (bytes.size() != kCapabilityBytes && decodeCapabilities(bytes) != 0) {
        return false;
    }
    const FixedMatrix matrix = matrixFromCoefficients(bytes);
    return matrix[3] == 0 && matrix[7] == 0 && matrix[11] == 0;
}

inline bool exerciseRegistryValues(std::span<const std::uint8_t> bytes) {
    // Matrices values: a name from the first read's bytes, data from the next.
    CorrectionMatrixTable table;
    ModelMatricesLoad load(table);
    for (int i = 0; i < 4 && !bytes.empty(); ++i) {
        const RegistryRead name = nextRead(bytes);
        const RegistryRead data = nextRead(bytes);
        const std::string_view text(reinterpret_cast<const char*>(name.data.data()),
                                    name.data.size());
        const bool filledBefore = matrixSlotOfName(text) && table.slots[*matrixSlotOfName(text)];
        if (load.take(text, data.data) != (matrixSlotOfName(text) && !filledBefore)) {
            return false;
        }
    }
    ModelDefaultReads defaults;
    defaults.cm = nextRead(bytes);
    defaults.dm = nextRead(bytes);
    for (RegistryRead& read : defaults.colour) {
        read = nextRead(bytes);
    }
    ConversionSettings settings;
    applyModelDefaults(defaults, settings);
    const auto cm = decodeDword(defaults.cm);
    if (settings.correctionMatrix != (cm ? static_cast<std::int32_t>(*cm) : -1)) {
        return false;
    }
    std::array<RegistryRead, 11> values;
    for (RegistryRead& read : values) {
        read = nextRead(bytes);
    }
    const RegistryRead lut8 = nextRead(bytes);
    const CameraSettingsLoad camera = decodeCameraSettings(values, lut8);
    if (!camera.record) {
        return camera.status != kStatusOk;
    }
    const SettingsHead& head = camera.record->head;
    const std::size_t tone = camera.record->toneSize;
    return head.correctionMatrix >= 0 && head.correctionMatrix <= 16 && head.demosaicMethod != 3 &&
           (tone == 0 || tone == 256 || tone == 268) && tone <= lut8.data.size();
}

// The loading order over what the decoders make of the payload: whatever the camera and the
// registry said, the method and the index are settled and the camera is kept exactly when it
// takes matrices or stores settings.
inline bool exerciseLinkOrder(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2)
        return true;
    CameraLinkReadout readout;
    CameraState state;
    state.cameraIdFromApplication = bytes[0] & 1;
    state.cameraUsesRegistry = bytes[0] & 2;
    readout.usesRegistry = bytes[0] & 4;
    readout.takesMatrix = bytes[0] & 8;
    readout.identity = decodeIdentity(bytes.subspan(1));
    readout.cameraMatrices = decodeMatrixList(bytes.subspan(1));
    readout.record = decodeCameraRecord(bytes.subspan(1));
    readout.recordStatus = readout.record ? kRecordLoaded : (bytes[0] & 16) ? 1 : -1;
    std::span<const std::uint8_t> rest = bytes.subspan(1);
    ModelDefaultReads defaults;
    defaults.cm = nextRead(rest);
    defaults.dm = nextRead(rest);
    for (RegistryRead& read : defaults.colour)
        read = nextRead(rest);
    readout.defaults = defaults;
    std::array<RegistryRead, 11> values;
    for (RegistryRead& read : values)
        read = nextRead(rest);
    readout.cameraSettings = decodeCameraSettings(values, nextRead(rest));
    ConversionSettings settings;
    ToneStore tone;
    CorrectionMatrixTable matrices;
    const LinkOutcome outcome = ApplyCameraLink(readout, state, {settings, tone, matrices});
    return settings.demosaicMethod != -1 && settings.correctionMatrix != -1 &&
           outcome.keep == (state.cameraTakesMatrix || state.cameraStoresSettings) &&
           (!outcome.matrixToSend || state.cameraTakesMatrix);
}

inline bool exerciseSettingsDecoders(std::span<const std::uint8_t> bytes) {
    return exerciseCameraRecord(bytes) && exerciseCameraPayloads(bytes) &&
           exerciseRegistryValues(bytes) && exerciseLinkOrder(bytes);
}

}  // namespace vobx::settings::testing
