// Self-registration: the COM class keys under HKEY_CLASSES_ROOT\CLSID and the filters through the
// filter mapper (IFilterMapper2, or IFilterMapper where the newer mapper is missing).

#include <dshow.h>

#include <string>

#include "platform/com.h"

namespace vobx::platform {
namespace {

// Both writing and removal build the key through this function, so they address the same key.
// StringFromGUID2 yields 38 characters with braces plus a terminator, 39 in all, so the buffer of
// 64 has room to spare.
std::wstring classKeyPath(const CLSID& clsid) {
    wchar_t text[64] = {};
    StringFromGUID2(clsid, text, 64);
    return std::wstring(L"CLSID\\") + text;
}

// A null name writes the key's default value. REG_SZ data is sized in bytes with the terminator
// counted: L"Both" has 4 characters, so (4 + 1) * 2 = 10 bytes.
HRESULT setStringValue(HKEY key, const wchar_t* name, const std::wstring& value) {
    const LONG status =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

// RegCreateKeyExW opens a key that already exists, so registering again overwrites the old values,
// for example after the module has moved. After the class key is open, a failure skips the
// remaining writes but still reaches the closing calls at the end.
HRESULT writeClassKeys(const FactoryTemplate& entry, const std::wstring& modulePath) {
    const std::wstring path = classKeyPath(*entry.clsid);
    HKEY classKey = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &classKey, nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    HRESULT hr = setStringValue(classKey, nullptr, entry.name);
    HKEY serverKey = nullptr;
    if (SUCCEEDED(hr)) {
        status = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &serverKey, nullptr);
        hr = HRESULT_FROM_WIN32(status);
    }
    if (SUCCEEDED(hr))
        hr = setStringValue(serverKey, nullptr, modulePath);
    if (SUCCEEDED(hr))
        hr = setStringValue(serverKey, L"ThreadingModel", L"Both");
    if (serverKey)
        RegCloseKey(serverKey);
    RegCloseKey(classKey);
    return hr;
}

// RegDeleteTreeW takes the InprocServer32 subkey along with the class key. A key that is already
// gone counts as success, so removal can be repeated.
HRESULT removeClassKeys(const FactoryTemplate& entry) {
    const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKeyPath(*entry.clsid).c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

// The older mapper takes the same data one pin and one media type at a time.
HRESULT registerWithOldMapper(IFilterMapper* mapper, const FactoryTemplate& entry) {
    // The order matters: a pin is attached to a registered filter, and a media type to a
    // registered pin found by its name. Two pins with three types and one type make 1 + 2 + 4 = 7
    // calls; the first failure ends both loops.
    HRESULT hr = mapper->RegisterFilter(*entry.clsid, entry.name, entry.filter->merit);
    for (ULONG p = 0; SUCCEEDED(hr) && p < entry.filter->pinCount; ++p) {
        const REGFILTERPINS& pin = entry.filter->pins[p];
        // The pin data holds an optional pointer, but this call takes the class id by value, so
        // null becomes GUID_NULL.
        hr = mapper->RegisterPin(
            *entry.clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
            pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL, pin.strConnectsToPin);
        for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t)
            hr =
                mapper->RegisterPinType(*entry.clsid, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                        *pin.lpMediaType[t].clsMinorType);
    }
    return hr;
}

// Runs the filter part of (un)registration with whichever mapper the system has.
template <class WithMapper2, class WithMapper>
HRESULT withMapper(WithMapper2 useMapper2, WithMapper useMapper) {
    ComRef<IFilterMapper2> mapper2;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper2.outVoid());
    if (SUCCEEDED(hr))
        return useMapper2(mapper2.get());
    ComRef<IFilterMapper> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          mapper.outVoid());
    if (FAILED(hr))
        return hr;
    return useMapper(mapper.get());
}

// Registration is called by hosts such as regsvr32 that may not have initialised COM.
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, meaning COM was already initialised on this thread, also needs its own
        // CoUninitialize, and SUCCEEDED covers it. After RPC_E_CHANGED_MODE COM is usable in the
        // other threading model, but there is no call of ours to balance.
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

  private:
    HRESULT hr_;
};

const CLSID& categoryOf(const FilterSetup& setup) {
    return setup.category ? *setup.category : CLSID_LegacyAmFilterCategory;
}

}  // namespace

HRESULT registerServer(std::span<const FactoryTemplate> templates) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(moduleHandle(), path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return HRESULT_FROM_WIN32(GetLastError());
    for (const FactoryTemplate& entry : templates) {
        const HRESULT hr = writeClassKeys(entry, path);
        if (FAILED(hr))
            return hr;
    }
    ComScope com;
    return withMapper(
        [&](IFilterMapper2* mapper) {
            HRESULT hr = S_OK;
            for (const FactoryTemplate& entry : templates) {
                if (!entry.filter)
                    continue;
                REGFILTER2 data = {};
                data.dwVersion = 1;
                data.dwMerit = entry.filter->merit;
                data.cPins = entry.filter->pinCount;
                data.rgPins = entry.filter->pins;
                hr = mapper->RegisterFilter(*entry.clsid, entry.name, nullptr,
                                            &categoryOf(*entry.filter), nullptr, &data);
                if (FAILED(hr))
                    break;
            }
            return hr;
        },
        [&](IFilterMapper* mapper) {
            HRESULT hr = S_OK;
            for (const FactoryTemplate& entry : templates) {
                if (!entry.filter)
                    continue;
                hr = registerWithOldMapper(mapper, entry);
                if (FAILED(hr))
                    break;
            }
            return hr;
        });
}

HRESULT unregisterServer(std::span<const FactoryTemplate> templates) {
    ComScope com;
    HRESULT first = S_OK;
    for (const FactoryTemplate& entry : templates) {
        HRESULT hr = S_OK;
        if (entry.filter) {
            hr = withMapper(
                [&](IFilterMapper2* mapper) {
                    return mapper->UnregisterFilter(&categoryOf(*entry.filter), nullptr,
                                                    *entry.clsid);
                },
                [&](IFilterMapper* mapper) { return mapper->UnregisterFilter(*entry.clsid); });
        }
        // The class keys go only once the mapper no longer points at the class.
        if (SUCCEEDED(hr))
            hr = removeClassKeys(entry);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

}  // namespace vobx::platform
