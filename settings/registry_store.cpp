// The registry store. Keys are opened with the A functions: every key and value name is ASCII.
// Values are read into RegistryRead records of the size the caller asks for and decoded by the
// portable half; nothing here interprets bytes.

#include "settings/registry_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string>
#include <utility>

namespace vobx::settings {
namespace {

std::atomic<bool> useRegistryDefault{false};

// Closes a key when it goes out of scope.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }
    HKEY release() { return std::exchange(key_, nullptr); }

  private:
    HKEY key_ = nullptr;
};

LONG openKey(HKEY parent, const std::string& path, REGSAM access, Key& key) {
    return RegOpenKeyExA(parent, path.c_str(), 0, registryAccess(access), key.out());
}

// A value queried with a buffer of `capacity` bytes.
RegistryRead queryValue(HKEY key, const char* name, std::size_t capacity) {
    RegistryRead read;
    read.data.resize(capacity);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(capacity);
    read.status =
        RegQueryValueExA(key, name, nullptr, &type, capacity ? read.data.data() : nullptr, &size);
    read.type = type;
    read.data.resize(read.status == ERROR_SUCCESS ? std::min<std::size_t>(size, capacity) : 0);
    return read;
}

// The switch of the key at `path` under `parent`, when that key and its value are there.
std::optional<bool> switchOf(HKEY parent, const std::string& path, Key& key) {
    if (openKey(parent, path, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    return decodeSwitch(queryValue(key.get(), kUseRegistryValue, 4));
}

}  // namespace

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
    const bool recent = known && (version.dwMajorVersion > 5 ||
                                  (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1));
    return recent ? access | KEY_WOW64_64KEY : access;
}

void ReadUseRegistryDefault() {
    Key base;
    useRegistryDefault = switchOf(HKEY_LOCAL_MACHINE, kBaseKey, base).value_or(false);
}

bool QueryUseRegistry(std::uint32_t model, std::uint32_t serial) {
    bool result = useRegistryDefault;
    Key base;
    if (openKey(HKEY_LOCAL_MACHINE, kBaseKey, KEY_READ, base) != ERROR_SUCCESS)
        return result;
    Key modelKey;
    if (const auto level = switchOf(base.get(), modelKeyName(model), modelKey))
        result = *level;
    if (!modelKey.get())
        return result;
    Key cameraKey;
    if (const auto level = switchOf(modelKey.get(), serialKeyName(serial), cameraKey))
        result = *level;
    return result;
}

LONG OpenCameraSettingsKey(std::uint32_t model, std::uint32_t serial, REGSAM access, HKEY* key) {
    *key = nullptr;
    Key base;
    LONG status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBaseKey, 0, registryAccess(access), base.out());
    if (status != ERROR_SUCCESS)
        return status;
    Key camera;
    const std::string path = cameraKeyPath(model, serial);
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
    std::array<RegistryRead, kCameraLoadOrder.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = queryValue(key.get(), kCameraLoadOrder[i].name, kCameraLoadOrder[i].size);
        if (values[i].status != ERROR_SUCCESS || values[i].data.size() != kCameraLoadOrder[i].size)
            break;  // the load ends here; decodeCameraSettings reports it
    }
    return decodeCameraSettings(values, queryValue(key.get(), kLut8Value, kToneRecordBytes));
}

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
        if (status != ERROR_SUCCESS)
            return;
    }
}

CorrectionMatrixTable readModelMatrices(std::uint32_t model) {
    CorrectionMatrixTable table;
    if (model > kLargestKeyedModel)
        return table;
    Key base;
    Key key;
    if (openKey(HKEY_LOCAL_MACHINE, kBaseKey, KEY_READ, base) != ERROR_SUCCESS ||
        openKey(base.get(), matricesKeyPath(model), KEY_READ, key) != ERROR_SUCCESS)
        return table;
    ModelMatricesLoad load(table);
    for (DWORD index = 0;; ++index) {
        char name[kMatrixNameChars + 1];
        std::uint8_t data[kMatrixValueBytes];
        DWORD nameChars = sizeof(name);
        DWORD dataBytes = sizeof(data);
        if (RegEnumValueA(key.get(), index, name, &nameChars, nullptr, nullptr, data, &dataBytes) !=
            ERROR_SUCCESS)
            break;
        const std::size_t taken = std::min<std::size_t>(dataBytes, sizeof(data));
        if (!load.take(std::string_view(name, std::min<std::size_t>(nameChars, kMatrixNameChars)),
                       std::span(data, taken)))
            break;
    }
    return table;
}

void LoadModelMatrices(std::uint32_t model, CorrectionMatrixTable& table,
                       ConversionSettings& settings) {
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
    ModelDefaultReads reads;
    reads.cm = queryValue(key.get(), "CM", 4);
    reads.dm = queryValue(key.get(), "DM", 4);
    for (std::size_t i = 0; i < reads.colour.size(); ++i)
        reads.colour[i] = queryValue(key.get(), kDefaultColourNames[i], 8);
    return reads;
}

void LoadModelDefaults(std::uint32_t model, ConversionSettings& settings) {
    if (const auto reads = readModelDefaults(model))
        applyModelDefaults(*reads, settings);
}

}  // namespace vobx::settings
