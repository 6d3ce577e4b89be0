// The registry store. Keys are opened with the A functions: every key and value name is ASCII.
// Values are read through Key by the portable half (registry_reads.h), which sizes the buffers,
// judges what the registry answers and decodes it; nothing here interprets bytes.

#include "settings/registry_store.h"

#include <atomic>
#include <span>
#include <string>
#include <utility>

#include "settings/registry_reads.h"

namespace vobx::settings {
namespace {

// Carries the base key's switch from ReadUseRegistryDefault to QueryUseRegistry, and is false
// until the former has run. It is atomic so that the two may run on different threads.
std::atomic<bool> useRegistryDefault{false};

// An open key, closed when it goes out of scope; the value reads (registry_reads.h) query it.
class Key final : public RegistryKey {
  public:
    Key() = default;
    // Two Keys with the same handle would each close it, so copying is barred.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    // For the open calls to fill. They overwrite the handle without closing it, so the Key must be
    // empty.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }
    // Passes ownership to the caller: the member becomes null and the destructor closes nothing.
    HKEY release() { return std::exchange(key_, nullptr); }

    RegistryAnswer query(const char* name, std::uint8_t* buffer, std::uint32_t capacity) override {
        DWORD type = 0;
        // Goes in as the buffer's capacity and comes back as the value's byte count, which exceeds
        // the capacity when the status is ERROR_MORE_DATA.
        DWORD size = capacity;
        const LONG status = RegQueryValueExA(key_, name, nullptr, &type, buffer, &size);
        return {status, type, size};
    }
    std::int32_t enumerate(std::uint32_t index, char* name, std::uint32_t& nameChars,
                           std::uint8_t* data, std::uint32_t& dataBytes) override {
        DWORD chars = nameChars;
        DWORD bytes = dataBytes;
        const LONG status =
            RegEnumValueA(key_, index, name, &chars, nullptr, nullptr, data, &bytes);
        nameChars = chars;
        dataBytes = bytes;
        return status;
    }

  private:
    HKEY key_ = nullptr;
};

// Key passes Windows codes through unconverted and the portable half compares them with its own
// constants, so the numbers have to agree.
static_assert(kStatusOk == ERROR_SUCCESS && kStatusNotFound == ERROR_FILE_NOT_FOUND &&
              kStatusMoreData == ERROR_MORE_DATA);

LONG openKey(HKEY parent, const std::string& path, REGSAM access, Key& key) {
    return RegOpenKeyExA(parent, path.c_str(), 0, registryAccess(access), key.out());
}

// The switch of the key at `path` under `parent`, when that key and its value are there.
std::optional<bool> switchOf(HKEY parent, const std::string& path, Key& key) {
    if (openKey(parent, path, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    // The key stays open in `key` even when it has no switch value, because QueryUseRegistry uses
    // it as the parent of the next level.
    return readSwitchValue(key);
}

}  // namespace

// Adds the flag for the 64-bit registry view from Windows version 5.1 on, so that 32-bit and
// 64-bit processes reach the same keys. GetVersionExA is looked up at run time; if it is absent or
// fails, the access is returned unchanged.
REGSAM registryAccess(REGSAM access) {
    using GetVersionExAFunction = BOOL(WINAPI*)(OSVERSIONINFOA*);
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel)
        return access;
    auto getVersion = reinterpret_cast<GetVersionExAFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetVersionExA")));
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    const bool known = getVersion && getVersion(&version);
    FreeLibrary(kernel);
    // The minor number counts only when the major is exactly 5: 5.1 and 6.0 pass, 5.0 does not.
    const bool recent = known && (version.dwMajorVersion > 5 ||
                                  (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1));
    return recent ? access | KEY_WOW64_64KEY : access;
}

void ReadUseRegistryDefault() {
    Key base;
    useRegistryDefault = switchOf(HKEY_LOCAL_MACHINE, kBaseKey, base).value_or(false);
}

// The most specific level that has a switch wins: base, then model, then camera. With false at the
// base, true at the model and no value at the camera, the result is true. The base value is the
// stored one and is not read again here.
bool QueryUseRegistry(std::uint32_t model, std::uint32_t serial) {
    bool result = useRegistryDefault;
    Key base;
    if (openKey(HKEY_LOCAL_MACHINE, kBaseKey, KEY_READ, base) != ERROR_SUCCESS)
        return result;
    Key modelKey;
    if (const auto level = switchOf(base.get(), modelKeyName(model), modelKey))
        result = *level;
    // Only a model key that could not be opened ends the search; one that merely lacks the switch
    // still leads on to the camera's key.
    if (!modelKey.get())
        return result;
    Key cameraKey;
    if (const auto level = switchOf(modelKey.get(), serialKeyName(serial), cameraKey))
        result = *level;
    return result;
}

// On success the caller owns the handle in `key` and must close it; on failure it is null. The
// base key is opened but not created, so without it a write access fails too.
LONG OpenCameraSettingsKey(std::uint32_t model, std::uint32_t serial, REGSAM access, HKEY* key) {
    *key = nullptr;
    Key base;
    LONG status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBaseKey, 0, registryAccess(access), base.out());
    if (status != ERROR_SUCCESS)
        return status;
    Key camera;
    const std::string path = cameraKeyPath(model, serial);
    // KEY_WRITE contains KEY_SET_VALUE, so saving creates the camera's key when it is absent.
    // KEY_READ does not, so a mere read leaves no new keys behind.
    if (access & KEY_SET_VALUE) {
        status = RegCreateKeyExA(base.get(), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 registryAccess(access), nullptr, camera.out(), nullptr);
    } else {
        status = openKey(base.get(), path, access, camera);
    }
    if (status == ERROR_SUCCESS)
        *key = camera.release();
    return status;
}

CameraSettingsLoad readCameraSettings(std::uint32_t model, std::uint32_t serial) {
    Key key;
    CameraSettingsLoad load;
    load.status = OpenCameraSettingsKey(model, serial, KEY_READ, key.out());
    if (load.status != ERROR_SUCCESS)
        return load;
    return readCameraKey(key);
}

// The registry read is finished before the settings are touched, and a read without a record
// leaves them as they were.
std::int32_t LoadCameraSettings(std::uint32_t model, std::uint32_t serial,
                                ConversionSettings& settings, ToneStore& store) {
    return applyCameraSettings(readCameraSettings(model, serial), settings, store);
}

void SaveCameraSettings(std::uint32_t model, std::uint32_t serial,
                        const ConversionSettings& settings) {
    writeCameraSettings(model, serial, encodeCameraSettings(settings));
}

void writeCameraSettings(std::uint32_t model, std::uint32_t serial,
                         std::span<const RegistryWrite> writes) {
    Key key;
    if (OpenCameraSettingsKey(model, serial, KEY_WRITE, key.out()) != ERROR_SUCCESS)
        return;
    for (const RegistryWrite& write : writes) {
        const LONG status = RegSetValueExA(key.get(), write.name, 0, write.type,
                                           write.data.empty() ? nullptr : write.data.data(),
                                           static_cast<DWORD>(write.data.size()));
        // The values written before a failure stay in the key; nothing is rolled back and the
        // caller is not told.
        if (status != ERROR_SUCCESS)
            return;
    }
}

CorrectionMatrixTable readModelMatrices(std::uint32_t model) {
    CorrectionMatrixTable table;
    // Such a model is not looked up at all and gets the default-constructed table, the same result
    // as for a missing key.
    if (model > kLargestKeyedModel)
        return table;
    Key base;
    Key key;
    if (openKey(HKEY_LOCAL_MACHINE, kBaseKey, KEY_READ, base) != ERROR_SUCCESS ||
        openKey(base.get(), matricesKeyPath(model), KEY_READ, key) != ERROR_SUCCESS)
        return table;
    readMatricesKey(key, table);
    return table;
}

void LoadModelMatrices(std::uint32_t model, CorrectionMatrixTable& table,
                       ConversionSettings& settings) {
    // The table is replaced even when the model has no key. The composed matrix still reflects the
    // old table, so it is marked for a rebuild.
    table = readModelMatrices(model);
    settings.matrixDirty = 1;
}

std::optional<ModelDefaultReads> readModelDefaults(std::uint32_t model) {
    if (model > kLargestKeyedModel)
        return std::nullopt;
    Key base;
    Key key;
    if (openKey(HKEY_LOCAL_MACHINE, kBaseKey, KEY_READ, base) != ERROR_SUCCESS ||
        openKey(base.get(), defaultsKeyPath(model), KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    // An empty result means that no key could be opened; a value missing from an opened key shows
    // in that value's own status.
    return readDefaultsKey(key);
}

void LoadModelDefaults(std::uint32_t model, ConversionSettings& settings) {
    // Without a key for the model's defaults the settings keep their present values.
    if (const auto reads = readModelDefaults(model))
        applyModelDefaults(*reads, settings);
}

}  // namespace vobx::settings
