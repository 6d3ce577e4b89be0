// Time per frame of the filter in a filter graph against the conversion alone, in one Windows
// process: a push source handing out one prepared 1280 x 1024 8-bit "GRBG" frame without copying
// it again -> Bayer To RGB (method 2, matrix 14, RGB32) -> Null Renderer, unclocked; then
// ConvertRawFrame over the same frame with the same settings. The filter runs twice: as Vobx.ax
// beside this program makes it (with its workers for large frames), and with one worker, the
// conversion on the streaming thread as in the loop it is compared with.
// Runs alternate so that a noisy machine slows both alike; medians and best runs are printed.
//   vobx_filter_graph_bench.exe [frames per run] [runs]

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "filter/bayer_to_rgb_filter.h"
#include "platform/push_source.h"

// Measures what a DirectShow graph adds to a plain conversion call. main prepares one noise frame
// and builds two GraphRun objects, one around the filter loaded from Vobx.ax and one around the
// filter linked in with one worker. After a warm-up, each round plays both graphs and then calls
// ConvertRawFrame in a loop, so the three timings of a round lie close together. The filter
// reports each delivered frame to countFrame, and play compares that shared count with the number
// expected. Failures go through check, which ends the process.
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

using vobx::mosaicCode;
using vobx::platform::PushSource;
using vobx::platform::RawVideoFormat;

constexpr LONG kWidth = 1280;
constexpr LONG kHeight = 1024;

// Frames the filter delivered in the current run, counted by its frame callback.
std::atomic<long> gDelivered{0};
// Called by the filter while play waits for graph events, hence the atomic counter.
HRESULT __stdcall countFrame(LONG_PTR, BYTE*, LONG, LONG) {
    ++gDelivered;
    return S_OK;
}

// The zero point is arbitrary, so only differences between two calls mean anything. With a
// frequency of 10,000,000, a difference of 25,000 ticks is 0.0025 s, or 2.5 ms.
double seconds() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Sorts its own copy, so the caller's run order stays as it was. The list must not be empty. Seven
// values give the fourth smallest; an even count gives the upper of the two middle values, index 2
// of 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fails the program with a message when a call did not succeed.
void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
        // std::exit does not unwind the stack, so no GraphRun destructor runs and callers need no
        // failure path after check.
        std::exit(1);
    }
}

// The filter from the module beside this program, without registration.
IBaseFilter* moduleFilter() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring module(path);
    module.resize(module.find_last_of(L'\\') + 1);
    module += L"Vobx.ax";
    // The handle is not freed here: the returned filter runs code from this module, which has to
    // stay loaded as long as the filter exists.
    const HMODULE library = LoadLibraryW(module.c_str());
    if (!library)
        check(HRESULT_FROM_WIN32(GetLastError()), "LoadLibrary(Vobx.ax)");
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    if (!getClassObject)
        check(E_NOINTERFACE, "DllGetClassObject");
    IClassFactory* factory = nullptr;
    check(getClassObject(CLSID_BayerToRgb, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
          "DllGetClassObject");
    IBaseFilter* filter = nullptr;
    check(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
          "CreateInstance");
    factory->Release();
    return filter;
}

// The filter of the code linked into this program with one worker.
IBaseFilter* oneWorkerFilter() {
    // Starts as a failure, so the check below passes only if create stores a success code.
    HRESULT hr = E_FAIL;
    IUnknown* inner =
        vobx::filter::BayerToRgbFilter::create(nullptr, &hr, vobx::filter::queryDisplayDepth, 1);
    check(hr, "BayerToRgbFilter::create");
    IBaseFilter* filter = nullptr;
    check(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), "IBaseFilter");
    // Drops the reference from create; the one added by QueryInterface keeps the object alive and
    // passes to the caller.
    inner->Release();
    return filter;
}

// Returns the first pin of the given direction with a reference that the caller must release, or
// null if there is none. Pins of the other direction are released as the loop passes them.
IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IEnumPins* pins = nullptr;
    check(filter->EnumPins(&pins), "EnumPins");
    IPin* pin = nullptr;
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

// Owns one connected graph that can be played repeatedly. It takes over the caller's reference to
// the filter and releases it in the destructor. Only one instance may play at a time, because all
// of them count into gDelivered.
class GraphRun {
  public:
    GraphRun(const std::vector<uint8_t>& frame, int frames, IBaseFilter* filter)
        : frames_(frames), filter_(filter) {
        check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              "FilterGraph");
        check(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)),
              "IMediaControl");
        check(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)),
              "IMediaEvent");
        RawVideoFormat format;
        format.subtype = MEDIASUBTYPE_VobxRaw8;
        format.width = kWidth;
        format.height = kHeight;
        format.mosaic = mosaicCode("GRBG");
        // Must equal frames_, since play fails the program when the number of callbacks differs.
        format.repeat = frames;
        format.fillOnce = true;
        source_ = PushSource::create(format, frame);
        if (!source_)
            check(E_OUTOFMEMORY, "PushSource");
        check(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer_)),
              "NullRenderer");
        check(graph_->AddFilter(source_, L"source"), "AddFilter(source)");
        check(graph_->AddFilter(filter_, L"Bayer To RGB"), "AddFilter(filter)");
        check(graph_->AddFilter(renderer_, L"renderer"), "AddFilter(renderer)");

        IBayerToRgbControl* control = nullptr;
        check(filter_->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control)),
              "IBayerToRgbControl");
        // Set before the output pin is connected, so that the restriction to 32 bits is in place
        // when the pins agree on a media type.
        check(control->SetFrameCallback(countFrame, 0, 32),
              "SetFrameCallback");  // RGB32 only, frames counted
        IPin* filterIn = firstPin(filter_, PINDIR_INPUT);
        IPin* filterOut = firstPin(filter_, PINDIR_OUTPUT);
        IPin* rendererIn = firstPin(renderer_, PINDIR_INPUT);
        // ConnectDirect joins exactly these two pins and inserts no converter filters between
        // them, so nothing else enters the measured time.
        check(graph_->ConnectDirect(source_->outputPin(), filterIn, nullptr), "connect input");
        check(graph_->ConnectDirect(filterOut, rendererIn, nullptr), "connect output");
        check(control->SetDemosaicingMethod(2), "SetDemosaicingMethod");
        check(control->SetCorrectionMatrix(14), "SetCorrectionMatrix");
        // The graph and the members hold their own references, so these local ones can go.
        control->Release();
        filterIn->Release();
        filterOut->Release();
        rendererIn->Release();

        IMediaFilter* graphFilter = nullptr;
        check(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)),
              "IMediaFilter");
        // Without a reference clock the renderer does not wait for presentation times, and frames
        // flow as fast as the filters handle them.
        check(graphFilter->SetSyncSource(nullptr), "SetSyncSource");
        graphFilter->Release();
    }

    ~GraphRun() {
        // Streaming has to end before the interfaces go away. The graph then drops its references
        // to the filters, and the releases after it give up this object's own.
        control_->Stop();
        control_->Release();
        events_->Release();
        graph_->Release();
        filter_->Release();
        renderer_->Release();
        source_->Release();
    }

    // Seconds from Run to the end of the stream.
    double play() {
        // Reset before Run, because frames may arrive as soon as the graph starts.
        gDelivered = 0;
        const double start = seconds();
        check(control_->Run(), "Run");
        // The events of this run up to its completion.
        for (;;) {
            long code = 0;
            LONG_PTR param1 = 0;
            LONG_PTR param2 = 0;
            const HRESULT hr = events_->GetEvent(&code, &param1, &param2, 60000);
            // GetEvent gives E_ABORT when its 60 s wait ends without an event. While frames are
            // outstanding the loop waits again; once all are counted, the check below ends the
            // program instead.
            if (hr == E_ABORT && gDelivered < frames_)
                continue;  // woken with nothing queued
            check(hr, "GetEvent");
            events_->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE)
                break;
            if (code == EC_ERRORABORT || code == EC_USERABORT)
                check(E_FAIL, "stream");
        }
        // Taken before Stop, so the time includes starting the graph but not stopping it.
        const double elapsed = seconds() - start;
        // A graph does not stop by itself at EC_COMPLETE; stopping it here lets the next play
        // start from the stopped state.
        check(control_->Stop(), "Stop");
        if (gDelivered != frames_)
            check(E_FAIL, "every frame delivered");
        return elapsed;
    }

  private:
    const long frames_;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEvent* events_ = nullptr;
    PushSource* source_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max raises that to 1, so the division by
    // frames and the medians always have something to work on.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");

    // The fixed seed gives the same noise in every run of the program.
    std::mt19937 generator(1);
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight);
    for (uint8_t& sample : frame)
        sample = static_cast<uint8_t>(generator());
    // Value initialisation leaves pixelFormat at 0, which is 8-bit input.
    vobx::RawFrameFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.firstPixelGreen = 1;
    format.bottomUp = 1;
    vobx::ConversionSettings settings;
    // Method and matrix must match those set in the GraphRun constructor, or the ratios would
    // compare different work.
    settings.demosaicMethod = 2;
    settings.correctionMatrix = 14;
    vobx::RebuildColorMatrix(settings, vobx::CorrectionMatrixTable{});
    std::vector<uint8_t> output(vobx::outputStride(kWidth, 32) * kHeight);

    std::vector<double> moduleTimes;
    std::vector<double> oneWorkerTimes;
    std::vector<double> directTimes;
    {
        // Both graphs live in this inner block so that their COM references are released before
        // CoUninitialize.
        GraphRun module(frame, frames, moduleFilter());
        GraphRun oneWorker(frame, frames, oneWorkerFilter());
        // Warm-up: allocators, workers, first touch of the buffers.
        module.play();
        oneWorker.play();
        for (int run = 0; run < runs; ++run) {
            // Stored as seconds per frame: a run of 0.75 s over 300 frames gives 0.0025.
            moduleTimes.push_back(module.play() / frames);
            oneWorkerTimes.push_back(oneWorker.play() / frames);
            const double start = seconds();
            for (int k = 0; k < frames; ++k) {
                if (!vobx::ConvertRawFrame(output.data(), frame.data(), 32, format, settings))
                    check(E_FAIL, "ConvertRawFrame");
            }
            directTimes.push_back((seconds() - start) / frames);
        }
    }
    const auto best = [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    };
    const double direct = median(directTimes);
    const double directBest = best(directTimes);
    std::printf("1280 x 1024 GRBG 8-bit, method 2, matrix 14, RGB32; %d frames x %d runs\n", frames,
                runs);
    std::printf("  per frame, median (best) of the runs; ratio to the conversion alone:\n");
    std::printf("  ConvertRawFrame alone:                       %.3f ms (%.3f ms)\n", direct * 1e3,
                directBest * 1e3);
    // Medians are divided by the direct median and best runs by the direct best: 2.1 ms against
    // 2.0 ms prints as 1.050. The pairs hold pointers, so the lists are not copied.
    for (const auto& [name, times] : {std::pair{"graph, Vobx.ax as made:     ", &moduleTimes},
                                      std::pair{"graph, filter with 1 worker:", &oneWorkerTimes}}) {
        std::printf("  %s %.3f ms (%.3f ms), ratio %.3f (%.3f)\n", name, median(*times) * 1e3,
                    best(*times) * 1e3, median(*times) / direct, best(*times) / directBest);
    }
    // The goal is only printed, for comparison with the one-worker line; missing it does not
    // change the exit code.
    std::printf("  goal for the graph with the conversion on its streaming thread: at most 1.05\n");
    CoUninitialize();
    return 0;
}
