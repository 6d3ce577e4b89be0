// A camera user's program: the first video capture device (or, with --raw, a raw file played by
// the test camera) -> Bayer To RGB -> Null Renderer, built by intelligent connect. The filter is
// steered through its control interface only: method, correction matrix, saturation and tone
// curve; a frame callback collects N frames; one raw frame held by the program is converted with
// ConvertFrame and a colour block; every picture is written as a BMP file.
//
//   capture [--frames N] [--out FOLDER]
//   capture --raw FILE --width W --height H [--samples 8|16|16le|12] [--mosaic GRBG]
//           [--frames N] [--out FOLDER]

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "examples/capture/capture_settings.h"
#include "tools/test_camera/test_camera.h"

EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

struct Options {
    std::wstring raw;
    LONG width = 0;
    LONG height = 0;
    std::wstring samples = L"8";
    std::wstring mosaic = L"GRBG";
    int frames = 10;
    std::wstring out = L".";
};

bool parse(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const wchar_t* value = argv[++i];
        if (arg == L"--raw")
            o.raw = value;
        else if (arg == L"--width")
            o.width = _wtoi(value);
        else if (arg == L"--height")
            o.height = _wtoi(value);
        else if (arg == L"--samples")
            o.samples = value;
        else if (arg == L"--mosaic")
            o.mosaic = value;
        else if (arg == L"--frames")
            o.frames = _wtoi(value);
        else if (arg == L"--out")
            o.out = value;
        else
            return false;
    }
    return o.frames > 0 && o.mosaic.size() == 4 && (o.raw.empty() || (o.width > 0 && o.height > 0));
}

// A COM pointer released when it goes out of scope.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    void** out() { return reinterpret_cast<void**>(&p); }
};

bool failed(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr))
        return false;
    std::fprintf(stderr, "capture: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return true;
}

// The first filter of the system's video capture devices.
HRESULT firstCaptureDevice(IBaseFilter** device) {
    Ref<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, devices.out());
    if (FAILED(hr))
        return hr;
    Ref<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers.p, 0);
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_NOT_FOUND;  // S_FALSE: the category is empty
    Ref<IMoniker> moniker;
    if (monikers->Next(1, &moniker.p, nullptr) != S_OK)
        return VFW_E_NOT_FOUND;
    return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                 reinterpret_cast<void**>(device));
}

IPin* pinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
    Ref<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins.p)))
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            return pin;
        pin->Release();
    }
    return nullptr;
}

HRESULT connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    Ref<IPin> out, in;
    out.p = pinOf(from, PINDIR_OUTPUT);
    in.p = pinOf(to, PINDIR_INPUT);
    if (!out.p || !in.p)
        return VFW_E_NOT_FOUND;
    return graph->Connect(out.p, in.p);  // intelligent connect
}

// Frames collected by the callback on the streaming thread.
struct Collected {
    std::mutex lock;
    std::vector<std::vector<BYTE>> frames;
    size_t wanted = 0;
    HANDLE done = nullptr;
};

HRESULT __stdcall onFrame(LONG_PTR context, BYTE* frame, LONG length, LONG) {
    auto* collected = reinterpret_cast<Collected*>(context);
    std::lock_guard lock(collected->lock);
    if (collected->frames.size() < collected->wanted) {
        collected->frames.emplace_back(frame, frame + length);
        if (collected->frames.size() == collected->wanted)
            SetEvent(collected->done);
    }
    return S_OK;
}

// A bottom-up 24-bit BMP of width x height pixels whose rows lie stride bytes apart, as the
// filter writes them.
bool writeBmp(const std::wstring& path, const BYTE* pixels, LONG width, LONG height) {
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * height;
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // positive: bottom row first
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = stride * height;
    std::ofstream bmp(std::filesystem::path(path), std::ios::binary);
    bmp.write(reinterpret_cast<const char*>(&file), sizeof file);
    bmp.write(reinterpret_cast<const char*>(&info), sizeof info);
    bmp.write(reinterpret_cast<const char*>(pixels), stride * height);
    return static_cast<bool>(bmp);
}

struct RawKind {
    const wchar_t* name;
    const GUID* subtype;
    ULONG sampleFormat;
    ULONG flags;
    LONG bitsPerSample;
};
const RawKind kRawKinds[] = {
    {L"8", &MEDIASUBTYPE_VobxRaw8, BAYERTORGB_SAMPLES_8, 0, 8},
    {L"16", &MEDIASUBTYPE_VobxRaw16BigEndian, BAYERTORGB_SAMPLES_16, 0, 16},
    {L"16le", &MEDIASUBTYPE_VobxRaw16LittleEndian, BAYERTORGB_SAMPLES_16,
     BAYERTORGB_FRAME_LITTLE_ENDIAN, 16},
    {L"12", &MEDIASUBTYPE_VobxRaw12Packed, BAYERTORGB_SAMPLES_12_PACKED, 0, 12},
};

// The phase flags of a mosaic code: the colour of sample (0, 0) and of the first row.
ULONG phaseFlags(const std::wstring& mosaic) {
    ULONG flags = 0;
    if (mosaic[0] == L'G')
        flags |= BAYERTORGB_FRAME_FIRST_PIXEL_GREEN;
    if (mosaic[0] == L'B' || (mosaic[0] == L'G' && mosaic[1] == L'B'))
        flags |= BAYERTORGB_FRAME_FIRST_ROW_BLUE;
    return flags;
}

int run(const Options& o) {
    Ref<IGraphBuilder> graph;
    if (failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.out()),
               "creating the filter graph"))
        return 1;

    // The camera: a raw file through the test camera, or the first capture device.
    Ref<IBaseFilter> camera;
    std::vector<BYTE> held;  // one raw frame the program keeps for ConvertFrame
    const RawKind* kind = nullptr;
    if (!o.raw.empty()) {
        for (const RawKind& k : kRawKinds)
            kind = o.samples == k.name ? &k : kind;
        if (!kind) {
            std::fprintf(stderr, "capture: --samples is 8, 16, 16le or 12\n");
            return 2;
        }
        std::ifstream file(std::filesystem::path(o.raw), std::ios::binary);
        const std::vector<BYTE> frames{std::istreambuf_iterator<char>(file), {}};
        const size_t frameBytes = static_cast<size_t>(o.width) * o.height * kind->bitsPerSample / 8;
        if (frames.size() < frameBytes) {
            std::fprintf(stderr, "capture: the raw file holds no whole frame\n");
            return 1;
        }
        held.assign(frames.begin(), frames.begin() + frameBytes);
        Ref<IVobxTestCamera> player;
        const DWORD mosaic =
            static_cast<DWORD>(o.mosaic[0]) | static_cast<DWORD>(o.mosaic[1]) << 8 |
            static_cast<DWORD>(o.mosaic[2]) << 16 | static_cast<DWORD>(o.mosaic[3]) << 24;
        if (failed(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, camera.out()),
                   "creating the test camera") ||
            failed(camera->QueryInterface(IID_IVobxTestCamera, player.out()), "test camera") ||
            // A negative height: rows stored top row first, as the file holds them.
            failed(player->SetFrames(kind->subtype, o.width, -o.height, mosaic, frames.data(),
                                     static_cast<ULONG>(frames.size() / frameBytes * frameBytes)),
                   "giving the test camera its frames"))
            return 1;
    } else if (failed(firstCaptureDevice(&camera.p), "finding a video capture device")) {
        return 1;
    }

    // Bayer To RGB with a frame callback and 24-bit output; the callback and the forced depth
    // take effect when the output connects.
    Ref<IBaseFilter> bayer;
    Ref<IBayerToRgbControl> control;
    Ref<IBaseFilter> renderer;
    Collected collected;
    collected.wanted = static_cast<size_t>(o.frames);
    collected.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (failed(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                bayer.out()),
               "creating Bayer To RGB") ||
        failed(bayer->QueryInterface(IID_IBayerToRgbControl1, control.out()), "control") ||
        failed(control->SetFrameCallback(onFrame, reinterpret_cast<LONG_PTR>(&collected),
                                         capture::kOutputDepth),
               "SetFrameCallback") ||
        failed(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.out()),
               "creating the Null Renderer") ||
        failed(graph->AddFilter(camera.p, L"Camera"), "adding the camera") ||
        failed(graph->AddFilter(bayer.p, L"Bayer To RGB"), "adding Bayer To RGB") ||
        failed(graph->AddFilter(renderer.p, L"Null Renderer"), "adding the renderer") ||
        failed(connect(graph.p, camera.p, bayer.p), "connecting the camera") ||
        failed(connect(graph.p, bayer.p, renderer.p), "connecting the renderer"))
        return 1;

    // The settings, once connected: the camera's own stored settings are loaded by then.
    if (failed(control->SetDemosaicingMethod(capture::kMethod), "SetDemosaicingMethod") ||
        failed(control->SetCustomMatrix(capture::kCustomMatrix), "SetCustomMatrix") ||
        failed(control->SetCorrectionMatrix(capture::kCustomMatrixIndex), "SetCorrectionMatrix") ||
        failed(control->SetSaturation(capture::kSaturation, capture::kSaturation),
               "SetSaturation") ||
        failed(control->SetHue(0), "SetHue") || failed(control->SetGain(1), "SetGain") ||
        failed(control->SetWhiteBalance(0, 0), "SetWhiteBalance") ||
        failed(control->SetFlip(0, 0), "SetFlip") ||
        failed(control->SetGamma(capture::kGamma, BAYERTORGB_TONE_SELECTOR), "SetGamma") ||
        failed(control->SetContrast(capture::kContrast, BAYERTORGB_TONE_SELECTOR), "SetContrast"))
        return 1;

    // The frame size the connection agreed on.
    LONG width = o.width, height = o.height;
    {
        Ref<IPin> in;
        in.p = pinOf(bayer.p, PINDIR_INPUT);
        AM_MEDIA_TYPE type = {};
        if (in.p && SUCCEEDED(in->ConnectionMediaType(&type))) {
            if (type.formattype == FORMAT_VideoInfo && type.pbFormat) {
                const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
                width = video->bmiHeader.biWidth;
                height = std::abs(video->bmiHeader.biHeight);
            }
            CoTaskMemFree(type.pbFormat);
            if (type.pUnk)
                type.pUnk->Release();
        }
    }

    Ref<IMediaControl> media;
    Ref<IMediaEvent> events;
    HANDLE graphEvent = nullptr;
    if (failed(graph->QueryInterface(IID_IMediaControl, media.out()), "IMediaControl") ||
        failed(graph->QueryInterface(IID_IMediaEvent, events.out()), "IMediaEvent") ||
        failed(events->GetEventHandle(reinterpret_cast<OAEVENT*>(&graphEvent)), "event handle") ||
        failed(media->Run(), "Run"))
        return 1;
    // Until N frames came, or the stream ended, or nothing happened for 30 seconds.
    bool ended = false;
    while (!ended && WaitForSingleObject(collected.done, 0) != WAIT_OBJECT_0) {
        const HANDLE handles[] = {collected.done, graphEvent};
        if (WaitForMultipleObjects(2, handles, FALSE, 30000) == WAIT_TIMEOUT)
            break;
        long code = 0;
        LONG_PTR first = 0, second = 0;
        while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
            ended = ended || code == EC_COMPLETE || code == EC_ERRORABORT;
            events->FreeEventParams(code, first, second);
        }
    }
    media->Stop();
    control->SetFrameCallback(nullptr, 0, 0);
    CloseHandle(collected.done);

    int written = 0;
    for (size_t i = 0; i < collected.frames.size(); ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"\\frame_%03u.bmp", static_cast<unsigned>(i));
        written += writeBmp(o.out + name, collected.frames[i].data(), width, height) ? 1 : 0;
    }
    std::printf("capture: %zu frames of %ld x %ld\n", collected.frames.size(),
                static_cast<long>(width), static_cast<long>(height));

    // The held raw frame converted once more, with a colour block for this call only.
    if (!held.empty()) {
        BayerToRgbFrameDescriptor descriptor = {};
        descriptor.size = sizeof descriptor;
        descriptor.width = o.width;
        descriptor.height = o.height;
        descriptor.sampleFormat = kind->sampleFormat;
        descriptor.flags = kind->flags | phaseFlags(o.mosaic);
        const BayerToRgbColourBlock colour = capture::heldFrameColour();
        std::vector<BYTE> image(((static_cast<size_t>(o.width) * 3 + 3) & ~size_t{3}) * o.height);
        if (failed(control->ConvertFrame(image.data(), held.data(), capture::kOutputDepth,
                                         &descriptor, &colour),
                   "ConvertFrame"))
            return 1;
        written += writeBmp(o.out + L"\\converted.bmp", image.data(), o.width, o.height) ? 1 : 0;
    }
    std::printf("capture: %d BMP files in %ls\n", written, o.out.c_str());
    return collected.frames.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: capture [--raw FILE --width W --height H [--samples 8|16|16le|12]"
                     " [--mosaic GRBG]] [--frames N] [--out FOLDER]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const int result = run(options);
    CoUninitialize();
    return result;
}
