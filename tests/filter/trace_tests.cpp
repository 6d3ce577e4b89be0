// The filter's debug channel, read as a debugger reads it: the test program starts itself as a
// debuggee with the trace switched on or off, the debuggee drives the registered filter through
// a refused type, a connection, a frame skipped for each of the three reasons, a link to a test
// camera whose property calls fail and the tone page's commits, and the test collects the lines
// of OUTPUT_DEBUG_STRING_EVENT in its debug loop.

#include <windows.h>

#include <commctrl.h>
#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "pages/resource.h"
#include "tests/filter/doubles.h"
#include "tests/support/windows/support.h"
#include "tools/test_camera/test_camera.h"

namespace vobx::test {
namespace {

// The argument that makes this program the debuggee.
constexpr char kDebuggeeFlag[] = "--trace-debuggee";

// The debuggee's part: every step must go as planned, else it names the step and fails.
int fail(const char* step, HRESULT hr) {
    // Returns 1 so that callers can store it straight in their result. It ends up as the
    // debuggee's exit code, which the tests compare with 0.
    std::fprintf(stderr, "debuggee: %s gave 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return 1;
}

int driveFilter() {
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return fail("creating the filter", hr);
    IPin* input = nullptr;
    IPin* output = nullptr;
    IBayerToRgbControl* control = nullptr;
    // The results are not looked at here; the pointers start as null, and the check below catches
    // whichever was not filled in.
    filter->FindPin(L"In", &input);
    filter->FindPin(L"Out", &output);
    filter->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control));
    if (!input || !output || !control)
        return fail("the pins and the control interface", E_NOINTERFACE);
    // The test pins live in the inner block, so they are destroyed before the filter's last
    // reference is checked below.
    int result = 0;
    {
        // An RGB type offered to the raw input.
        const platform::MediaType rgb = rawType(MEDIASUBTYPE_RGB24, 64, 48, 0, 9216);
        // A refusal is S_FALSE, which is a success code, so FAILED() would not tell it from
        // acceptance.
        if ((hr = input->QueryAccept(&rgb)) != S_FALSE)
            result = fail("offering RGB24 to the input", hr);

        // One byte per pixel gives 64 x 48 = 3072 bytes, the size of the full frame sent below.
        // The input is connected before the output, which is also the order of the expected trace
        // lines.
        SourcePin source(rawType(MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), 3072));
        SinkPin sink(MEDIASUBTYPE_RGB32);
        if (FAILED(hr = source.connect(input, 1 << 16)))
            result = fail("connecting the input", hr);
        else if (FAILED(hr = output->Connect(&sink, nullptr)))
            result = fail("connecting the output", hr);
        else if (FAILED(hr = filter->Pause()))
            result = fail("pausing", hr);
        OutgoingSample frame;
        frame.data.assign(3072, 0x40);
        // Only the stated length shrinks to 100; the copied data keeps its 3072 bytes.
        OutgoingSample shortFrame = frame;
        shortFrame.length = 100;
        // No method yet (no camera upstream), then one the frame converts with.
        if (result == 0 && (hr = source.send(frame)) != S_OK)
            result = fail("a frame without a method", hr);
        // The method has to be set before the short frame is sent, or that frame would be skipped
        // for the missing method and not for its length.
        if (result == 0 && (hr = control->SetDemosaicingMethod(2)) != S_OK)
            result = fail("SetDemosaicingMethod", hr);
        // A skipped frame still gives S_OK, so the skip shows only in the trace and in the sink
        // receiving nothing.
        if (result == 0 && (hr = source.send(shortFrame)) != S_OK)
            result = fail("a short frame", hr);
        // The agreed allocator's buffers shrunk below the image after the connection.
        filter->Stop();
        // One buffer of 1000 bytes is far below the 32-bit image of 64 x 48 x 4 = 12288 bytes. The
        // filter is stopped first because the standard memory allocator refuses new properties
        // while it is committed.
        ALLOCATOR_PROPERTIES small = {1, 1000, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        if (result == 0 && FAILED(hr = sink.notified->SetProperties(&small, &actual)))
            result = fail("shrinking the output buffers", hr);
        if (result == 0 && FAILED(hr = filter->Pause()))
            result = fail("pausing again", hr);
        // This frame has its full length and a method, so the small output buffer is the one
        // reason left to skip it.
        if (result == 0 && (hr = source.send(frame)) != S_OK)
            result = fail("a frame into a small buffer", hr);
        // Covers all three sends: none of them may have reached the sink.
        if (result == 0 && !sink.received.empty())
            result = fail("delivering a skipped frame", E_FAIL);
        // Runs after a failed step too. Disconnecting one DirectShow pin does not disconnect its
        // partner, so both ends of the output connection are told.
        filter->Stop();
        source.disconnect();
        output->Disconnect();
        sink.Disconnect();
    }
    control->Release();
    output->Release();
    input->Release();
    // The pins and the control interface are already released, so a count other than 0 means
    // something still holds the filter.
    if (filter->Release() != 0)
        result = fail("the filter's last reference", E_FAIL);
    return result;
}

// How the test camera fails: its matrix list and settings record cannot be read, and it takes
// neither a colour matrix nor a settings record.
void breakCamera(IVobxTestCamera* camera) {
    // S_OK in getStatus leaves the camera's present answer to reads as it is, while setStatus is
    // written in any case.
    const struct {
        ULONG property;
        HRESULT getStatus;
        HRESULT setStatus;
    } failures[] = {
        {kTestCameraMatrixList, E_FAIL, S_OK},
        {kTestCameraSettingsRecord, E_FAIL, E_FAIL},
        {kTestCameraColourMatrix, S_OK, E_FAIL},
    };
    for (const auto& failure : failures) {
        // The present answer is fetched first so that only its status fields change and the rest
        // goes back as it was.
        VobxTestCameraAnswer answer = {};
        camera->GetAnswer(failure.property, &answer);
        if (FAILED(failure.getStatus))
            answer.sizeStatus = answer.getStatus = failure.getStatus;
        answer.setStatus = failure.setStatus;
        camera->SetAnswer(failure.property, &answer);
    }
}

// The filter behind the failing test camera in a graph, connected and disconnected.
int linkFailingCamera() {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* camera = nullptr;
    IBaseFilter* filter = nullptr;
    IVobxTestCamera* configure = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    // Each step runs only if the one before succeeded, so the single check after the chain reports
    // the first failure.
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&camera));
    if (SUCCEEDED(hr))
        hr = camera->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&configure));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return fail("creating the graph, the test camera and the filter", hr);
    // The failures must be in place before the pins connect, because the expected trace has the
    // link fail while it reads from the camera.
    breakCamera(configure);
    IPin* out = findPin(camera, PINDIR_OUTPUT);
    IPin* in = findPin(filter, PINDIR_INPUT);
    int result = 0;
    // ConnectDirect works on pins whose filters are already in the graph, so both are added first.
    // The null type leaves the choice of media type to the pins.
    if (FAILED(hr = graph->AddFilter(camera, L"Camera")) ||
        FAILED(hr = graph->AddFilter(filter, L"Bayer To RGB")))
        result = fail("adding the filters", hr);
    else if (!out || !in || FAILED(hr = graph->ConnectDirect(out, in, nullptr)))
        result = fail("connecting the camera", hr);
    else if (FAILED(hr = graph->Disconnect(in)) || FAILED(hr = graph->Disconnect(out)))
        result = fail("disconnecting the camera", hr);
    // The pins may be null when findPin found none, hence the check.
    for (IUnknown* object : {static_cast<IUnknown*>(in), static_cast<IUnknown*>(out),
                             static_cast<IUnknown*>(configure)}) {
        if (object)
            object->Release();
    }
    // The graph holds its own references to both filters. Removing them makes it let go, so the
    // releases below can reach 0.
    graph->RemoveFilter(filter);
    graph->RemoveFilter(camera);
    if (filter->Release() != 0 || camera->Release() != 0)
        result = fail("the filters' last references", E_FAIL);
    graph->Release();
    return result;
}

// The tone page on a filter: opened in a window of its own, gamma moved, applied and closed;
// the apply and the close each commit.
int commitTonePage() {
    IBaseFilter* filter = nullptr;
    IPropertyPage* page = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_BayerToRgbPage3, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IPropertyPage, reinterpret_cast<void**>(&page));
    if (FAILED(hr))
        return fail("creating the filter and the tone page", hr);
    // The window is created without WS_VISIBLE and serves as the parent of the page's dialog.
    // STATIC is a system class, so none has to be registered.
    const HWND frame = CreateWindowExW(0, L"STATIC", L"pages", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                       nullptr, nullptr, nullptr, nullptr);
    TestSite site;
    IUnknown* objects[] = {filter};
    const RECT place = {8, 8, 400, 300};
    int result = 0;
    if (!frame)
        result = fail("creating a frame window", HRESULT_FROM_WIN32(GetLastError()));
    else if (FAILED(hr = page->SetPageSite(&site)) || FAILED(hr = page->SetObjects(1, objects)) ||
             FAILED(hr = page->Activate(frame, &place, FALSE)))
        result = fail("opening the tone page", hr);
    // The dialog is reached as the frame's first child, since IPropertyPage gives out no window
    // handle.
    const HWND dialog = frame ? GetWindow(frame, GW_CHILD) : nullptr;
    const HWND gamma = dialog ? GetDlgItem(dialog, IDC_GAMMA) : nullptr;
    if (result == 0 && !gamma)
        result = fail("finding the gamma trackbar", E_FAIL);
    if (result == 0) {
        // TBM_SETPOS moves the thumb without notifying the parent. The WM_HSCROLL that a user's
        // drag would cause is therefore sent by hand, with the trackbar's handle in lParam.
        SendMessageW(gamma, TBM_SETPOS, TRUE, 150);
        SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 150),
                     reinterpret_cast<LPARAM>(gamma));
        if (FAILED(hr = page->Apply()))
            result = fail("applying the tone page", hr);
    }
    // The page is closed in the reverse order of its opening. SetObjects with 0 makes it drop the
    // filter, without which the filter's count below could not reach 0.
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    if (frame)
        DestroyWindow(frame);
    if (page->Release() != 0 || filter->Release() != 0)
        result = fail("the page's and the filter's last references", E_FAIL);
    return result;
}

// Registers both modules, runs the three scenarios until one fails, and unregisters in any case.
// The result becomes the exit code of the process.
int debuggeeMain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring modules[] = {moduleBesideProgram(L"Vobx.ax"),
                                    moduleBesideProgram(L"VobxTestCamera.ax")};
    int result = 0;
    for (const std::wstring& module : modules) {
        if (runRegsvr32(module, false) != 0)
            result = fail("regsvr32", E_FAIL);
    }
    if (result == 0)
        result = driveFilter();
    if (result == 0)
        result = linkFailingCamera();
    if (result == 0)
        result = commitTonePage();
    // The delay of 0 unloads modules without live objects at once instead of after COM's usual
    // wait, so they are gone before they are unregistered.
    CoFreeUnusedLibrariesEx(0, 0);
    for (const std::wstring& module : modules) {
        if (runRegsvr32(module, true) != 0)
            result = fail("regsvr32 /u", E_FAIL);
    }
    CoUninitialize();
    return result;
}

// What a debugger sees of the debuggee: the debug output strings and the exit code.
struct Debugged {
    std::vector<std::wstring> lines;
    // Keeps this value when the process could not be started or timed out, so the tests'
    // comparison with 0 fails then as well.
    DWORD exitCode = STILL_ACTIVE;
};

// The text lies in the debuggee's memory, so it must be read while the debuggee is halted at the
// event, before ContinueDebugEvent.
std::wstring debugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const SIZE_T units = info.nDebugStringLength;
    if (info.fUnicode) {
        std::wstring text(units, L'\0');
        SIZE_T read = 0;
        ReadProcessMemory(process, info.lpDebugStringData, text.data(), units * sizeof(wchar_t),
                          &read);
        // Keeps only what was really read; when nothing was, the result is empty. Going through
        // c_str() on the next line also drops the terminating null and whatever follows it.
        text.resize(read / sizeof(wchar_t));
        return std::wstring(text.c_str());
    }
    std::string text(units, '\0');
    SIZE_T read = 0;
    ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, &read);
    text.resize(read);
    // Each byte is widened on its own, which keeps ASCII text unchanged.
    return std::wstring(text.begin(), text.begin() + std::string(text.c_str()).size());
}

// Runs this program as a debuggee with VOBX_TRACE set to `trace` (nullptr: unset) and collects
// its debug output until it exits.
Debugged debug(const wchar_t* trace) {
    Debugged seen;
    // The child is given no environment block, so it inherits this process's variables at
    // creation. That is why the variable is set before CreateProcessW and removed right after it.
    SetEnvironmentVariableW(L"VOBX_TRACE", trace);
    const std::string flag = kDebuggeeFlag;
    // The path is quoted because it may contain spaces. CreateProcessW may write to the command
    // line, so it needs this modifiable string.
    std::wstring command = L"\"" + moduleBesideProgram(L"vobx_filter_trace_tests.exe") + L"\" " +
                           std::wstring(flag.begin(), flag.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With DEBUG_ONLY_THIS_PROCESS, processes that the debuggee starts in turn are not debugged,
    // so their output does not reach this loop.
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                       nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"VOBX_TRACE", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
        return seen;
    }
    std::wstring pending;  // a line may come in pieces
    for (;;) {
        DEBUG_EVENT event = {};
        // The limit is in milliseconds and applies to each wait, not to the whole run; every event
        // starts it afresh.
        if (!WaitForDebugEvent(&event, 1000 * kWaitTimeout.count())) {
            ADD_FAILURE() << "the debuggee sent nothing for " << kWaitTimeout.count() << " s";
            TerminateProcess(process.hProcess, 1);
            break;
        }
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT:
                pending += debugString(process.hProcess, event.u.DebugString);
                // Moves complete lines out and keeps the rest for the next event. After "a\nb" and
                // then "c\n", the lines are "a" and "bc".
                for (size_t end; (end = pending.find(L'\n')) != std::wstring::npos;) {
                    seen.lines.push_back(pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
                break;
            // DBG_EXCEPTION_NOT_HANDLED passes an exception on to the debuggee's own handlers,
            // whereas DBG_CONTINUE would hide it from them.
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint goes on; every other exception is the debuggee's own.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    continuation = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger owns the file handle that comes with this event and with each DLL
                // load, so it has to close it.
                if (event.u.CreateProcessInfo.hFile)
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile)
                    CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                seen.exitCode = event.u.ExitProcess.dwExitCode;
                break;
            default:
                break;
        }
        // The debuggee's threads stand still until this call. The exit event must be continued
        // too, or the process could not finish, so the loop is left only afterwards.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    // Text that came without a final line break still counts as a line.
    if (!pending.empty())
        seen.lines.push_back(pending);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seen;
}

// Keeps lines that begin with the filter's prefix and cuts off its six characters: "Vobx: output
// type set" becomes "output type set". Debug output from other modules in the process is dropped.
std::vector<std::wstring> filterLines(const Debugged& seen) {
    std::vector<std::wstring> lines;
    for (const std::wstring& line : seen.lines) {
        if (line.rfind(L"Vobx: ", 0) == 0)
            lines.push_back(line.substr(6));
    }
    return lines;
}

// Cuts each character down to one byte, which serves the failure messages; the comparisons use the
// wide text.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::string joined(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const std::wstring& line : lines)
        text += "\n  " + narrow(line);
    return text;
}

TEST(Trace, NamesRefusalsTypesSkippedFramesFailedCameraStepsAndPageCommits) {
    const Debugged seen = debug(L"1");
    EXPECT_EQ(seen.exitCode, 0u);
    const std::vector<std::wstring> lines = filterLines(seen);
    // In the order the debuggee caused them; other lines may come between.
    const wchar_t* const expected[] = {
        L"type refused: input: the subtype is none of the four raw subtypes",
        L"input type set: 64 x 48 bottom-up, pixel format 0, mosaic \"GRBG\" (monochrome 0, "
        L"interlaced 0)",
        L"camera link: no source filter upstream; no camera",
        L"output type set: RGB32, 64 x 48",
        L"frame skipped: no conversion of 64 x 48 pixel format 0 (monochrome 0, interlaced 0) to "
        L"32 bits with method -1",
        L"frame skipped: the input sample holds 100 bytes, a frame 3072",
        L"frame skipped: the output buffer holds 1000 bytes, the 32-bit image 12288",
        L"camera link: no matrix list from the camera; the registry's are used",
        L"camera link: the camera's settings record could not be read",
        L"camera link: sending the colour matrix failed: 0x80004005",
        L"camera link: saving the settings record (88 bytes) failed: 0x80004005",
        // Apply sends the values read at opening, closing the ones shown (gamma 150 is 3.16).
        L"tone page commit: gamma 100 (0x00000000), contrast 100 (0x00000000), brightness 0 "
        L"(0x00000000)",
        L"tone page commit: gamma 316 (0x00000000), contrast 100 (0x00000000), brightness 0 "
        L"(0x00000000)",
    };
    // Looks for the expected lines as a subsequence. The index stays on a match, and as
    // neighbouring expected lines differ, the next search moves past it. Once a line is missing,
    // the index has reached the end and the lines after it fail as well.
    size_t next = 0;
    for (const wchar_t* line : expected) {
        while (next < lines.size() && lines[next] != line)
            ++next;
        EXPECT_LT(next, lines.size()) << "missing in order: " << narrow(line) << joined(lines);
    }
}

TEST(Trace, IsSilentUnlessSwitchedOn) {
    // The cast gives both list elements the same type, which the loop needs to deduce the list. An
    // unset variable and "0" must both mean off.
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"0"}) {
        const Debugged seen = debug(value);
        // Shows that the debuggee went through its steps, so the silence is not that of a run that
        // broke off early.
        EXPECT_EQ(seen.exitCode, 0u);
        EXPECT_TRUE(filterLines(seen).empty()) << joined(filterLines(seen));
    }
}

}  // namespace
}  // namespace vobx::test

int main(int argc, char** argv) {
    // Decided before GoogleTest starts, so the debuggee never runs the tests; otherwise it would
    // start debuggees of its own.
    if (argc == 2 && std::string(argv[1]) == vobx::test::kDebuggeeFlag)
        return vobx::test::debuggeeMain();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
