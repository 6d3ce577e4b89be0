/*
 * Runs regsvr32 on a module and checks COM objects for the platform tests. ComEnvironment starts
 * COM and registers the module before the tests, then undoes both in reverse order. The interface
 * checks release what they obtain, so they leave reference counts unchanged.
 */
#include "tests/platform/support.h"

namespace vobx::test {

// COM offers no way to read a count, so this adds a reference and returns what Release reports
// after dropping it.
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
    // A non-null start shows whether the failed query cleared the pointer, as COM requires.
    IUnknown* answer = reinterpret_cast<IUnknown*>(1);
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
    if (hr == E_NOINTERFACE && !answer)
        return ::testing::AssertionSuccess();
    if (SUCCEEDED(hr) && answer)
        answer->Release();
    return ::testing::AssertionFailure() << "QueryInterface gave 0x" << std::hex << hr;
}

std::wstring moduleBesideProgram(const wchar_t* fileName) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the last backslash so that the file name can be appended directly.
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + fileName;
}

DWORD runRegsvr32(const std::wstring& module, bool unregister) {
    std::wstring command = L"regsvr32.exe /s ";
    if (unregister)
        command += L"/u ";
    command += L"\"" + module + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return GetLastError();
    // Stays as the result if the process hasn't ended after 60 seconds, so a timeout also reads as
    // a failure.
    DWORD code = WAIT_TIMEOUT;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

void ComEnvironment::SetUp() {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(runRegsvr32(module_, false), 0u);
}

void ComEnvironment::TearDown() {
    EXPECT_EQ(runRegsvr32(module_, true), 0u);
    CoUninitialize();
}

}  // namespace vobx::test
