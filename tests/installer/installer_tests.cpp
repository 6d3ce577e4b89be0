// The installer as a user meets it, under Wine: a silent install into the program folders of
// both bitnesses, the capture example of each bitness converting frames through the installed
// filter, the registrations of each bitness as regsvr32 writes them, the uninstall from the
// installed-programs list, and an upgrade over an older install that keeps a camera's settings.
// Each test compares the registry with a snapshot taken before it installed anything.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vobx";
const wchar_t kCompanyKey[] = L"Software\\Korvanta Corporation";
const wchar_t kSettingsKey[] = L"Software\\Korvanta Corporation\\Tarvo";
const std::wstring kFilterInstance =
    L"Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-"
    L"00A0C911CE86}\\Instance\\" +
    guidText(CLSID_BayerToRgb);
const std::wstring kFilterServer =
    L"Software\\Classes\\CLSID\\" + guidText(CLSID_BayerToRgb) + L"\\InprocServer32";

const wchar_t* const kFolderFiles64[] = {L"Vobx.ax",
                                         L"VobxTestCamera.ax",
                                         L"capture.exe",
                                         L"LICENSE",
                                         L"include\\vobx\\bayer_to_rgb.h",
                                         L"uninstall.exe"};
const wchar_t* const kFolderFiles32[] = {L"Vobx.ax", L"VobxTestCamera.ax", L"capture.exe"};

std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::wstring tempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every program the tests start gets up to five minutes.
DWORD run(const std::wstring& command) {
    return runProgram(command, 300000);
}

DWORD install(const wchar_t* installer, const std::wstring& options) {
    return run(L"\"" + moduleBesideProgram(installer) + L"\" /S" + options);
}

// The uninstall a user starts from the installed-programs list. The uninstaller normally copies
// itself to the temporary folder, starts the copy and returns at once; this makes that copy
// itself and waits for it, telling it where the install is (_?=), as NSIS documents.
DWORD uninstall(HKEY listing) {
    wchar_t command[MAX_PATH * 2];
    DWORD size = sizeof command;
    if (RegGetValueW(listing, nullptr, L"UninstallString", RRF_RT_REG_SZ, nullptr, command,
                     &size) != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    wchar_t folder[MAX_PATH];
    size = sizeof folder;
    if (RegGetValueW(listing, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder, &size) !=
        ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    std::wstring program = command;
    if (program.size() > 2 && program.front() == L'"')
        program = program.substr(1, program.find(L'"', 1) - 1);
    const std::wstring copy = tempFolder(L"vobx_uninstall.exe");
    if (!CopyFileW(program.c_str(), copy.c_str(), FALSE))
        return GetLastError();
    const DWORD code = run(L"\"" + copy + L"\" /S _?=" + folder);
    DeleteFileW(copy.c_str());
    return code;
}

// A key of the registry in one view, opened for reading; closed with the object.
struct Key {
    HKEY handle = nullptr;
    Key(HKEY root, const std::wstring& path, REGSAM view) {
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
            handle = nullptr;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle)
            RegCloseKey(handle);
    }
    explicit operator bool() const { return handle != nullptr; }
};

std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    const Key key(root, path, view);
    if (!key || RegQueryValueExW(key.handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                 &size) != ERROR_SUCCESS)
        return L"<missing>";
    return std::wstring(value, size / sizeof(wchar_t)).c_str();
}

// Every key below a root in one view with its values (name, type, data), as text.
using Snapshot = std::map<std::wstring, std::wstring>;

void addKey(HKEY key, const std::wstring& path, Snapshot& snapshot) {
    std::wostringstream values;
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                          data.data(), &dataBytes);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            break;
        values << L'[' << std::wstring(name.data(), nameChars) << L':' << type << L':';
        for (DWORD i = 0; status == ERROR_SUCCESS && i < dataBytes; ++i)
            values << std::hex << data[i] << L' ';
        values << L']';
    }
    snapshot[path] = values.str();
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &nameChars, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring child(name.data(), nameChars);
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            addKey(sub, path + L"\\" + child, snapshot);
            RegCloseKey(sub);
        }
    }
}

// HKLM\Software in both views (the classes, the filter mapper's data, the uninstall listing and
// the settings all live there) and HKCU\Software.
Snapshot takeSnapshot() {
    Snapshot snapshot;
    const struct {
        HKEY root;
        const wchar_t* name;
        REGSAM view;
    } roots[] = {{HKEY_LOCAL_MACHINE, L"HKLM64", KEY_WOW64_64KEY},
                 {HKEY_LOCAL_MACHINE, L"HKLM32", KEY_WOW64_32KEY},
                 {HKEY_CURRENT_USER, L"HKCU", KEY_WOW64_64KEY}};
    for (const auto& root : roots) {
        const Key key(root.root, L"Software", root.view);
        if (key)
            addKey(key.handle, std::wstring(root.name) + L"\\Software", snapshot);
    }
    return snapshot;
}

// The system device enumerator's category keys (CLSID\{category}\Instance) are the system's:
// Windows has them from the start, a fresh Wine prefix gets the video capture category's when
// the test camera is first registered, and unregistering leaves it, empty.
bool systemCategoryKey(const std::wstring& path, const std::wstring& values,
                       const Snapshot& snapshot) {
    const std::wstring category =
        L"\\CLSID\\" + guidText(CLSID_VideoInputDeviceCategory) + L"\\Instance";
    if (values.empty() && path.size() > category.size() &&
        lowered(path.substr(path.size() - category.size())) == lowered(category)) {
        const auto next = snapshot.upper_bound(path);
        return next == snapshot.end() || next->first.rfind(path + L"\\", 0) != 0;
    }
    return false;
}

// The keys that differ between two snapshots, for the failure message.
std::wstring differences(const Snapshot& before, const Snapshot& after) {
    std::wstring text;
    for (const auto& [path, values] : before) {
        const auto found = after.find(path);
        if (found == after.end())
            text += L"\n  removed " + path;
        else if (found->second != values)
            text += L"\n  changed " + path;
    }
    for (const auto& [path, values] : after)
        if (!before.count(path))
            text += L"\n  added " + path + L" " + values;
    return text;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The values of the filter mapper's key for the filter in one view, as text.
std::wstring filterRegistration(REGSAM view) {
    const Key key(HKEY_LOCAL_MACHINE, kFilterInstance, view);
    if (!key)
        return L"<missing>";
    Snapshot values;
    addKey(key.handle, L"", values);
    return values[L""];
}

// Frames the capture example of one bitness writes from a raw file through the test camera,
// converted by the installed filter: the first picture's bytes, empty when it failed.
std::vector<char> captureFrame(const std::wstring& folder, const wchar_t* out) {
    const std::wstring pictures = tempFolder(out);
    CreateDirectoryW(pictures.c_str(), nullptr);
    const std::wstring raw = pictures + L"\\frames.raw";
    {
        std::vector<char> frames(64 * 48 * 2);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<char>(i * 7 + i / 64);
        std::ofstream file(raw.c_str(), std::ios::binary);
        file.write(frames.data(), static_cast<std::streamsize>(frames.size()));
    }
    const DWORD code = run(L"\"" + folder + L"\\capture.exe\" --raw \"" + raw +
                           L"\" --width 64 --height 48 --frames 2 --out \"" + pictures + L"\"");
    EXPECT_EQ(code, 0u) << narrow(folder);
    std::vector<char> picture;
    {
        std::ifstream file((pictures + L"\\frame_000.bmp").c_str(), std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(file), {});
    }
    for (const wchar_t* name :
         {L"frame_000.bmp", L"frame_001.bmp", L"converted.bmp", L"frames.raw"})
        DeleteFileW((pictures + L"\\" + name).c_str());
    RemoveDirectoryW(pictures.c_str());
    return picture;
}

class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY))
            << "an install is left from an earlier run";
        before_ = takeSnapshot();
    }

    // Nothing of the install is left: the folders are gone and the registry is as before.
    void expectNothingLeft(const std::wstring& folder64, const std::wstring& folder32) {
        EXPECT_FALSE(exists(folder64)) << narrow(folder64);
        EXPECT_FALSE(exists(folder32)) << narrow(folder32);
        const Snapshot taken = takeSnapshot();
        Snapshot after = taken;
        std::erase_if(after, [&](const auto& entry) {
            return !before_.count(entry.first) &&
                   systemCategoryKey(entry.first, entry.second, taken);
        });
        EXPECT_TRUE(after == before_) << narrow(differences(before_, after));
    }

    Snapshot before_;
};

TEST_F(Installer, SilentInstallServesBothBitnessesAndUninstallLeavesNothing) {
    // What regsvr32 of each bitness writes for the filter, from the modules of the build.
    const std::wstring built = moduleBesideProgram(L"Vobx.ax");
    ASSERT_EQ(runRegsvr32(built, false), 0u);
    const std::wstring mapperData = filterRegistration(KEY_WOW64_64KEY);
    ASSERT_EQ(runRegsvr32(built, true), 0u);
    ASSERT_NE(mapperData, L"<missing>");
    before_ = takeSnapshot();

    ASSERT_EQ(install(VOBX_INSTALLER, L""), 0u);
    const std::wstring folder64 = environment(L"ProgramW6432") + L"\\vobx";
    const std::wstring folder32 = environment(L"ProgramFiles(x86)") + L"\\vobx";
    for (const wchar_t* file : kFolderFiles64)
        EXPECT_TRUE(exists(folder64 + L"\\" + file)) << narrow(file);
    for (const wchar_t* file : kFolderFiles32)
        EXPECT_TRUE(exists(folder32 + L"\\" + file)) << narrow(file);

    // Each bitness's classes point at its own folder's module, as its own regsvr32 wrote them.
    EXPECT_EQ(lowered(readString(HKEY_LOCAL_MACHINE, kFilterServer, nullptr, KEY_WOW64_64KEY)),
              lowered(folder64 + L"\\Vobx.ax"));
    EXPECT_EQ(lowered(readString(HKEY_LOCAL_MACHINE, kFilterServer, nullptr, KEY_WOW64_32KEY)),
              lowered(folder32 + L"\\Vobx.ax"));
    EXPECT_EQ(filterRegistration(KEY_WOW64_64KEY), mapperData);
    EXPECT_EQ(filterRegistration(KEY_WOW64_32KEY), mapperData);

    // The installed-programs list.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", KEY_WOW64_64KEY),
              VOBX_VERSION_TEXT);
    EXPECT_EQ(
        lowered(readString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", KEY_WOW64_64KEY)),
        lowered(folder64));

    // A program of each bitness builds its graph by intelligent connect, so the filter mapper
    // of its view finds the filter, and converts frames; both give the same picture.
    const std::vector<char> picture64 = captureFrame(folder64, L"vobx_installed64");
    const std::vector<char> picture32 = captureFrame(folder32, L"vobx_installed32");
    EXPECT_EQ(picture64.size(), 54u + 64 * 48 * 3);
    EXPECT_EQ(picture64, picture32);

    // This process creates the filter by its class from the installed module too.
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(filter->Release(), 0u);
    CoFreeUnusedLibrariesEx(0, 0);

    {
        const Key listing(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY);
        ASSERT_TRUE(listing);
        ASSERT_EQ(uninstall(listing.handle), 0u);
    }
    expectNothingLeft(folder64, folder32);
}

// A camera's settings as the filter of an install saves them to the registry (as it is
// destroyed, for an identity the application gave) and loads them again.
struct CameraSettings {
    LONG method = 0;
    LONG matrix = 0;
    double satU = 0;
    double satV = 0;
};

IBayerToRgbControl* filterForCamera() {
    IBayerToRgbControl* control = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control)),
              S_OK);
    if (control) {
        EXPECT_EQ(control->SetCameraId(0x1234, 42), S_OK);
    }
    return control;
}

void release(IBayerToRgbControl* control) {
    EXPECT_EQ(control->Release(), 0u);
    CoFreeUnusedLibrariesEx(0, 0);  // the module is unloaded before its files are replaced
}

void saveCameraSettings(const CameraSettings& settings) {
    IBayerToRgbControl* control = filterForCamera();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->SetDemosaicingMethod(settings.method), S_OK);
    EXPECT_EQ(control->SetCorrectionMatrix(settings.matrix), S_OK);
    EXPECT_EQ(control->SetSaturation(settings.satU, settings.satV), S_OK);
    release(control);
}

CameraSettings loadCameraSettings() {
    CameraSettings settings;
    IBayerToRgbControl* control = filterForCamera();
    if (!control)
        return settings;
    EXPECT_EQ(control->GetDemosaicingMethod(&settings.method), S_OK);
    EXPECT_EQ(control->GetCorrectionMatrix(&settings.matrix), S_OK);
    EXPECT_EQ(control->GetSaturation(&settings.satU, &settings.satV), S_OK);
    release(control);
    return settings;
}

TEST_F(Installer, UpgradeOverAnOlderInstallKeepsTheCameraSettings) {
    const std::wstring folder64 = tempFolder(L"vobx upgrade\\64");
    const std::wstring folder32 = tempFolder(L"vobx upgrade\\32");
    CreateDirectoryW(tempFolder(L"vobx upgrade").c_str(), nullptr);
    ASSERT_EQ(install(VOBX_OLDER_INSTALLER, L" /DIR32=\"" + folder32 + L"\" /D=" + folder64), 0u);
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", KEY_WOW64_64KEY),
              VOBX_OLDER_VERSION_TEXT);
    EXPECT_TRUE(exists(folder32 + L"\\Vobx.ax"));

    // An administrator switches the registry on; the filter then saves a camera's settings.
    HKEY settings = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_64KEY, nullptr, &settings, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    EXPECT_EQ(RegSetValueExW(settings, L"UseRegistry", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    RegCloseKey(settings);
    const CameraSettings saved{2, 1, 1.5, 0.75};
    saveCameraSettings(saved);
    const std::wstring cameraKey = std::wstring(kSettingsKey) + L"\\1234\\00000042\\Vobx";
    ASSERT_TRUE(Key(HKEY_LOCAL_MACHINE, cameraKey, KEY_WOW64_64KEY));

    // The newer installer, without folders given, goes where the older install is and leaves
    // out the header this time.
    ASSERT_EQ(install(VOBX_INSTALLER, L" /NOHEADER"), 0u);
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", KEY_WOW64_64KEY),
              VOBX_VERSION_TEXT);
    EXPECT_EQ(lowered(readString(HKEY_LOCAL_MACHINE, kFilterServer, nullptr, KEY_WOW64_32KEY)),
              lowered(folder32 + L"\\Vobx.ax"));
    EXPECT_TRUE(exists(folder64 + L"\\uninstall.exe"));
    EXPECT_FALSE(exists(folder64 + L"\\include"));
    const CameraSettings loaded = loadCameraSettings();
    EXPECT_EQ(loaded.method, saved.method);
    EXPECT_EQ(loaded.matrix, saved.matrix);
    EXPECT_EQ(loaded.satU, saved.satU);
    EXPECT_EQ(loaded.satV, saved.satV);

    {
        const Key listing(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY);
        ASSERT_TRUE(listing);
        ASSERT_EQ(uninstall(listing.handle), 0u);
    }
    // The camera's key the filter wrote is gone; the administrator's switch stays.
    EXPECT_FALSE(Key(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\1234", KEY_WOW64_64KEY));
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"UseRegistry",
                           RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kCompanyKey, KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    RemoveDirectoryW(tempFolder(L"vobx upgrade").c_str());
    expectNothingLeft(folder64, folder32);
}

}  // namespace
}  // namespace vobx::test
