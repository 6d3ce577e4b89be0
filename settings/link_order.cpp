// The nine steps of LinkCamera on the state, after the reads.

#include "settings/link_order.h"

namespace vobx::settings {

// Works only on the readout and the records passed in, with no driver or registry call, so it can
// run under the lock that guards them. The matrix for the camera is only computed here; sending it
// is left to the caller.
LinkOutcome ApplyCameraLink(const CameraLinkReadout& readout, CameraState& state,
                            SettingsTarget target) {
    LinkOutcome outcome;
    bool sendMatrix = false;
    const bool identified = state.cameraIdFromApplication || readout.identity.has_value();
    if (!identified) {
        state.cameraModel = 0;
        state.cameraSerial = 0;
        state.cameraTakesMatrix = false;
        state.cameraStoresSettings = false;
    } else {
        // When the application gave the identity there is none in the readout, and the model,
        // serial and registry switch already in the state stay.
        if (readout.identity) {
            state.cameraModel = readout.identity->model;
            state.cameraSerial = readout.identity->serial;
            state.cameraUsesRegistry = readout.usesRegistry;
        }
        state.cameraTakesMatrix = readout.takesMatrix;
        state.cameraCapabilities = readout.capabilities;
        target.matrices = readout.cameraMatrices.value_or(readout.modelMatrices);
        target.settings.matrixDirty = 1;
        std::int32_t s = readout.recordStatus;
        // A record that cannot be applied (no memory for its tone bytes) counts as none.
        if (s == kRecordLoaded &&
            (!readout.record ||
             !applySettingsRecord(*readout.record, target.settings, target.tone)))
            s = kRecordNothingLoaded;
        // An unread record still means a camera that stores settings: status 1 gives true here and
        // takes the fallback below, while kNotImplemented is negative and gives false.
        state.cameraStoresSettings = s >= 0;
        if (s != kRecordLoaded) {
            if (readout.defaults)
                applyModelDefaults(*readout.defaults, target.settings);
            // Applied after the model defaults, so that the record kept for this one camera has
            // the last word.
            if (readout.cameraSettings && state.cameraUsesRegistry &&
                serialKnown(state.cameraSerial) && !state.cameraIdFromApplication)
                applyCameraSettings(*readout.cameraSettings, target.settings, target.tone);
            sendMatrix = state.cameraTakesMatrix;
        }
    }
    // Settled after the loads, so that it works on what they left, and before the rebuild; the
    // payload for the camera is taken from the rebuilt settings.
    SettleDefaults(target.settings, state);
    RebuildColorMatrix(target.settings, target.matrices);
    if (sendMatrix)
        outcome.matrixToSend = colourPayloadFor(target.settings, target.matrices);
    outcome.keep = state.cameraTakesMatrix || state.cameraStoresSettings;
    return outcome;
}

std::int32_t applyCameraSettings(const CameraSettingsLoad& load, ConversionSettings& settings,
                                 ToneStore& store) {
    if (!load.record)
        return load.status;
    return applySettingsRecord(*load.record, settings, store) ? load.status : kStatusNoMemory;
}

}  // namespace vobx::settings
