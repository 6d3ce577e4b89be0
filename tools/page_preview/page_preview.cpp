// page_preview OUTDIR: opens the filter's property frame the way an application does and writes
// a picture of each page as it shows, OUTDIR\conversion.bmp, colour.bmp and tone.bmp. The filter
// sits behind the test camera in a graph, and its settings are set to values away from the
// defaults first, so every control shows a state. Needs Vobx.ax and VobxTestCamera.ax
// registered and a display; exits non-zero when anything fails.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/page_preview/property_frame.h"
#include "tools/test_camera/test_camera.h"

// Only declared here; the linker takes the value from a library.
EXTERN_C const CLSID CLSID_NullRenderer;

namespace vobx::tools {
namespace {

// Releases a COM reference at the end of its scope.
template <class Interface>
class Ref {
  public:
    Ref() = default;
    // Two copies would release the same reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p_)
            p_->Release();
    }
    // The slot for a call that hands back a reference. What it held before is not released, so it
    // is meant for an empty Ref.
    Interface** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }
    Interface* operator->() const { return p_; }
    Interface* get() const { return p_; }

  private:
    Interface* p_ = nullptr;
};

// Returns a bool so that calls can be chained and the first failure ends the chain with its
// message. Success codes other than S_OK, such as S_FALSE, pass.
bool check(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr))
        return true;
    std::fprintf(stderr, "page_preview: %s failed (0x%08lx)\n", what,
                 static_cast<unsigned long>(hr));
    return false;
}

// The pixels of the window's client area as the screen shows them, as a bottom-up 24-bit BMP
// file. The caption and borders are left out: without a window manager nobody draws them.
bool writeWindowPicture(HWND window, const std::wstring& path) {
    RECT bounds = {};
    GetClientRect(window, &bounds);
    // A RECT is laid out as two POINTs, so both corners move from client to screen coordinates in
    // one call.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 101 needs 303 bytes and gets
    // 304.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A positive height asks GetDIBits for the bottom row first, the order the file needs.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    // Copies from the screen and not from the window's own context, so the child controls are
    // included, but so is anything that covers the window.
    const bool copied =
        BitBlt(memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, previous);
    const int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Tested only after the cleanup, so a failed copy leaves no GDI object behind.
    if (!copied || rows != height)
        return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers of 14 and 40 bytes, at offset 54.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    header.biSizeImage = static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out)
        return false;
    const bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                         std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                         std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    // fclose() stands first so that the file is closed even after a failed write; it also reports
    // errors from the last buffered bytes.
    return std::fclose(out) == 0 && written;
}

// Settings away from the defaults, so that buttons are checked and trackbars sit off centre.
bool setShowcaseValues(IBayerToRgbControl* control) {
    const LONG tone = BAYERTORGB_TONE_SELECTOR;
    return check(control->SetDemosaicingMethod(2), "SetDemosaicingMethod") &&
           check(control->SetCorrectionMatrix(2), "SetCorrectionMatrix") &&
           check(control->SetFlip(1, 0), "SetFlip") &&
           check(control->SetSaturation(1.4, 1.4), "SetSaturation") &&
           check(control->SetHue(25.0), "SetHue") && check(control->SetGain(1.25), "SetGain") &&
           check(control->SetWhiteBalance(-0.2, 0.35), "SetWhiteBalance") &&
           check(control->SetGamma(150, tone), "SetGamma") &&
           check(control->SetContrast(200, tone), "SetContrast") &&
           check(control->SetBrightness(2500, tone), "SetBrightness");
}

// Returns 0 only when all three pictures were written, otherwise 1. The references are released in
// reverse order of declaration, so the control and page interfaces go before the filters and the
// graph goes last.
int run(const std::wstring& folder) {
    Ref<IGraphBuilder> graph;
    Ref<IBaseFilter> camera;
    Ref<IBaseFilter> filter;
    Ref<IBaseFilter> renderer;
    // The chain stops at the first failure, so no later step works with an interface that was not
    // created.
    if (!check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.outVoid()),
               "creating the filter graph") ||
        !check(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, camera.outVoid()),
               "creating the test camera") ||
        !check(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter.outVoid()),
               "creating the filter") ||
        !check(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.outVoid()),
               "creating the renderer"))
        return 1;
    if (!check(graph->AddFilter(camera.get(), L"Camera"), "adding the camera") ||
        !check(graph->AddFilter(filter.get(), L"Bayer To RGB"), "adding the filter") ||
        !check(graph->AddFilter(renderer.get(), L"Renderer"), "adding the renderer"))
        return 1;
    // Pins by direction: the camera's one output, the filter's input and output, the renderer's
    // input.
    auto pin = [](IBaseFilter* of, PIN_DIRECTION direction) -> IPin* {
        Ref<IEnumPins> pins;
        if (FAILED(of->EnumPins(pins.out())))
            return nullptr;
        IPin* found = nullptr;
        // Next() adds a reference to each pin. A pin of the wrong direction is released here; the
        // match keeps its reference, which passes to the caller's Ref.
        while (!found && pins->Next(1, &found, nullptr) == S_OK) {
            PIN_DIRECTION its = PINDIR_INPUT;
            found->QueryDirection(&its);
            if (its != direction) {
                found->Release();
                found = nullptr;
            }
        }
        return found;
    };
    {
        // The block drops the pin references as soon as the connections are made; the graph keeps
        // the pins connected.
        Ref<IPin> cameraOut;
        Ref<IPin> filterIn;
        Ref<IPin> filterOut;
        Ref<IPin> rendererIn;
        *cameraOut.out() = pin(camera.get(), PINDIR_OUTPUT);
        *filterIn.out() = pin(filter.get(), PINDIR_INPUT);
        *filterOut.out() = pin(filter.get(), PINDIR_OUTPUT);
        *rendererIn.out() = pin(renderer.get(), PINDIR_INPUT);
        if (!cameraOut.get() || !filterIn.get() || !filterOut.get() || !rendererIn.get()) {
            std::fprintf(stderr, "page_preview: a pin is missing\n");
            return 1;
        }
        // ConnectDirect joins exactly these two pins, with no filter between them, and the null
        // type leaves the format to them. Connect may insert converters on the way to the
        // renderer.
        if (!check(graph->ConnectDirect(cameraOut.get(), filterIn.get(), nullptr),
                   "connecting the camera") ||
            !check(graph->Connect(filterOut.get(), rendererIn.get()), "connecting the renderer"))
            return 1;
    }

    Ref<IBayerToRgbControl> control;
    if (!check(filter->QueryInterface(IID_IBayerToRgbControl1, control.outVoid()),
               "asking for the control interface") ||
        !setShowcaseValues(control.get()))
        return 1;
    Ref<ISpecifyPropertyPages> specify;
    CAUUID list = {};
    if (!check(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.outVoid()),
               "asking for the pages") ||
        !check(specify->GetPages(&list), "listing the pages"))
        return 1;
    // GetPages allocates the array and leaves it to the caller, so it is copied and freed before
    // the frame opens.
    const std::vector<CLSID> pages(list.pElems, list.pElems + list.cElems);
    CoTaskMemFree(list.pElems);

    const wchar_t* names[] = {L"conversion", L"colour", L"tone"};
    int written = 0;
    // Does not return until the frame has closed, so the lambda can hold its locals by reference.
    // File names go by tab index and therefore rely on the order of the page list.
    const HRESULT hr = visitPropertyFrame(
        nullptr, filter.get(), pages, [&](HWND frame, int index, const std::wstring& title) {
            // A further tab has no name in the list and is passed over.
            if (index >= 3)
                return;
            const std::wstring path = folder + L"\\" + names[index] + L".bmp";
            // A failed picture does not stop the visit; it shows up in the count checked below.
            if (writeWindowPicture(frame, path)) {
                std::printf("%ls: tab \"%ls\"\n", path.c_str(), title.c_str());
                ++written;
            }
        });
    if (!check(hr, "OleCreatePropertyFrame"))
        return 1;
    // Removing a filter also disconnects its pins; this goes from the renderer back to the camera.
    graph->RemoveFilter(renderer.get());
    graph->RemoveFilter(filter.get());
    graph->RemoveFilter(camera.get());
    if (written != 3) {
        std::fprintf(stderr, "page_preview: %d of 3 pictures written\n", written);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace vobx::tools

// Exit status 2 means wrong arguments, 1 a failure on the way, 0 three pictures written.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_preview OUTDIR\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    // run() holds every COM reference in its own scope, so all are released before CoUninitialize.
    const int status = vobx::tools::run(argv[1]);
    CoUninitialize();
    return status;
}
