#pragma once
// The link to the camera upstream: finding the source filter, identifying the camera through
// its property sets and loading its settings in the fixed order of precedence (camera, model
// defaults in the registry, the camera's registry settings, then settled defaults), saving the
// settings record to it and sending it the colour matrix.
//
// LinkCamera is split so that a caller with a lock over the settings holds it only while state
// changes: ReadCameraLink talks to the driver and the registry and touches no state;
// ApplyCameraLink changes the state and talks to nothing; the matrix it asks for is sent after.

#include <windows.h>

#include <dshow.h>
#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <cstdint>
#include <optional>
#include <span>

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

// The source filter at the start of the chain that ends in `peer` (the upstream output pin of
// an input connection), AddRef'd; nullptr when a filter on the way has no owner or an input pin
// that is not connected.
IBaseFilter* FindSourceFilter(IPin* peer);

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

// Steps 1 to 6 of LinkCamera as reads: the identity (unless the state says the application
// gave it), matrix support, capability word, matrix list, settings record, and the registry
// data the loading order may need. An allocation failure of a camera read counts as a failed
// read; the registry reads let std::bad_alloc through.
CameraLinkReadout ReadCameraLink(IKsPropertySet* camera, const CameraState& state);

struct LinkOutcome {
    bool keep = false;                          // hold the camera as the link
    std::optional<ColourPayload> matrixToSend;  // send to the camera after the state is set
};

// Steps 1 to 9 of LinkCamera on the state: identity, flags and capability word, the matrix
// table, the record or the registry defaults and settings, SettleDefaults, the matrix rebuilt.
// Lets std::bad_alloc through (composition).
LinkOutcome ApplyCameraLink(const CameraLinkReadout& readout, CameraState& state,
                            SettingsTarget target);

// The settings record to the camera (property 6); E_FAIL without a camera, else the Set's
// status. An empty record detaches the filter's settings from the camera.
HRESULT SaveCameraSettingsRecord(IKsPropertySet* camera, std::span<const std::uint8_t> record);

// The colour matrix payload to the camera (property 70); its status is not examined.
void SendMatrixToCamera(IKsPropertySet* camera, const ColourPayload& payload);

}  // namespace vobx::settings
