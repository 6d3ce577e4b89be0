/*
 * Implements the shared helpers for COM queries, graph events, registry reads and child processes.
 * The interface checks return gtest assertion results, while the registry and process helpers
 * return plain values for the test to compare. ComEnvironment ties the process helpers together,
 * registering its module through runRegsvr32() and runProgram() before the tests and unregistering
 * it afterwards.
 */
#include "tests/support/windows/support.h"

#include <algorithm>
#include <cwctype>

namespace vobx::test {

HRESULT TestSite::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
        *out = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG refCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

::testing::AssertionResult hasInterface(IUnknown* object, REFIID iid) {
    IUnknown* answer = nullptr;
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
    if (hr != S_OK || !answer)
        return ::testing::AssertionFailure() << "QueryInterface gave 0x" << std::hex << hr;
    answer->Release();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult lacksInterface(IUnknown* object, REFIID iid) {
    // Starts as a non-null marker, so a QueryInterface that fails without clearing its out pointer
    // is caught too.
    IUnknown* answer = reinterpret_cast<IUnknown*>(1);
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
    if (hr == E_NOINTERFACE && !answer)
        return ::testing::AssertionSuccess();
    if (SUCCEEDED(hr) && answer)
        answer->Release();
    return ::testing::AssertionFailure() << "QueryInterface gave 0x" << std::hex << hr;
}

IPin* findPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    // Next() gives each pin with a reference. The matching pin leaves the loop still holding it
    // for the caller; the others are released and reset, so nullptr remains when none matches.
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction)
            break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

GraphEvents eventsUntil(IMediaEventEx* events, long wanted) {
    GraphEvents seen;
    // kWaitTimeout counts seconds, so 20 becomes 20000 ms. The deadline is shared by the whole
    // loop, so a stream of unwanted events cannot extend the wait.
    const ULONGLONG deadline = GetTickCount64() + 1000 * kWaitTimeout.count();
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // E_ABORT also comes back at once when the queue's event was set but nothing is queued
        // any more: wait again until the deadline.
        const HRESULT hr =
            events->GetEvent(&code, &param1, &param2, static_cast<long>(deadline - now));
        if (hr == E_ABORT)
            continue;
        if (hr != S_OK)
            break;
        // Frees what the event's parameters may own. The param1 stored next is therefore only a
        // number to compare, not a pointer to follow.
        events->FreeEventParams(code, param1, param2);
        seen.emplace_back(code, param1);
        if (code == wanted)
            break;
    }
    return seen;
}

size_t countEvents(const GraphEvents& events, long code) {
    size_t n = 0;
    for (const auto& event : events)
        n += event.first == code;
    return n;
}

std::wstring guidText(REFGUID guid) {
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

std::wstring lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

std::set<std::wstring> subkeys(const std::wstring& path) {
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExW overwrites length with the length of the name it found, so the full
        // capacity has to be set again on each pass.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.insert(lowered(name));
    }
    RegCloseKey(key);
    return names;
}

std::wstring readString(const std::wstring& path, const wchar_t* value) {
    wchar_t data[MAX_PATH * 2] = {};
    // The size is in bytes, not characters. A value of another type or one too long for the buffer
    // also reads as "<missing>".
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return data;
}

std::wstring moduleBesideProgram(const wchar_t* fileName) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the trailing backslash: for C:\t\a.exe the last one is at index 4, so five characters
    // remain, C:\t\.
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + fileName;
}

// The command is taken by value because CreateProcessW may write into the command line buffer it
// is given.
DWORD runProgram(std::wstring command, DWORD timeoutMs) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // Wine's loader now and then fails to start a process on a busy machine and reports
    // ERROR_INTERNAL_ERROR before the program runs at all; that start is tried once more.
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    if (!started && GetLastError() == ERROR_INTERNAL_ERROR)
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process);
    if (!started)
        return GetLastError();
    // This value stands unless the process ends in time. After a timeout the child is not
    // terminated; only the handles are closed.
    DWORD code = WAIT_TIMEOUT;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

DWORD runRegsvr32(const std::wstring& module, bool unregister) {
    std::wstring command = L"regsvr32.exe /s ";
    if (unregister)
        command += L"/u ";
    // The quotes keep a module path with spaces as one argument. The child gets 60 seconds to
    // finish.
    return runProgram(command + L"\"" + module + L"\"", 60000);
}

void ComEnvironment::SetUp() {
    // Main has already initialised COM on this thread, so this call gives S_FALSE, which counts as
    // success and still needs the matching CoUninitialize in TearDown().
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(runRegsvr32(module_, false), 0u);
}

void ComEnvironment::TearDown() {
    // EXPECT rather than ASSERT, so a failed unregistration is reported but CoUninitialize still
    // runs.
    EXPECT_EQ(runRegsvr32(module_, true), 0u);
    CoUninitialize();
}

HRESULT unexpectedCall(const char* method) {
    // ADD_FAILURE does not return from the function, so the test double still gets an HRESULT to
    // hand back.
    ADD_FAILURE() << "unexpected call: " << method;
    return E_UNEXPECTED;
}

}  // namespace vobx::test
