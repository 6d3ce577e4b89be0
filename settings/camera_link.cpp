// The camera link. Driver calls are made through KsProperty and the registry store; the order of
// the reads and what the driver answers are the portable half's (camera_reads.h). A failure of
// the driver only ends the step it belongs to.

#include "settings/camera_link.h"

#include <vobx/bayer_to_rgb.h>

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
        // Next answers S_FALSE at the end of the enumeration, which is a success code, so a FAILED
        // test would not end the loop.
        if (pins->Next(1, pin.out(), &fetched) != S_OK || fetched != 1)
            return nullptr;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
            return pin.release();
    }
}

// The filter's class identifier is the instance data of the settings record property.
void* recordInstance() {
    // The property set interface takes instance data through a non-const pointer, hence the cast.
    return const_cast<CLSID*>(&CLSID_BayerToRgb);
}

// KsProperty passes the driver's support bits and statuses on untranslated, so the portable
// constants must equal the Windows ones; a difference stops the build here.
static_assert(kSupportGet == KSPROPERTY_SUPPORT_GET && kSupportSet == KSPROPERTY_SUPPORT_SET);
static_assert(kNotImplemented == E_NOTIMPL && kStatusMoreData == ERROR_MORE_DATA);

// One property of the camera, its set, number and instance data bound; the reads judge what it
// answers (camera_reads.h).
class KsProperty final : public CameraProperty {
  public:
    // Keeps pointers and a reference, not copies, and adds no reference to the camera: the camera,
    // the GUID and the instance data must all outlive this object.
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
        // The count starts at 0, so a driver that fails without setting it reports no bytes.
        // Status and count go back together, unjudged.
        return {hr, returned};
    }
    std::int32_t querySupported(std::uint32_t& support) override {
        DWORD bits = 0;
        const HRESULT hr = camera_->QuerySupported(set_, property_, &bits);
        // Written on failure too, as 0 if the driver left the bits alone; the returned status
        // tells whether they count.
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

// The camera's properties through its IKsPropertySet, the registry through the registry store.
class DriverLink final : public CameraLinkSource {
  public:
    // The two list properties point into this object's own item arrays, so a copied or moved
    // DriverLink would still point at the arrays of the one it came from. ReadCameraLink builds it
    // in place for a single readout.
    explicit DriverLink(IKsPropertySet* camera)
        : identity_(camera, kCameraControlSet, kIdentityProperty),
          colourMatrix_(camera, kCameraControlSet, kColourMatrixProperty),
          capabilities_(camera, kCameraStorageSet, kListProperty, capabilityItem_.data(),
                        capabilityItem_.size()),
          matrixList_(camera, kCameraStorageSet, kListProperty, matrixItem_.data(),
                      matrixItem_.size()),
          settingsRecord_(camera, kCameraStorageSet, kSettingsRecordProperty, recordInstance(),
                          sizeof(CLSID)) {}

    CameraProperty& identity() override { return identity_; }
    CameraProperty& colourMatrix() override { return colourMatrix_; }
    // Capabilities and matrix list share one set and property number; the item number in the
    // instance data alone decides which of them the driver is asked for.
    CameraProperty& capabilities() override { return capabilities_; }
    CameraProperty& matrixList() override { return matrixList_; }
    CameraProperty& settingsRecord() override { return settingsRecord_; }
    bool useRegistry(std::uint32_t model, std::uint32_t serial) override {
        return QueryUseRegistry(model, serial);
    }
    CorrectionMatrixTable modelMatrices(std::uint32_t model) override {
        return readModelMatrices(model);
    }
    std::optional<ModelDefaultReads> modelDefaults(std::uint32_t model) override {
        return readModelDefaults(model);
    }
    CameraSettingsLoad cameraSettings(std::uint32_t model, std::uint32_t serial) override {
        return readCameraSettings(model, serial);
    }
    void missing(LinkGap gap) override {
        // A gap is traced and nothing else happens here. There is no default label, so a gap added
        // to the enum passes in silence until it gets a case.
        switch (gap) {
            case LinkGap::kNoIdentity:
                platform::trace(
                    L"camera link: the source gives no camera identity; nothing is read");
                break;
            case LinkGap::kNoCameraMatrices:
                platform::trace(
                    L"camera link: no matrix list from the camera; the registry's are used");
                break;
            case LinkGap::kRecordUnread:
                platform::trace(L"camera link: the camera's settings record could not be read");
                break;
        }
    }

  private:
    // The instance data lives as long as the properties that point at it.
    ItemInstance capabilityItem_ = itemInstance(kCapabilityItem);
    ItemInstance matrixItem_ = itemInstance(kMatrixListItem);
    // The properties must stay declared below the item arrays: members are initialised in
    // declaration order, and the constructor takes the arrays' addresses and sizes for them.
    KsProperty identity_;
    KsProperty colourMatrix_;
    KsProperty capabilities_;
    KsProperty matrixList_;
    KsProperty settingsRecord_;
};

}  // namespace

// Walks upstream one filter per pass: from an output pin to its filter, to that filter's first
// input pin, to the output pin connected there. With source A feeding B and peer on B, the first
// pass finds B and moves to A's pin; the second finds that A has no input and returns A. Further
// input pins of a filter are not followed.
IBaseFilter* FindSourceFilter(IPin* peer) {
    // The caller keeps its own reference to peer; this one is for the ComRef, which gives it up
    // when the walk moves on or ends.
    peer->AddRef();
    ComRef<IPin> pin(peer);
    for (;;) {
        PIN_INFO info = {};
        if (FAILED(pin.get()->QueryPinInfo(&info)) || !info.pFilter)
            return nullptr;
        // QueryPinInfo adds a reference to pFilter. The ComRef takes it over, so a filter passed
        // on the way is let go at the end of its pass.
        ComRef<IBaseFilter> filter(info.pFilter);
        ComRef<IPin> input(firstInputPin(filter.get()));
        if (!input)
            return filter.release();
        // The connected pin replaces the current one for the next pass. An input that is not
        // connected makes ConnectedTo fail, and then there is no source to report.
        if (FAILED(input->ConnectedTo(pin.out())) || !pin)
            return nullptr;
    }
}

CameraLinkReadout ReadCameraLink(IKsPropertySet* camera, const CameraState& state) {
    DriverLink link(camera);
    return readCameraLink(link, state);
}

HRESULT SaveCameraSettingsRecord(IKsPropertySet* camera, std::span<const std::uint8_t> record) {
    if (!camera)
        return E_FAIL;
    // Set takes a non-const buffer, hence the cast. An empty record goes out as a null pointer
    // with size 0, since data() of an empty span need not be null.
    const HRESULT hr =
        camera->Set(kCameraStorageSet, kSettingsRecordProperty, recordInstance(), sizeof(CLSID),
                    record.empty() ? nullptr : const_cast<std::uint8_t*>(record.data()),
                    static_cast<DWORD>(record.size()));
    // The failure is traced here and still returned, so the caller can act on it.
    if (FAILED(hr))
        platform::trace(L"camera link: saving the settings record (%lu bytes) failed: 0x%08lX",
                        static_cast<unsigned long>(record.size()), static_cast<unsigned long>(hr));
    return hr;
}

void SendMatrixToCamera(IKsPropertySet* camera, const ColourPayload& payload) {
    // Set wants a non-const pointer, so it is given a local copy and the caller's payload stays
    // const. The camera must not be null.
    ColourPayload bytes = payload;
    // Unlike the settings record, this property is addressed by set and number alone, without
    // instance data.
    const HRESULT hr = camera->Set(kCameraControlSet, kColourMatrixProperty, nullptr, 0,
                                   bytes.data(), bytes.size());
    if (FAILED(hr))
        platform::trace(L"camera link: sending the colour matrix failed: 0x%08lX",
                        static_cast<unsigned long>(hr));
}

}  // namespace vobx::settings
