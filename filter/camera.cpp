// The filter's side of the camera link: the camera found upstream at connection, saved at
// disconnection, an identity given by the application, a camera attached by it, the camera
// kept up to date after setters, and the registry save at destruction. Each operation takes what
// it needs under settingsLock_, talks to the driver and the registry without it, and applies the
// result under it again; the streaming thread never waits on a camera.

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "filter/bayer_to_rgb_filter.h"
#include "platform/com.h"
#include "settings/camera_link.h"
#include "settings/registry_store.h"

namespace vobx::filter {

using platform::ComRef;

settings::CameraState BayerToRgbFilter::cameraState() const {
    settings::CameraState camera;
    camera.cameraModel = cameraModel_;
    camera.cameraSerial = cameraSerial_;
    camera.cameraIdFromApplication = cameraIdFromApplication_;
    camera.cameraUsesRegistry = cameraUsesRegistry_;
    camera.cameraTakesMatrix = cameraTakesMatrix_;
    camera.cameraStoresSettings = cameraStoresSettings_;
    camera.cameraCapabilities = cameraCapabilities_;
    camera.matrixIndexChosen = matrixIndexChosen_;
    return camera;
}

void BayerToRgbFilter::setCameraState(const settings::CameraState& camera) {
    cameraModel_ = camera.cameraModel;
    cameraSerial_ = camera.cameraSerial;
    cameraIdFromApplication_ = camera.cameraIdFromApplication;
    cameraUsesRegistry_ = camera.cameraUsesRegistry;
    cameraTakesMatrix_ = camera.cameraTakesMatrix;
    cameraStoresSettings_ = camera.cameraStoresSettings;
    cameraCapabilities_ = camera.cameraCapabilities;
    matrixIndexChosen_ = camera.matrixIndexChosen;
}

void BayerToRgbFilter::resetSettings() {
    toneStore_.release(settings_);
    settings_.correctionMatrix = -1;
    settings_.demosaicMethod = -1;
    settings_.satU = settings_.satV = 1.0;
    settings_.hue = settings_.wbU = settings_.wbV = 0.0;
    settings_.gain = 1.0;
    const ConversionSettings initial;
    std::copy(std::begin(initial.customMatrix), std::end(initial.customMatrix),
              settings_.customMatrix);
    settings_.flipX = settings_.flipY = 0;
    settings_.matrixDirty = 1;
}

void BayerToRgbFilter::linkCamera(IKsPropertySet* owned) {
    ComRef<IKsPropertySet> camera(owned);
    settings::CameraState state;
    {
        std::lock_guard lock(settingsLock_);
        state = cameraState();
    }
    const settings::CameraLinkReadout readout = settings::ReadCameraLink(camera.get(), state);
    settings::LinkOutcome outcome;
    ComRef<IKsPropertySet> previous;
    {
        std::lock_guard lock(settingsLock_);
        state = cameraState();
        outcome = settings::ApplyCameraLink(readout, state,
                                            {settings_, toneStore_, correctionMatrixTable_});
        setCameraState(state);
        toneChanged();
        if (outcome.keep) {
            previous.reset(cameraLink_);
            camera->AddRef();
            cameraLink_ = camera.get();
        }
    }
    if (outcome.matrixToSend)
        settings::SendMatrixToCamera(camera.get(), *outcome.matrixToSend);
}

void BayerToRgbFilter::linkCameraOnConnect(IPin* peer) {
    ComRef<IBaseFilter> source(settings::FindSourceFilter(peer));
    if (!source)
        return;
    ComRef<IKsPropertySet> camera;
    if (FAILED(source->QueryInterface(IID_IKsPropertySet, camera.outVoid())) || !camera)
        return;
    source.reset();
    linkCamera(camera.release());
}

void BayerToRgbFilter::saveCameraOnDisconnect() {
    ComRef<IKsPropertySet> link;
    std::vector<std::uint8_t> record;
    std::vector<settings::RegistryWrite> writes;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    {
        std::lock_guard lock(settingsLock_);
        link.reset(std::exchange(cameraLink_, nullptr));
        // Without memory for them the saves do not happen; the disconnection goes on.
        try {
            if (link && cameraStoresSettings_)
                record = settings::encodeCameraRecord(settings_);
            if (cameraUsesRegistry_ && settings::identityKnown(cameraModel_, cameraSerial_))
                writes = settings::encodeCameraSettings(settings_);
        } catch (const std::bad_alloc&) {
        }
        model = cameraModel_;
        serial = cameraSerial_;
        cameraUsesRegistry_ = false;
    }
    if (!record.empty())
        settings::SaveCameraSettingsRecord(link.get(), record);
    link.reset();
    if (!writes.empty())
        settings::writeCameraSettings(model, serial, writes);
}

HRESULT BayerToRgbFilter::setCameraId(std::uint32_t model, std::uint32_t serial) {
    const bool usesRegistry =
        settings::identityKnown(model, serial) && settings::QueryUseRegistry(model, serial);
    const CorrectionMatrixTable matrices = settings::readModelMatrices(model);
    const auto defaults = settings::readModelDefaults(model);
    std::optional<settings::CameraSettingsLoad> stored;
    if (usesRegistry)
        stored = settings::readCameraSettings(model, serial);
    std::lock_guard lock(settingsLock_);
    cameraModel_ = model;
    cameraSerial_ = serial;
    cameraIdFromApplication_ = true;
    cameraUsesRegistry_ = usesRegistry;
    correctionMatrixTable_ = matrices;
    settings_.matrixDirty = 1;
    if (defaults)
        settings::applyModelDefaults(*defaults, settings_);
    if (stored)
        settings::applyCameraSettings(*stored, settings_, toneStore_);
    toneChanged();
    return S_OK;
}

HRESULT BayerToRgbFilter::attachCamera(IUnknown* object) {
    if (!object)
        return E_FAIL;
    ComRef<IKsPropertySet> previous;
    bool detachRecord = false;
    {
        std::lock_guard lock(settingsLock_);
        previous.reset(std::exchange(cameraLink_, nullptr));
        if (previous) {
            resetSettings();
            detachRecord = cameraStoresSettings_;
        }
    }
    if (detachRecord)
        settings::SaveCameraSettingsRecord(previous.get(), {});
    previous.reset();
    ComRef<IKsPropertySet> camera;
    const HRESULT hr = object->QueryInterface(IID_IKsPropertySet, camera.outVoid());
    if (FAILED(hr))
        return hr;
    linkCamera(camera.release());
    return hr;
}

void BayerToRgbFilter::updateCamera(bool sendMatrix, bool saveRecord) {
    ComRef<IKsPropertySet> link;
    std::optional<settings::ColourPayload> matrix;
    std::vector<std::uint8_t> record;
    {
        std::lock_guard lock(settingsLock_);
        if (!cameraLink_)
            return;
        cameraLink_->AddRef();
        link.reset(cameraLink_);
        if (sendMatrix && cameraTakesMatrix_)
            matrix = settings::colourPayloadFor(settings_, correctionMatrixTable_);
        if (saveRecord && cameraStoresSettings_)
            record = settings::encodeCameraRecord(settings_);
    }
    if (matrix)
        settings::SendMatrixToCamera(link.get(), *matrix);
    if (!record.empty())
        settings::SaveCameraSettingsRecord(link.get(), record);
}

void BayerToRgbFilter::saveCameraAtDestruction() {
    // The last reference is gone: no other thread reaches the settings any more.
    if (!cameraIdFromApplication_ || !cameraUsesRegistry_ ||
        !settings::identityKnown(cameraModel_, cameraSerial_))
        return;
    try {
        settings::SaveCameraSettings(cameraModel_, cameraSerial_, settings_);
    } catch (const std::bad_alloc&) {
        // Not saved: destruction goes on.
    }
}

}  // namespace vobx::filter
