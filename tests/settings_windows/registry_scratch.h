#pragma once
// The settings keys of the real (Wine) registry for one test: the tree below "Software\Korvanta
// Corporation" is removed from both registry views before and after, and values are written as an
// installer or a user would, into the 64-bit view unless a test names the other one. Every call
// names its view, so a 32-bit test program works on the same keys as a 64-bit one.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vobx::test {

inline constexpr char kVendorKey[] = "Software\\Korvanta Corporation";
inline constexpr char kBase[] = "Software\\Korvanta Corporation\\Tarvo";

class RegistryScratch {
  public:
    // A test program another test starts to work on that test's keys (VOBX_TEST_REGISTRY_SHARED
    // set in its environment) leaves them as it finds them.
    RegistryScratch() : own_(!std::getenv("VOBX_TEST_REGISTRY_SHARED")) {
        if (own_)
            clear();
    }
    ~RegistryScratch() {
        if (own_)
            clear();
    }
    RegistryScratch(const RegistryScratch&) = delete;
    RegistryScratch& operator=(const RegistryScratch&) = delete;

    static void clear() {
        removeTree(kVendorKey, KEY_WOW64_64KEY);
        removeTree(kVendorKey, KEY_WOW64_32KEY);
    }

    // A value under the base key ("" for the base key itself), in the given view.
    static void set(const std::string& path, const char* name, DWORD type, const void* data,
                    DWORD size, REGSAM view = KEY_WOW64_64KEY) {
        HKEY key = nullptr;
        const std::string full =
            path.empty() ? std::string(kBase) : std::string(kBase) + "\\" + path;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    static void setDword(const std::string& path, const char* name, DWORD value,
                         REGSAM view = KEY_WOW64_64KEY) {
        set(path, name, REG_DWORD, &value, sizeof(value), view);
    }
    static void setDouble(const std::string& path, const char* name, double value,
                          REGSAM view = KEY_WOW64_64KEY) {
        set(path, name, REG_BINARY, &value, sizeof(value), view);
    }
    static void setBytes(const std::string& path, const char* name, const std::vector<BYTE>& bytes,
                         DWORD type = REG_BINARY, REGSAM view = KEY_WOW64_64KEY) {
        set(path, name, type, bytes.data(), static_cast<DWORD>(bytes.size()), view);
    }
    // Whether a key exists under HKEY_LOCAL_MACHINE in the given view.
    static bool exists(const std::string& path, REGSAM view = KEY_WOW64_64KEY) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) !=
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

  private:
    // A key of HKEY_LOCAL_MACHINE and everything below it, in one view: RegDeleteTree would
    // work in the view of the program's own bitness.
    static void removeTree(const std::string& path, REGSAM view) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) !=
            ERROR_SUCCESS)
            return;
        std::vector<std::string> children;
        char name[256];
        DWORD length = sizeof(name);
        while (RegEnumKeyExA(key, static_cast<DWORD>(children.size()), name, &length, nullptr,
                             nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            children.emplace_back(name, length);
            length = sizeof(name);
        }
        RegCloseKey(key);
        for (const std::string& child : children)
            removeTree(path + "\\" + child, view);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }

    bool own_;
};

}  // namespace vobx::test
