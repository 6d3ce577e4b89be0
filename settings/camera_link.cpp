// The camera link. Driver calls are made through KsProperty; what the driver answers is judged
// and decoded by the portable half (camera_reads.h). A failure of the driver only ends the step
// it belongs to.

#include "settings/camera_link.h"

#include <vobx/bayer_to_rgb.h>

#include <new>

#include "platform/com.h"
#include "platform/trace.h"
#include "settings/camera_properties.h"
#include "settings/camera_reads.h"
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

static_assert(kSupportGet == KSPROPERTY_SUPPORT_GET && kSupportSet == KSPROPERTY_SUPPORT_SET);
static_assert(kNotImplemented == E_NOTIMPL && kStatusMoreData == ERROR_MORE_DATA);

// One property of the camera, its set, number and instance data bound; the reads judge what it
// answers (camera_reads.h).
class KsProperty final : public CameraProperty {
  public:
    KsProperty(IKsPropertySet* camera, const GUID& set, DWORD property, void* instance = nullptr,
               DWORD instanceBytes = 0)
        : camera_(camera),
          set_(set),
          property_(property),
          instance_(instance),
          instanceBytes_(instanceBytes) {}

    PropertyAnswer get(std::uint8_t* buffer, std::uint32_t size) override {
        DWORD returned = 0;
        const HRESULT hr =
            camera_->Get(set_, property_, instance_, instanceBytes_, buffer, size, &returned);
        return {hr, returned};
    }
    std::int32_t querySupported(std::uint32_t& support) override {
        DWORD bits = 0;
        const HRESULT hr = camera_->QuerySupported(set_, property_, &bits);
        support = bits;
        return hr;
    }

  private:
    IKsPropertySet* camera_;
    const GUID& set_;
    DWORD property_;
    void* instance_;
    DWORD instanceBytes_;
};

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
        KsProperty identity(camera, kCameraControlSet, kIdentityProperty);
        readout.identity = readIdentity(identity);
        if (!readout.identity) {
            platform::trace(L"camera link: the source gives no camera identity; nothing is read");
            return readout;  // no camera: nothing more is read
        }
        model = readout.identity->model;
        serial = readout.identity->serial;
        usesRegistry = identityKnown(model, serial) && QueryUseRegistry(model, serial);
        readout.usesRegistry = usesRegistry;
    }
    KsProperty colourMatrix(camera, kCameraControlSet, kColourMatrixProperty);
    readout.takesMatrix = readTakesMatrix(colourMatrix);
    ItemInstance capabilityItem = itemInstance(kCapabilityItem);
    KsProperty capabilities(camera, kCameraStorageSet, kListProperty, capabilityItem.data(),
                            capabilityItem.size());
    readout.capabilities = readCapabilities(capabilities);
    ItemInstance matrixItem = itemInstance(kMatrixListItem);
    KsProperty matrixList(camera, kCameraStorageSet, kListProperty, matrixItem.data(),
                          matrixItem.size());
    try {
        readout.cameraMatrices = readCameraMatrices(matrixList);
    } catch (const std::bad_alloc&) {
    }
    if (!readout.cameraMatrices) {
        platform::trace(L"camera link: no matrix list from the camera; the registry's are used");
        readout.modelMatrices = readModelMatrices(model);
    }
    KsProperty settingsRecord(camera, kCameraStorageSet, kSettingsRecordProperty, recordInstance(),
                              sizeof(CLSID));
    try {
        readout.recordStatus = readSettingsRecord(settingsRecord, readout.record);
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
