#pragma once
// The settings keys of the real (Wine) registry for one test: the tree below "Software\Korvanta
// Corporation" is removed before and after, and values are written as an installer or a user
// would, into the 64-bit view.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vobx::test {

inline constexpr char kVendorKey[] = "Software\\Korvanta Corporation";
inline constexpr char kBase[] = "Software\\Korvanta Corporation\\Tarvo";

class RegistryScratch {
  public:
    RegistryScratch() { clear(); }
    ~RegistryScratch() { clear(); }
    RegistryScratch(const RegistryScratch&) = delete;
    RegistryScratch& operator=(const RegistryScratch&) = delete;

    static void clear() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVendorKey); }

    // A value under the base key ("" for the base key itself).
    static void set(const std::string& path, const char* name, DWORD type, const void* data,
                    DWORD size) {
        HKEY key = nullptr;
        const std::string full =
            path.empty() ? std::string(kBase) : std::string(kBase) + "\\" + path;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    static void setDword(const std::string& path, const char* name, DWORD value) {
        set(path, name, REG_DWORD, &value, sizeof(value));
    }
    static void setDouble(const std::string& path, const char* name, double value) {
        set(path, name, REG_BINARY, &value, sizeof(value));
    }
    static void setBytes(const std::string& path, const char* name, const std::vector<BYTE>& bytes,
                         DWORD type = REG_BINARY) {
        set(path, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // Whether a key exists under HKEY_LOCAL_MACHINE.
    static bool exists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // A value's bytes, empty when missing.
    static std::vector<BYTE> bytes(const std::string& path, const char* name) {
        std::vector<BYTE> data(512);
        DWORD size = static_cast<DWORD>(data.size());
        const std::string full = std::string(kBase) + "\\" + path;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, full.c_str(), name, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY,
                         nullptr, data.data(), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size);
        return data;
    }
};

}  // namespace vobx::test
