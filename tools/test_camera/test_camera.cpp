// The test camera: the platform's push source with the camera driver's property sets. Each
// property has an answer (how it responds) and a payload (the camera's memory for it); Sets are
// recorded. The memory can live in a file: a small little-endian image of every answer and
// payload, written after each change.

#include "tools/test_camera/test_camera.h"

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "platform/com.h"
#include "platform/push_source.h"
#include "settings/byte_order.h"
#include "settings/camera_properties.h"

namespace vobx::test_camera {
namespace {

using settings::readLe32;
using settings::writeLe32;

constexpr LONG kDefaultWidth = 64;
constexpr LONG kDefaultHeight = 48;
constexpr int kDefaultFrames = 4;
constexpr std::uint32_t kDefaultModel = 100;
constexpr std::uint32_t kDefaultSerial = 12345678;
constexpr std::uint32_t kMemoryMagic = 0x4D435456;  // "VTCM"

struct Property {
    VobxTestCameraAnswer answer;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> lastSet;
    ULONG setCount = 0;
};

VobxTestCameraAnswer answerOf(DWORD support, HRESULT setStatus, BOOL setStores) {
    return {TRUE, support, S_OK, HRESULT_FROM_WIN32(ERROR_MORE_DATA), S_OK, setStatus, setStores};
}

// A camera that identifies itself, takes matrices and stores settings, with an empty matrix
// list, capability word 0 and no record yet.
std::array<Property, kTestCameraPropertyCount> defaultProperties() {
    std::array<Property, kTestCameraPropertyCount> properties;
    const HRESULT unsupported = E_PROP_ID_UNSUPPORTED;
    properties[kTestCameraIdentity].answer = answerOf(KSPROPERTY_SUPPORT_GET, unsupported, FALSE);
    properties[kTestCameraIdentity].payload.resize(16);
    writeLe32(properties[kTestCameraIdentity].payload.data(), kDefaultModel);
    writeLe32(properties[kTestCameraIdentity].payload.data() + 4, kDefaultSerial);
    properties[kTestCameraColourMatrix].answer = answerOf(KSPROPERTY_SUPPORT_SET, S_OK, TRUE);
    properties[kTestCameraMatrixList].answer = answerOf(KSPROPERTY_SUPPORT_GET, unsupported, FALSE);
    properties[kTestCameraCapabilities].answer =
        answerOf(KSPROPERTY_SUPPORT_GET, unsupported, FALSE);
    properties[kTestCameraCapabilities].payload.resize(4);
    properties[kTestCameraSettingsRecord].answer =
        answerOf(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET, S_OK, TRUE);
    return properties;
}

std::vector<std::uint8_t> defaultFrames() {
    std::vector<std::uint8_t> frames(kDefaultWidth * kDefaultHeight * kDefaultFrames);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::uint8_t>(i * 7 + i / kDefaultWidth);
    return frames;
}

platform::RawVideoFormat defaultFormat() {
    platform::RawVideoFormat format;
    format.subtype = MEDIASUBTYPE_VobxRaw8;
    format.width = kDefaultWidth;
    format.height = kDefaultHeight;
    format.mosaic = mosaicCode("GRBG");
    return format;
}

// Copies `bytes` out under the GetPayload size rules.
HRESULT copyOut(const std::vector<std::uint8_t>& bytes, BYTE* out, ULONG* size) {
    if (!size)
        return E_POINTER;
    const ULONG capacity = *size;
    *size = static_cast<ULONG>(bytes.size());
    if (!out)
        return S_OK;
    if (capacity < bytes.size())
        return S_FALSE;
    std::copy(bytes.begin(), bytes.end(), out);
    return S_OK;
}

class TestCamera final : public platform::PushSource,
                         public IKsPropertySet,
                         public IVobxTestCamera {
  public:
    explicit TestCamera(IUnknown* outer)
        : PushSource(defaultFormat(), outer, CLSID_VobxTestCamera),
          properties_(defaultProperties()) {
        setFrames(defaultFormat(), defaultFrames());
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(L"VOBX_TEST_CAMERA_MEMORY", path, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            SetMemoryFile(path);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return outer()->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer()->Release(); }

    // IKsPropertySet.
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes,
                                  LPVOID data, DWORD dataBytes) override {
        const auto slot = slotOf(set, id, instance, instanceBytes);
        if (!slot)
            return E_PROP_ID_UNSUPPORTED;
        if (dataBytes && !data)
            return E_POINTER;
        try {
            std::lock_guard lock(memoryLock_);
            Property& property = properties_[*slot];
            if (!property.answer.present)
                return E_PROP_ID_UNSUPPORTED;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            property.lastSet.assign(bytes, bytes + dataBytes);
            ++property.setCount;
            if (SUCCEEDED(property.answer.setStatus) && property.answer.setStores) {
                property.payload = property.lastSet;
                saveMemory();
            }
            return property.answer.setStatus;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes,
                                  LPVOID data, DWORD dataBytes, DWORD* returned) override {
        const auto slot = slotOf(set, id, instance, instanceBytes);
        if (!slot)
            return E_PROP_ID_UNSUPPORTED;
        if (!returned)
            return E_POINTER;
        std::lock_guard lock(memoryLock_);
        const Property& property = properties_[*slot];
        if (!property.answer.present)
            return E_PROP_ID_UNSUPPORTED;
        const auto size = static_cast<DWORD>(property.payload.size());
        if (!data || dataBytes == 0) {
            *returned = size;
            return property.answer.sizeStatus;
        }
        if (FAILED(property.answer.getStatus))
            return property.answer.getStatus;
        if (dataBytes < size) {
            *returned = size;
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        }
        std::copy(property.payload.begin(), property.payload.end(), static_cast<BYTE*>(data));
        *returned = size;
        return property.answer.getStatus;
    }

    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
        std::optional<ULONG> slot;
        if (set == settings::kCameraControlSet && id == settings::kIdentityProperty)
            slot = kTestCameraIdentity;
        else if (set == settings::kCameraControlSet && id == settings::kColourMatrixProperty)
            slot = kTestCameraColourMatrix;
        else if (set == settings::kCameraStorageSet && id == settings::kListProperty)
            slot = kTestCameraMatrixList;
        else if (set == settings::kCameraStorageSet && id == settings::kSettingsRecordProperty)
            slot = kTestCameraSettingsRecord;
        if (!slot)
            return E_PROP_ID_UNSUPPORTED;
        if (!support)
            return E_POINTER;
        std::lock_guard lock(memoryLock_);
        const VobxTestCameraAnswer& answer = properties_[*slot].answer;
        if (!answer.present)
            return E_PROP_ID_UNSUPPORTED;
        if (FAILED(answer.queryStatus))
            return answer.queryStatus;
        *support = answer.support;
        return answer.queryStatus;
    }

    // IVobxTestCamera.
    HRESULT STDMETHODCALLTYPE SetAnswer(ULONG slot, const VobxTestCameraAnswer* answer) override {
        if (slot >= kTestCameraPropertyCount)
            return E_INVALIDARG;
        if (!answer)
            return E_POINTER;
        std::lock_guard lock(memoryLock_);
        properties_[slot].answer = *answer;
        return saveMemory();
    }

    HRESULT STDMETHODCALLTYPE GetAnswer(ULONG slot, VobxTestCameraAnswer* answer) override {
        if (slot >= kTestCameraPropertyCount)
            return E_INVALIDARG;
        if (!answer)
            return E_POINTER;
        std::lock_guard lock(memoryLock_);
        *answer = properties_[slot].answer;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetPayload(ULONG slot, const BYTE* bytes, ULONG size) override {
        if (slot >= kTestCameraPropertyCount)
            return E_INVALIDARG;
        if (size && !bytes)
            return E_POINTER;
        try {
            std::lock_guard lock(memoryLock_);
            properties_[slot].payload.assign(bytes, bytes + size);
            return saveMemory();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE GetPayload(ULONG slot, BYTE* bytes, ULONG* size) override {
        if (slot >= kTestCameraPropertyCount)
            return E_INVALIDARG;
        std::lock_guard lock(memoryLock_);
        return copyOut(properties_[slot].payload, bytes, size);
    }

    HRESULT STDMETHODCALLTYPE GetLastSet(ULONG slot, BYTE* bytes, ULONG* size,
                                         ULONG* count) override {
        if (slot >= kTestCameraPropertyCount)
            return E_INVALIDARG;
        if (!count)
            return E_POINTER;
        std::lock_guard lock(memoryLock_);
        *count = properties_[slot].setCount;
        return copyOut(properties_[slot].lastSet, bytes, size);
    }

    HRESULT STDMETHODCALLTYPE SetMemoryFile(LPCWSTR path) override {
        if (!path)
            return E_POINTER;
        try {
            std::lock_guard lock(memoryLock_);
            memoryFile_ = path;
            std::ifstream file(memoryFile_.c_str(), std::ios::binary);
            if (!file)
                return saveMemory();
            const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                                  std::istreambuf_iterator<char>());
            return loadMemory(image) ? S_OK : E_FAIL;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE SetFrames(const GUID* subtype, LONG width, LONG height, DWORD mosaic,
                                        const BYTE* frames, ULONG size) override {
        if (!subtype || (size && !frames))
            return E_POINTER;
        try {
            platform::RawVideoFormat format;
            format.subtype = *subtype;
            format.width = width;
            format.height = height;
            format.mosaic = mosaic;
            const HRESULT hr = setFrames(format, std::vector<std::uint8_t>(frames, frames + size));
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

  protected:
    HRESULT queryExtraInterface(REFIID iid, void** out) override {
        if (iid == IID_IKsPropertySet)
            return platform::giveInterface(static_cast<IKsPropertySet*>(this), out);
        if (iid == IID_IVobxTestCamera)
            return platform::giveInterface(static_cast<IVobxTestCamera*>(this), out);
        return E_NOINTERFACE;
    }

  private:
    // The property a call addresses: the list property's item comes from its 8-byte instance
    // data; the settings record wants the filter's class identifier as instance data.
    static std::optional<ULONG> slotOf(REFGUID set, DWORD id, const void* instance,
                                       DWORD instanceBytes) {
        if (set == settings::kCameraControlSet && id == settings::kIdentityProperty)
            return kTestCameraIdentity;
        if (set == settings::kCameraControlSet && id == settings::kColourMatrixProperty)
            return kTestCameraColourMatrix;
        if (set == settings::kCameraStorageSet && id == settings::kListProperty && instance &&
            instanceBytes >= 8) {
            const std::uint32_t item = readLe32(static_cast<const std::uint8_t*>(instance));
            if (item == 1)
                return kTestCameraMatrixList;
            if (item == 2)
                return kTestCameraCapabilities;
        }
        if (set == settings::kCameraStorageSet && id == settings::kSettingsRecordProperty &&
            instance && instanceBytes >= sizeof(CLSID) &&
            std::memcmp(instance, &CLSID_BayerToRgb, sizeof(CLSID)) == 0)
            return kTestCameraSettingsRecord;
        return std::nullopt;
    }

    // The memory image: magic, then per property its seven answer words, the payload's size
    // and the payload. memoryLock_ held.
    HRESULT saveMemory() {
        if (memoryFile_.empty())
            return S_OK;
        std::vector<std::uint8_t> image(4);
        writeLe32(image.data(), kMemoryMagic);
        for (const Property& property : properties_) {
            const VobxTestCameraAnswer& a = property.answer;
            const std::uint32_t words[8] = {static_cast<std::uint32_t>(a.present),
                                            a.support,
                                            static_cast<std::uint32_t>(a.queryStatus),
                                            static_cast<std::uint32_t>(a.sizeStatus),
                                            static_cast<std::uint32_t>(a.getStatus),
                                            static_cast<std::uint32_t>(a.setStatus),
                                            static_cast<std::uint32_t>(a.setStores),
                                            static_cast<std::uint32_t>(property.payload.size())};
            for (std::uint32_t word : words) {
                image.resize(image.size() + 4);
                writeLe32(image.data() + image.size() - 4, word);
            }
            image.insert(image.end(), property.payload.begin(), property.payload.end());
        }
        std::ofstream file(memoryFile_.c_str(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return file ? S_OK : E_FAIL;
    }

    // False, memory unchanged, for an image that is not one saveMemory wrote.
    bool loadMemory(const std::vector<std::uint8_t>& image) {
        std::array<Property, kTestCameraPropertyCount> loaded;
        std::size_t at = 4;
        if (image.size() < at || readLe32(image.data()) != kMemoryMagic)
            return false;
        for (Property& property : loaded) {
            if (image.size() - at < 32)
                return false;
            std::uint32_t words[8];
            for (std::uint32_t& word : words) {
                word = readLe32(image.data() + at);
                at += 4;
            }
            property.answer = {static_cast<BOOL>(words[0]),    words[1],
                               static_cast<HRESULT>(words[2]), static_cast<HRESULT>(words[3]),
                               static_cast<HRESULT>(words[4]), static_cast<HRESULT>(words[5]),
                               static_cast<BOOL>(words[6])};
            if (image.size() - at < words[7])
                return false;
            property.payload.assign(image.begin() + at, image.begin() + at + words[7]);
            at += words[7];
        }
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            properties_[i].answer = loaded[i].answer;
            properties_[i].payload = std::move(loaded[i].payload);
        }
        return true;
    }

    // Guards properties_ and memoryFile_: the graph thread calls the property sets while a test
    // configures the camera.
    std::mutex memoryLock_;
    std::array<Property, kTestCameraPropertyCount> properties_;
    std::wstring memoryFile_;
};

const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw8},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw16BigEndian},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw16LittleEndian},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw12Packed},
};
// Name, rendered, output, zero instances allowed, many, connects to filter, connects to pin.
const REGFILTERPINS kPins[] = {
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr,
     std::size(kOutputTypes), kOutputTypes},
};
const platform::FilterSetup kFilterSetup = {MERIT_DO_NOT_USE, std::size(kPins), kPins,
                                            &CLSID_VideoInputDeviceCategory};

const platform::FactoryTemplate kTemplates[] = {
    {L"Vobx Test Camera", &CLSID_VobxTestCamera, platform::createInstance<TestCamera>,
     &kFilterSetup},
};

}  // namespace
}  // namespace vobx::test_camera

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return vobx::platform::getClassObject(vobx::test_camera::kTemplates, clsid, iid, out);
}

STDAPI DllCanUnloadNow() {
    return vobx::platform::canUnloadNow();
}

STDAPI DllRegisterServer() {
    return vobx::platform::registerServer(vobx::test_camera::kTemplates);
}

STDAPI DllUnregisterServer() {
    return vobx::platform::unregisterServer(vobx::test_camera::kTemplates);
}
