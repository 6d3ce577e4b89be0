#pragma once
// The loading order of the camera link on what was read from the camera and the registry:
// camera matrices or the model's, the camera's settings record or the model defaults and the
// camera's registry settings, then the settled defaults and the composed matrix. Portable: the
// reads themselves are the camera link's (camera_link.h) and the registry store's.

#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <cstdint>
#include <optional>

#include "settings/camera_payloads.h"
#include "settings/registry_values.h"
#include "settings/settings_record.h"

namespace vobx::settings {

// The settings the camera link loads into: the owner's records, behind the owner's protection.
struct SettingsTarget {
    ConversionSettings& settings;
    ToneStore& tone;
    CorrectionMatrixTable& matrices;
};

// Statuses of the settings record load.
inline constexpr std::int32_t kRecordLoaded = 0;
inline constexpr std::int32_t kRecordNothingLoaded = 1;

// Everything LinkCamera learns from the driver and the registry.
struct CameraLinkReadout {
    std::optional<CameraIdentity> identity;  // asked only when not from the application
    bool usesRegistry = false;
    bool takesMatrix = false;
    std::uint32_t capabilities = 0;
    std::optional<CorrectionMatrixTable> cameraMatrices;
    CorrectionMatrixTable modelMatrices;  // read when the camera's list failed
    // Negative: the camera does not store settings; kRecordLoaded with `record`; else
    // kRecordNothingLoaded.
    std::int32_t recordStatus = -1;
    std::optional<SettingsRecord> record;
    std::optional<ModelDefaultReads> defaults;
    std::optional<CameraSettingsLoad> cameraSettings;
};

struct LinkOutcome {
    bool keep = false;                          // hold the camera as the link
    std::optional<ColourPayload> matrixToSend;  // send to the camera after the state is set
};

// Steps 1 to 9 of LinkCamera on the state: identity, flags and capability word, the matrix
// table, the record or the registry defaults and settings, SettleDefaults, the matrix rebuilt.
// Lets std::bad_alloc through (composition).
LinkOutcome ApplyCameraLink(const CameraLinkReadout& readout, CameraState& state,
                            SettingsTarget target);

// Applies a registry read of a camera's key: the record when there is one (tone record
// replaced, matrixDirty set). The read's status, or kStatusNoMemory when the tone record cannot
// be allocated.
std::int32_t applyCameraSettings(const CameraSettingsLoad& load, ConversionSettings& settings,
                                 ToneStore& store);

}  // namespace vobx::settings
