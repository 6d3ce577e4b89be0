#pragma once
// Helpers of every Wine-run test program: COM reference checks, registry reads, a module's path
// beside the program and its registration through regsvr32 in a child process, an event-style
// waiter for conditions set by streaming threads, and the report of a call no test planned for.

#include <windows.h>

#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vobx::test {

// Generous: a wait that runs out fails the test instead of hanging it.
inline constexpr std::chrono::seconds kWaitTimeout{20};

// The current reference count of an object (AddRef then Release).
ULONG refCount(IUnknown* object);
// Whether object answers iid, and (when it does) that the answer holds a reference.
::testing::AssertionResult hasInterface(IUnknown* object, REFIID iid);
::testing::AssertionResult lacksInterface(IUnknown* object, REFIID iid);

// The registry under HKEY_CLASSES_ROOT: a GUID in its registry spelling, a lower-case copy, the
// names of a key's subkeys (lower case), a string value ("<missing>" when absent).
std::wstring guidText(REFGUID guid);
std::wstring lowered(std::wstring text);
std::set<std::wstring> subkeys(const std::wstring& path);
std::wstring readString(const std::wstring& path, const wchar_t* value);

// The path of a module in the test program's own folder.
std::wstring moduleBesideProgram(const wchar_t* fileName);
// Exit code of a command line run as a separate process; WAIT_TIMEOUT when it has not ended
// within the timeout, the error of CreateProcessW when it cannot start.
DWORD runProgram(std::wstring command, DWORD timeoutMs);
// Exit code of "regsvr32 /s [/u] module", run as a separate process.
DWORD runRegsvr32(const std::wstring& module, bool unregister);

// COM for the test program (single-threaded apartment, as the pages need) and a module
// registered for the whole program.
class ComEnvironment : public ::testing::Environment {
  public:
    explicit ComEnvironment(std::wstring module) : module_(std::move(module)) {}
    void SetUp() override;
    void TearDown() override;

  private:
    std::wstring module_;
};

// A call the test did not plan for, made on a test double: fails the test, naming the method, and
// gives E_UNEXPECTED for the double to return.
HRESULT unexpectedCall(const char* method);

// The first pin of a filter in a direction (AddRef'd), or nullptr.
IPin* findPin(IBaseFilter* filter, PIN_DIRECTION direction);

// A graph's events (code, first parameter) up to and including the one wanted, or all of them
// until kWaitTimeout runs out.
using GraphEvents = std::vector<std::pair<long, LONG_PTR>>;
GraphEvents eventsUntil(IMediaEventEx* events, long wanted);
size_t countEvents(const GraphEvents& events, long code);
inline bool endsWith(const GraphEvents& events, long code) {
    return !events.empty() && events.back().first == code;
}

// A property page site of the tests' own: counts its references and records the status changes
// a page reports.
class TestSite final : public IPropertyPageSite {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
        statusChanges.push_back(flags);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    ULONG refs = 1;
    std::vector<DWORD> statusChanges;
};

// A condition that streaming threads update and the test thread waits for.
class Waiter {
  public:
    template <class Update>
    void update(Update change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // True when the condition held before the timeout.
    template <class Condition>
    bool waitFor(Condition condition, std::chrono::milliseconds timeout = kWaitTimeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, condition);
    }
    std::mutex& mutex() { return mutex_; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace vobx::test
