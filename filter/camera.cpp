// The filter's side of the camera link: the camera found upstream at connection, saved at
// disconnection, an identity given by the application, a camera attached by it, the camera
// kept up to date after setters, and the registry save at destruction. Each operation takes what
// it needs under the settings lock, talks to the driver and the registry without it, and applies
// the result under it again; the streaming thread never waits on a camera.

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "filter/bayer_to_rgb_filter.h"
#include "platform/com.h"
#include "platform/trace.h"
#include "settings/camera_link.h"
#include "settings/registry_store.h"

namespace vobx::filter {

using platform::ComRef;

// The initial values are written over the existing settings one by one. The matrix is only marked
// as out of date; the rebuild is left to a later step.
void BayerToRgbFilter::resetSettings() {
    state_.tones.release(state_.settings);
    state_.settings.correctionMatrix = -1;
    state_.settings.demosaicMethod = -1;
    state_.settings.satU = state_.settings.satV = 1.0;
    state_.settings.hue = state_.settings.wbU = state_.settings.wbV = 0.0;
    state_.settings.gain = 1.0;
    // A default-constructed object supplies the custom matrix, so its initial values are not
    // repeated here.
    const ConversionSettings initial;
    std::copy(std::begin(initial.customMatrix), std::end(initial.customMatrix),
              state_.settings.customMatrix);
    state_.settings.flipX = state_.settings.flipY = 0;
    state_.settings.matrixDirty = 1;
}

// The driver is read between two short holds of the settings lock. The ComRef takes over the
// caller's reference at once, so it is released on every way out, exceptions included.
void BayerToRgbFilter::linkCamera(IKsPropertySet* owned) {
    ComRef<IKsPropertySet> camera(owned);
    settings::CameraState state;
    {
        std::lock_guard lock(state_.lock);
        state = state_.camera;
    }
    // The readout is made from a copy of the camera state, since the lock must not be held during
    // driver calls.
    const settings::CameraLinkReadout readout = settings::ReadCameraLink(camera.get(), state);
    settings::LinkOutcome outcome;
    // Declared outside the locked block so that the old link's Release, a call into another COM
    // object, runs after the lock is given back.
    ComRef<IKsPropertySet> previous;
    {
        std::lock_guard lock(state_.lock);
        // Applied to a copy, so a failure part of the way leaves the camera state as it was.
        state = state_.camera;
        outcome = settings::ApplyCameraLink(readout, state,
                                            {state_.settings, state_.tones, state_.table});
        state_.camera = state;
        // ApplyCameraLink is handed the tone storage and may have changed it, so the 16-bit table
        // has to follow.
        toneChanged();
        if (outcome.keep) {
            previous.reset(cameraLink_);
            // The filter needs a reference of its own: the count goes up by one here, and the
            // ComRef's own reference is dropped at return. Without outcome.keep only that drop
            // happens and cameraLink_ stays as it was.
            camera->AddRef();
            cameraLink_ = camera.get();
        }
    }
    // Sent through the local reference, so it also works when the camera was not kept.
    if (outcome.matrixToSend)
        settings::SendMatrixToCamera(camera.get(), *outcome.matrixToSend);
}

// A missing camera is not an error: both early returns only leave a trace, and the connection goes
// on without a link.
void BayerToRgbFilter::linkCameraOnConnect(IPin* peer) {
    ComRef<IBaseFilter> source(settings::FindSourceFilter(peer));
    if (!source) {
        platform::trace(L"camera link: no source filter upstream; no camera");
        return;
    }
    ComRef<IKsPropertySet> camera;
    if (FAILED(source->QueryInterface(IID_IKsPropertySet, camera.outVoid())) || !camera) {
        platform::trace(L"camera link: the source filter has no IKsPropertySet; no camera");
        return;
    }
    // The source filter is no longer needed; the property set holds its own reference, which
    // release() passes on to linkCamera.
    source.reset();
    linkCamera(camera.release());
}

// Everything to be saved is encoded under the lock, then written without it. The camera record
// needs a link, while the registry save needs only the switch and a known identity, so either can
// happen alone.
void BayerToRgbFilter::saveCameraOnDisconnect() {
    ComRef<IKsPropertySet> link;
    std::vector<std::uint8_t> record;
    std::vector<settings::RegistryWrite> writes;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    {
        std::lock_guard lock(state_.lock);
        // The reference moves into the local and the member becomes null in one step under the
        // lock, so a later updateCamera finds no camera and the destructor does not release it
        // again.
        link.reset(std::exchange(cameraLink_, nullptr));
        // Without memory for them the saves do not happen; the disconnection goes on.
        try {
            // The record is encoded first: if memory runs out while the registry values are
            // encoded, the finished record is still sent.
            if (link && state_.camera.cameraStoresSettings)
                record = settings::encodeCameraRecord(state_.settings);
            if (state_.camera.cameraUsesRegistry &&
                settings::identityKnown(state_.camera.cameraModel, state_.camera.cameraSerial))
                writes = settings::encodeCameraSettings(state_.settings);
        } catch (const std::bad_alloc&) {
        }
        model = state_.camera.cameraModel;
        serial = state_.camera.cameraSerial;
        // Switched off even when the encoding failed; model and serial were copied above, because
        // breakConnect clears them afterwards.
        state_.camera.cameraUsesRegistry = false;
    }
    if (!record.empty())
        settings::SaveCameraSettingsRecord(link.get(), record);
    link.reset();
    if (!writes.empty())
        settings::writeCameraSettings(model, serial, writes);
}

HRESULT BayerToRgbFilter::setCameraId(std::uint32_t model, std::uint32_t serial) {
    // The registry switch is queried only for a known identity. All registry reads finish before
    // the lock is taken, so one that throws leaves the filter's state untouched.
    const bool usesRegistry =
        settings::identityKnown(model, serial) && settings::QueryUseRegistry(model, serial);
    const CorrectionMatrixTable matrices = settings::readModelMatrices(model);
    const auto defaults = settings::readModelDefaults(model);
    std::optional<settings::CameraSettingsLoad> stored;
    if (usesRegistry)
        stored = settings::readCameraSettings(model, serial);
    std::lock_guard lock(state_.lock);
    state_.camera.cameraModel = model;
    state_.camera.cameraSerial = serial;
    state_.camera.cameraIdFromApplication = true;
    state_.camera.cameraUsesRegistry = usesRegistry;
    state_.table = matrices;
    state_.settings.matrixDirty = 1;
    // Order matters: the model's defaults go in first, so that the values stored for this
    // particular camera can replace them.
    if (defaults)
        settings::applyModelDefaults(*defaults, state_.settings);
    if (stored)
        settings::applyCameraSettings(*stored, state_.settings, state_.tones);
    toneChanged();
    return S_OK;
}

HRESULT BayerToRgbFilter::attachCamera(IUnknown* object) {
    if (!object)
        return E_FAIL;
    ComRef<IKsPropertySet> previous;
    bool detachRecord = false;
    {
        // The settings are reset only if a camera was held. A first attachment keeps what the
        // application has set so far.
        std::lock_guard lock(state_.lock);
        previous.reset(std::exchange(cameraLink_, nullptr));
        if (previous) {
            resetSettings();
            detachRecord = state_.camera.cameraStoresSettings;
        }
    }
    if (detachRecord)
        settings::SaveCameraSettingsRecord(previous.get(), {});
    previous.reset();
    ComRef<IKsPropertySet> camera;
    const HRESULT hr = object->QueryInterface(IID_IKsPropertySet, camera.outVoid());
    // By now the previous camera is already detached, so a failure here leaves the filter without
    // one.
    if (FAILED(hr))
        return hr;
    linkCamera(camera.release());
    return hr;
}

// Matrix and record are taken under a single hold of the lock, so both describe the same settings
// even if another setter runs before they are sent.
void BayerToRgbFilter::updateCamera(bool sendMatrix, bool saveRecord) {
    ComRef<IKsPropertySet> link;
    std::optional<settings::ColourPayload> matrix;
    std::vector<std::uint8_t> record;
    {
        std::lock_guard lock(state_.lock);
        if (!cameraLink_)
            return;
        // An extra reference keeps the camera alive during the calls below, even if a
        // disconnection on another thread drops cameraLink_ meanwhile.
        cameraLink_->AddRef();
        link.reset(cameraLink_);
        if (sendMatrix && state_.camera.cameraTakesMatrix)
            matrix = settings::colourPayloadFor(state_.settings, state_.table);
        if (saveRecord && state_.camera.cameraStoresSettings)
            record = settings::encodeCameraRecord(state_.settings);
    }
    if (matrix)
        settings::SendMatrixToCamera(link.get(), *matrix);
    if (!record.empty())
        settings::SaveCameraSettingsRecord(link.get(), record);
}

// Only an identity from the application is saved here; one found through a connection is dealt
// with at disconnection.
void BayerToRgbFilter::saveCameraAtDestruction() {
    // The last reference is gone: no other thread reaches the settings any more.
    if (!state_.camera.cameraIdFromApplication || !state_.camera.cameraUsesRegistry ||
        !settings::identityKnown(state_.camera.cameraModel, state_.camera.cameraSerial))
        return;
    // A bad_alloc must not leave this function: it is called from the destructor, where an
    // escaping exception ends the process.
    try {
        settings::SaveCameraSettings(state_.camera.cameraModel, state_.camera.cameraSerial,
                                     state_.settings);
    } catch (const std::bad_alloc&) {
        // Not saved: destruction goes on.
    }
}

}  // namespace vobx::filter
