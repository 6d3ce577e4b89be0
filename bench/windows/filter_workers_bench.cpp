// Frames per second of the filter in Wine's filter graph, run on demand (not a test): a push
// source plays one stored raw frame over and over without copying it -> Bayer To RGB -> Null
// Renderer, with no clock, so the graph runs as fast as the conversion goes. The same graph is
// timed with the filter's parallel road off (one worker) and on (the filter's default workers).
// Methods 0, 1, 2, 8 and 9 are set through the control interface. Method 3, which that setter
// refuses, comes as a camera's stored settings: the source is then the test camera
// (VobxTestCamera.ax beside this program) with a settings record of method 3; it has no stored
// frame to repeat, so it plays `frames` distinct frames and copies each into its buffer.
//
//   scripts/bench-filter-graph --workers [width height method frames]   (default 5472 3648 3 16)

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/parallel.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "filter/bayer_to_rgb_filter.h"
#include "platform/push_source.h"
#include "settings/byte_order.h"
#include "settings/settings_record.h"
#include "tools/test_camera/test_camera.h"

EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

using vobx::platform::PushSource;
using vobx::platform::RawVideoFormat;

bool check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        std::fprintf(stderr, "filter_workers_bench: %s failed (0x%08lx)\n", what,
                     static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

// The first input pin of a filter (AddRef'd), or nullptr.
IPin* inputPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        pin->QueryDirection(&direction);
        if (direction == PINDIR_INPUT)
            break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

std::vector<uint8_t> noise(size_t bytes) {
    std::mt19937 generator(5);
    std::vector<uint8_t> v(bytes);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(generator());
    return v;
}

// A push source playing one stored frame `frames` times without copying it.
IBaseFilter* pushSource(int width, int height, int frames) {
    RawVideoFormat format;
    format.width = width;
    format.height = -height;  // top-down, as cameras deliver
    format.mosaic = vobx::mosaicCode("GRBG");
    format.repeat = frames;
    format.fillOnce = true;
    return PushSource::create(format, noise(static_cast<size_t>(width) * height));
}

// The test camera from the module beside this program, with an identity and a settings
// record of method 3 without colour matrix, playing `frames` frames.
IBaseFilter* cameraSource(int width, int height, int frames) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring module(path);
    module.resize(module.find_last_of(L'\\') + 1);
    module += L"VobxTestCamera.ax";
    const HMODULE library = LoadLibraryW(module.c_str());
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject = library ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                              GetProcAddress(library, "DllGetClassObject")))
                                        : nullptr;
    IClassFactory* factory = nullptr;
    IBaseFilter* camera = nullptr;
    IVobxTestCamera* config = nullptr;
    if (!getClassObject ||
        !check(getClassObject(CLSID_VobxTestCamera, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)),
               "the test camera's class") ||
        !check(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)),
               "creating the test camera") ||
        !check(camera->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&config)),
               "IVobxTestCamera")) {
        if (factory)
            factory->Release();
        if (camera)
            camera->Release();
        return nullptr;
    }
    factory->Release();
    BYTE identity[16] = {};
    vobx::settings::writeLe32(identity, 0x64);
    vobx::settings::writeLe32(identity + 4, 4242);
    vobx::ConversionSettings stored;
    stored.demosaicMethod = 3;
    stored.correctionMatrix = 0;
    const std::vector<std::uint8_t> record = vobx::settings::encodeCameraRecord(stored);
    const std::vector<uint8_t> played = noise(static_cast<size_t>(width) * height * frames);
    const bool ready =
        check(config->SetPayload(kTestCameraIdentity, identity, sizeof(identity)), "identity") &&
        check(config->SetPayload(kTestCameraSettingsRecord, record.data(),
                                 static_cast<ULONG>(record.size())),
              "settings record") &&
        check(config->SetFrames(&MEDIASUBTYPE_VobxRaw8, width, -height, vobx::mosaicCode("GRBG"),
                                played.data(), static_cast<ULONG>(played.size())),
              "frames");
    config->Release();
    if (!ready) {
        camera->Release();
        return nullptr;
    }
    return camera;
}

// Seconds one run of `frames` frames takes with `workers` workers, or a negative value.
double timedRun(int width, int height, int method, int frames, int workers) {
    IBaseFilter* source =
        method == 3 ? cameraSource(width, height, frames) : pushSource(width, height, frames);
    IPin* sourceOut = nullptr;
    if (source)
        source->FindPin(L"Output", &sourceOut);
    HRESULT hr = S_OK;
    IUnknown* inner = vobx::filter::BayerToRgbFilter::create(
        nullptr, &hr, vobx::filter::queryDisplayDepth, workers);
    IGraphBuilder* graph = nullptr;
    IBaseFilter* filter = nullptr;
    IBaseFilter* renderer = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaFilter* clock = nullptr;
    IBayerToRgbControl* settings = nullptr;
    IPin* filterIn = nullptr;
    IPin* filterOut = nullptr;
    IPin* rendererIn = nullptr;
    double seconds = -1;
    if (source && inner && check(hr, "creating the filter") &&
        check(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              "IBaseFilter") &&
        check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              "creating the graph") &&
        check(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer)),
              "creating the renderer") &&
        check(graph->AddFilter(source, L"source"), "adding the source") &&
        check(graph->AddFilter(filter, L"filter"), "adding the filter") &&
        check(graph->AddFilter(renderer, L"renderer"), "adding the renderer") &&
        check(filter->FindPin(L"In", &filterIn), "the filter's input") &&
        check(filter->FindPin(L"Out", &filterOut), "the filter's output") &&
        (rendererIn = inputPin(renderer)) != nullptr && sourceOut != nullptr &&
        check(graph->ConnectDirect(sourceOut, filterIn, nullptr), "connecting the source") &&
        check(graph->Connect(filterOut, rendererIn), "connecting the renderer") &&
        check(filter->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&settings)),
              "the control interface") &&
        (method == 3 || check(settings->SetDemosaicingMethod(method), "setting the method")) &&
        (method == 3 || check(settings->SetCorrectionMatrix(0), "setting the matrix")) &&
        [&] {
            LONG set = -1;
            return check(settings->GetDemosaicingMethod(&set), "reading the method") &&
                   set == method;
        }() &&
        check(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&clock)),
              "IMediaFilter") &&
        check(clock->SetSyncSource(nullptr), "removing the clock") &&
        check(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)),
              "IMediaControl") &&
        check(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)),
              "IMediaEvent")) {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        long code = 0;
        if (check(control->Run(), "running") &&
            check(events->WaitForCompletion(INFINITE, &code), "waiting for the end") &&
            code == EC_COMPLETE) {
            QueryPerformanceCounter(&end);
            seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
        }
        control->Stop();
    }
    for (IUnknown* p : std::initializer_list<IUnknown*>{settings, events, control, clock,
                                                        rendererIn, filterOut, filterIn, sourceOut,
                                                        graph, renderer, filter, inner, source}) {
        if (p)
            p->Release();
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 1 ? std::atoi(argv[1]) : 5472;
    const int height = argc > 2 ? std::atoi(argv[2]) : 3648;
    const int method = argc > 3 ? std::atoi(argv[3]) : 3;
    const int frames = argc > 4 ? std::atoi(argv[4]) : 16;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int status = 0;
    for (const int workers : {1, vobx::defaultThreadCount()}) {
        const double seconds = timedRun(width, height, method, frames, workers);
        if (seconds <= 0) {
            status = 1;
            continue;
        }
        std::printf("%d x %d, method %d, %d frames, %d worker%s: %.1f frames per second\n", width,
                    height, method, frames, workers, workers == 1 ? "" : "s", frames / seconds);
    }
    CoUninitialize();
    return status;
}
