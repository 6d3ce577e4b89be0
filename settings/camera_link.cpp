// The camera link. Driver answers are moved into byte buffers and decoded by the portable half;
// a failure of the driver only ends the step it belongs to.

#include "settings/camera_link.h"

#include <vobx/bayer_to_rgb.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/com.h"
#include "platform/trace.h"
#include "settings/camera_properties.h"
#include "settings/registry_store.h"

namespace vobx::settings {
namespace {

using platform::ComRef;

// The first input pin of a filter, AddRef'd, or nullptr.
IPin* firstInputPin(IBaseFilter* filter) {
    ComRef<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.out())) || !pins)
        return nullptr;
    pins->Reset();
    for (;;) {
        ComRef<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.out(), &fetched) != S_OK || fetched != 1)
            return nullptr;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
            return pin.release();
    }
}

// The filter's class identifier is the instance data of the settings record property.
void* recordInstance() {
    return const_cast<CLSID*>(&CLSID_BayerToRgb);
}

// A Get whose size is asked first: the payload, or nullopt when the size query does not answer
// with the more-data status, the size is refused, the Get fails or its size is refused.
template <class SizeAccepted>
std::optional<std::vector<std::uint8_t>> getSized(IKsPropertySet* camera, const GUID& set,
                                                  DWORD property, void* instance,
                                                  DWORD instanceBytes, SizeAccepted accepted) {
    DWORD size = 0;
    if (!isMoreData(camera->Get(set, property, instance, instanceBytes, nullptr, 0, &size)) ||
        !accepted(size))
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (size == 0)
        return bytes;  // an empty payload: nothing more to get
    DWORD returned = 0;
    if (FAILED(
            camera->Get(set, property, instance, instanceBytes, bytes.data(), size, &returned)) ||
        returned > size || !accepted(returned))
        return std::nullopt;
    bytes.resize(returned);
    return bytes;
}

std::optional<CameraIdentity> readIdentity(IKsPropertySet* camera) {
    std::uint8_t bytes[kIdentityBufferBytes] = {};
    DWORD returned = 0;
    if (FAILED(camera->Get(kCameraControlSet, kIdentityProperty, nullptr, 0, bytes, sizeof(bytes),
                           &returned)))
        return std::nullopt;
    return decodeIdentity(std::span(bytes, std::min<std::size_t>(returned, sizeof(bytes))));
}

bool readTakesMatrix(IKsPropertySet* camera) {
    DWORD support = 0;
    return SUCCEEDED(camera->QuerySupported(kCameraControlSet, kColourMatrixProperty, &support)) &&
           (support & KSPROPERTY_SUPPORT_SET);
}

std::uint32_t readCapabilities(IKsPropertySet* camera) {
    ItemInstance instance = itemInstance(kCapabilityItem);
    std::uint8_t bytes[kCapabilityBytes] = {};
    DWORD returned = 0;
    if (FAILED(camera->Get(kCameraStorageSet, kListProperty, instance.data(), instance.size(),
                           bytes, sizeof(bytes), &returned)) ||
        returned != sizeof(bytes))
        return 0;
    return decodeCapabilities(bytes);
}

std::optional<CorrectionMatrixTable> readCameraMatrices(IKsPropertySet* camera) {
    ItemInstance instance = itemInstance(kMatrixListItem);
    const auto bytes = getSized(camera, kCameraStorageSet, kListProperty, instance.data(),
                                instance.size(), matrixListSizeAccepted);
    if (!bytes)
        return std::nullopt;
    return decodeMatrixList(*bytes);
}

// The record status and the record: negative when the camera does not store settings (the
// property is not supported, or supported for neither Get nor Set).
std::int32_t readSettingsRecord(IKsPropertySet* camera, std::optional<SettingsRecord>& record) {
    DWORD support = 0;
    const HRESULT query =
        camera->QuerySupported(kCameraStorageSet, kSettingsRecordProperty, &support);
    if (FAILED(query))
        return query;
    if (!(support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)))
        return E_NOTIMPL;
    const auto bytes = getSized(camera, kCameraStorageSet, kSettingsRecordProperty,
                                recordInstance(), sizeof(CLSID), cameraRecordSizeAccepted);
    if (bytes)
        record = decodeCameraRecord(*bytes);
    return record ? kRecordLoaded : kRecordNothingLoaded;
}

}  // namespace

IBaseFilter* FindSourceFilter(IPin* peer) {
    peer->AddRef();
    ComRef<IPin> pin(peer);
    for (;;) {
        PIN_INFO info = {};
        if (FAILED(pin.get()->QueryPinInfo(&info)) || !info.pFilter)
            return nullptr;
        ComRef<IBaseFilter> filter(info.pFilter);
        ComRef<IPin> input(firstInputPin(filter.get()));
        if (!input)
            return filter.release();
        if (FAILED(input->ConnectedTo(pin.out())) || !pin)
            return nullptr;
    }
}

CameraLinkReadout ReadCameraLink(IKsPropertySet* camera, const CameraState& state) {
    CameraLinkReadout readout;
    std::uint32_t model = state.cameraModel;
    std::uint32_t serial = state.cameraSerial;
    bool usesRegistry = state.cameraUsesRegistry;
    if (!state.cameraIdFromApplication) {
        readout.identity = readIdentity(camera);
        if (!readout.identity) {
            platform::trace(L"camera link: the source gives no camera identity; nothing is read");
            return readout;  // no camera: nothing more is read
        }
        model = readout.identity->model;
        serial = readout.identity->serial;
        usesRegistry = identityKnown(model, serial) && QueryUseRegistry(model, serial);
        readout.usesRegistry = usesRegistry;
    }
    readout.takesMatrix = readTakesMatrix(camera);
    readout.capabilities = readCapabilities(camera);
    try {
        readout.cameraMatrices = readCameraMatrices(camera);
    } catch (const std::bad_alloc&) {
    }
    if (!readout.cameraMatrices) {
        platform::trace(L"camera link: no matrix list from the camera; the registry's are used");
        readout.modelMatrices = readModelMatrices(model);
    }
    try {
        readout.recordStatus = readSettingsRecord(camera, readout.record);
    } catch (const std::bad_alloc&) {
        readout.recordStatus = kRecordNothingLoaded;
    }
    if (readout.recordStatus == kRecordNothingLoaded)
        platform::trace(L"camera link: the camera's settings record could not be read");
    // The defaults and the camera's registry settings, for when nothing comes from the camera.
    readout.defaults = readModelDefaults(model);
    if (usesRegistry && serialKnown(serial) && !state.cameraIdFromApplication)
        readout.cameraSettings = readCameraSettings(model, serial);
    return readout;
}

HRESULT SaveCameraSettingsRecord(IKsPropertySet* camera, std::span<const std::uint8_t> record) {
    if (!camera)
        return E_FAIL;
    const HRESULT hr =
        camera->Set(kCameraStorageSet, kSettingsRecordProperty, recordInstance(), sizeof(CLSID),
                    record.empty() ? nullptr : const_cast<std::uint8_t*>(record.data()),
                    static_cast<DWORD>(record.size()));
    if (FAILED(hr))
        platform::trace(L"camera link: saving the settings record (%lu bytes) failed: 0x%08lX",
                        static_cast<unsigned long>(record.size()), static_cast<unsigned long>(hr));
    return hr;
}

void SendMatrixToCamera(IKsPropertySet* camera, const ColourPayload& payload) {
    ColourPayload bytes = payload;
    const HRESULT hr = camera->Set(kCameraControlSet, kColourMatrixProperty, nullptr, 0,
                                   bytes.data(), bytes.size());
    if (FAILED(hr))
        platform::trace(L"camera link: sending the colour matrix failed: 0x%08lX",
                        static_cast<unsigned long>(hr));
}

}  // namespace vobx::settings
