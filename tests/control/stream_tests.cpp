// The control interface with a camera attached and while the filter streams in Wine's filter graph:
// push source -> Bayer To RGB (made with CoCreateInstance) -> Null Renderer, connected by
// intelligent connect, frames seen through the filter's own frame callback. Setters hammered from
// application threads never tear a frame; ConvertFrame beside the stream leaves the stream's tables
// alone.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/tone.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/push_source.h"
#include "tests/platform/support.h"
#include "tools/test_camera/test_camera.h"

EXTERN_C const CLSID CLSID_NullRenderer;

namespace vobx::test {
namespace {

using platform::mosaicCode;
using platform::PushSource;
using platform::RawVideoFormat;

constexpr LONG kWidth = 32;
constexpr LONG kHeight = 16;
constexpr size_t kImageBytes = kWidth * 4 * kHeight;  // RGB32, rows need no padding

std::vector<BYTE> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (BYTE& b : v)
        b = static_cast<BYTE>(rng());
    return v;
}

// Frames as the frame callback sees them, checked against a set of expected images on the
// streaming thread.
struct Frames {
    std::vector<std::vector<BYTE>> expected;
    std::atomic<int> delivered{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> wrongLength{0};
    std::array<std::atomic<int>, 16> seen{};
    Waiter waiter;
    std::vector<BYTE> last;

    void check(const BYTE* frame, LONG length) {
        if (length != static_cast<LONG>(kImageBytes))
            ++wrongLength;
        int match = -1;
        for (size_t i = 0; i < expected.size() && match < 0; ++i) {
            if (std::memcmp(frame, expected[i].data(), kImageBytes) == 0)
                match = static_cast<int>(i);
        }
        if (match < 0)
            ++unexpected;
        else
            ++seen[match];
        waiter.update([&] {
            last.assign(frame, frame + kImageBytes);
            ++delivered;
        });
    }
};

// Two callbacks, so replacing one by the other can be seen: each counts under its own context.
struct Context {
    Frames* frames;
    std::atomic<int> calls{0};
};
HRESULT __stdcall frameCallbackA(LONG_PTR context, BYTE* frame, LONG length, LONG reserved) {
    auto* c = reinterpret_cast<Context*>(context);
    ++c->calls;
    if (reserved == 0)
        c->frames->check(frame, length);
    return S_OK;
}
HRESULT __stdcall frameCallbackB(LONG_PTR context, BYTE* frame, LONG length, LONG reserved) {
    return frameCallbackA(context, frame, length, reserved);
}

class Stream : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&media_)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter_)),
                  S_OK);
        ASSERT_EQ(
            filter_->QueryInterface(IID_IBayerToRgbControl6, reinterpret_cast<void**>(&control_)),
            S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&renderer_)),
                  S_OK);
        ASSERT_EQ(graph_->AddFilter(filter_, L"Bayer To RGB"), S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, L"renderer"), S_OK);
    }

    void TearDown() override {
        if (media_) {
            EXPECT_EQ(media_->Stop(), S_OK);
            media_->Release();
        }
        if (control_)
            control_->Release();
        if (graph_) {
            EXPECT_EQ(graph_->Release(), 0u);
        }
        if (renderer_) {
            EXPECT_EQ(renderer_->Release(), 0u);
        }
        if (filter_) {
            EXPECT_EQ(filter_->Release(), 0u);
        }
        if (source_) {
            EXPECT_EQ(source_->Release(), 0u);
        }
    }

    // source -> filter -> renderer, as fast as the stream goes.
    void build(const RawVideoFormat& format, std::vector<uint8_t> frames) {
        source_ = PushSource::create(format, std::move(frames));
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(graph_->AddFilter(source_, L"source"), S_OK);
        IPin* filterIn = findPin(filter_, PINDIR_INPUT);
        IPin* filterOut = findPin(filter_, PINDIR_OUTPUT);
        IPin* rendererIn = findPin(renderer_, PINDIR_INPUT);
        EXPECT_EQ(graph_->Connect(source_->outputPin(), filterIn), S_OK);
        EXPECT_EQ(graph_->Connect(filterOut, rendererIn), S_OK);
        filterIn->Release();
        filterOut->Release();
        rendererIn->Release();
        IMediaFilter* graphFilter = nullptr;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)),
                  S_OK);
        EXPECT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
        graphFilter->Release();
    }

    static RawVideoFormat format(const GUID& subtype, int repeat) {
        RawVideoFormat f;
        f.subtype = subtype;
        f.width = kWidth;
        f.height = -kHeight;
        f.mosaic = mosaicCode("GRBG");
        f.frameDuration = 1000;
        f.repeat = repeat;
        f.fillOnce = true;
        return f;
    }

    IGraphBuilder* graph_ = nullptr;
    IMediaControl* media_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
    PushSource* source_ = nullptr;
};

// The frame as the core converts it with the given settings (16-bit little-endian GRBG input,
// top-down, RGB32, correction matrix 14).
std::vector<BYTE> expectedImage(const std::vector<BYTE>& input, double saturation, LONG gamma,
                                LONG flipX, LONG method) {
    RawFrameFormat f{};
    f.width = kWidth;
    f.height = kHeight;
    f.firstPixelGreen = 1;
    f.pixelFormat = kPixel16LittleEndian;
    ConversionSettings s;
    s.correctionMatrix = 14;
    s.demosaicMethod = method;
    s.flipX = flipX;
    s.satU = s.satV = saturation;
    EXPECT_TRUE(ComposeColorMatrix(s, CorrectionMatrixTable{}));
    ToneTable tone{};
    tone.gamma = gamma;
    tone.contrast = 100;
    EXPECT_TRUE(BuildToneTable8(tone));
    std::vector<std::uint16_t> table16(kToneTable16Entries);
    EXPECT_TRUE(BuildToneTable16(table16.data(), tone, sizeof tone, true));
    s.toneTable8 = &tone;
    s.toneTableSize = sizeof tone;
    s.toneTable16 = table16.data();
    std::vector<BYTE> out(kImageBytes);
    EXPECT_EQ(ConvertRawFrame(out.data(), input.data(), 32, f, s), 1);
    return out;
}

int stressSeconds() {
    // Long runs on demand; the test command keeps it short.
    const char* seconds = std::getenv("VOBX_STRESS_SECONDS");
    return seconds ? std::max(1, std::atoi(seconds)) : 3;
}

// Four threads each toggle one setting as fast as they can, a fifth replaces the callback; every
// frame delivered is one of the 16 conversions of those settings, and Stop returns while the
// setters still run.
TEST_F(Stream, SettersNeverTearAFrame) {
    const std::vector<BYTE> input = noise(kWidth * kHeight * 2, 11);
    const double saturations[2] = {1.0, 0.4};
    const LONG gammas[2] = {100, 230};
    const LONG flips[2] = {0, 1};
    const LONG methods[2] = {1, 2};
    Frames frames;
    for (int i = 0; i < 16; ++i)
        frames.expected.push_back(expectedImage(input, saturations[i & 1], gammas[(i >> 1) & 1],
                                                flips[(i >> 2) & 1], methods[(i >> 3) & 1]));
    Context a{&frames}, b{&frames};
    ASSERT_EQ(control_->SetCorrectionMatrix(14), S_OK);
    ASSERT_EQ(control_->SetDemosaicingMethod(methods[0]), S_OK);
    ASSERT_EQ(control_->SetGamma(gammas[0], BAYERTORGB_TONE_SELECTOR), S_OK);
    ASSERT_EQ(control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 32), S_OK);
    build(format(MEDIASUBTYPE_VobxRaw16LittleEndian, 100000000), input);
    ASSERT_HRESULT_SUCCEEDED(media_->Run());
    ASSERT_TRUE(frames.waiter.waitFor([&] { return frames.delivered > 0; }));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    const auto toggle = [&](auto set) {
        return std::thread([&, set] {
            for (int i = 0; !stop; ++i) {
                if (set(i & 1) != S_OK)
                    ++failures;
            }
        });
    };
    std::vector<std::thread> setters;
    setters.push_back(
        toggle([&](int i) { return control_->SetSaturation(saturations[i], saturations[i]); }));
    setters.push_back(
        toggle([&](int i) { return control_->SetGamma(gammas[i], BAYERTORGB_TONE_SELECTOR); }));
    setters.push_back(toggle([&](int i) { return control_->SetFlip(flips[i], 0); }));
    setters.push_back(toggle([&](int i) { return control_->SetDemosaicingMethod(methods[i]); }));
    setters.push_back(toggle([&](int i) {
        // A registered callback is replaced while connected by clearing it first.
        if (control_->SetFrameCallback(nullptr, 0, 0) != S_OK)
            return E_FAIL;
        return i ? control_->SetFrameCallback(frameCallbackB, reinterpret_cast<LONG_PTR>(&b), 32)
                 : control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 32);
    }));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
    const int before = frames.delivered;
    // Runs until the time is up, or fails when frames stop arriving.
    while (std::chrono::steady_clock::now() < end) {
        const int now = frames.delivered;
        ASSERT_TRUE(frames.waiter.waitFor([&] { return frames.delivered > now; }));
    }
    EXPECT_EQ(media_->Stop(), S_OK);  // while the setters still run
    stop = true;
    for (std::thread& t : setters)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    // Frames kept coming all along (every wait above would have failed otherwise), and the
    // setters changed what they showed.
    EXPECT_GT(frames.delivered, before);
    EXPECT_EQ(frames.unexpected.load(), 0);
    EXPECT_EQ(frames.wrongLength.load(), 0);
    EXPECT_GT(a.calls.load(), 0);
    EXPECT_GT(b.calls.load(), 0);
    int combinations = 0;
    for (const auto& count : frames.seen)
        combinations += count > 0 ? 1 : 0;
    EXPECT_GT(combinations, 1);
    std::printf("stress: %d frames in %d s, %d of 16 combinations seen\n", frames.delivered.load(),
                stressSeconds(), combinations);
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// While the output is connected a registered callback can only be registered again, or cleared.
TEST_F(Stream, CallbackRulesWhileConnected) {
    Frames frames;
    Context a{&frames}, b{&frames};
    ASSERT_EQ(control_->SetDemosaicingMethod(1), S_OK);
    ASSERT_EQ(control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 24), S_OK);
    build(format(MEDIASUBTYPE_VobxRaw8, 1), noise(kWidth * kHeight, 2));
    const auto bContext = reinterpret_cast<LONG_PTR>(&b);
    const auto aContext = reinterpret_cast<LONG_PTR>(&a);
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 24), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackA, bContext, 24), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackA, aContext, 32), S_OK);  // same callback
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 16), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 0), S_OK);  // cleared
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 24), S_OK);
    // The connection made with a forced depth of 24 keeps its RGB24 output.
    AM_MEDIA_TYPE type = {};
    IPin* out = findPin(filter_, PINDIR_OUTPUT);
    ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
    CoTaskMemFree(type.pbFormat);
    out->Release();
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// ConvertFrame without blocks gives the stream's picture; a 16-bit call with a tone record
// beside an 8-bit stream changes nothing the stream uses.
TEST_F(Stream, ConvertFrameBesideTheStream) {
    const std::vector<BYTE> input = noise(kWidth * kHeight, 21);
    Frames frames;
    Context a{&frames};
    ASSERT_EQ(control_->SetDemosaicingMethod(2), S_OK);
    ASSERT_EQ(control_->SetCorrectionMatrix(14), S_OK);
    ASSERT_EQ(control_->SetSaturation(1.4, 0.7), S_OK);
    ASSERT_EQ(control_->SetGamma(170, BAYERTORGB_TONE_SELECTOR), S_OK);
    ASSERT_EQ(control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 32), S_OK);
    build(format(MEDIASUBTYPE_VobxRaw8, 2), input);
    IMediaEventEx* events = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
    const auto play = [&] {
        frames.delivered = 0;
        EXPECT_HRESULT_SUCCEEDED(media_->Run());
        EXPECT_TRUE(endsWith(eventsUntil(events, EC_COMPLETE), EC_COMPLETE));
        EXPECT_EQ(media_->Stop(), S_OK);
        EXPECT_EQ(frames.delivered.load(), 2);
        std::lock_guard lock(frames.waiter.mutex());
        return frames.last;
    };
    const std::vector<BYTE> streamed = play();

    // Top-down input: the stream's own orientation, so the call converts as the stream did.
    std::vector<BYTE> called(kImageBytes);
    ASSERT_EQ(control_->ConvertFrame(called.data(), input.data(), 32, nullptr, nullptr), S_OK);
    EXPECT_EQ(called, streamed);

    BayerToRgbFrameDescriptor d = {};
    d.size = sizeof d;
    d.width = kWidth;
    d.height = kHeight;
    d.sampleFormat = BAYERTORGB_SAMPLES_16;
    d.flags = BAYERTORGB_FRAME_LITTLE_ENDIAN | BAYERTORGB_FRAME_FIRST_PIXEL_GREEN;
    const std::vector<BYTE> input16 = noise(kWidth * kHeight * 2, 22);
    std::vector<BYTE> sixteen(kWidth * 6 * kHeight);
    ASSERT_EQ(control_->ConvertFrame(sixteen.data(), input16.data(), 48, &d, nullptr), S_OK);
    EXPECT_EQ(play(), streamed);
    events->Release();
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// Each setter's effects on an attached camera that takes matrices and stores settings: how many
// colour matrices and settings records it was sent.
TEST(CameraEffects, SettersPushTheMatrixAndSaveTheRecord) {
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&camera)),
              S_OK);
    IVobxTestCamera* config = nullptr;
    ASSERT_EQ(camera->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&config)), S_OK);
    IBayerToRgbControl* c = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBayerToRgbControl1, reinterpret_cast<void**>(&c)),
              S_OK);
    IBayerToRgbCapabilities* capabilities = nullptr;
    ASSERT_EQ(
        c->QueryInterface(IID_IBayerToRgbCapabilities2, reinterpret_cast<void**>(&capabilities)),
        S_OK);
    ASSERT_EQ(capabilities->AttachCamera(camera), S_OK);
    const auto sets = [&](ULONG property) {
        ULONG size = 0, count = 0;
        EXPECT_EQ(config->GetLastSet(property, nullptr, &size, &count), S_OK);
        return count;
    };
    const SHORT custom[12] = {4000, 0, 0, 0, 0, 4000, 0, 0, 0, 0, 4000, 0};
    const std::vector<BYTE> table(256, 7);
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT result;
        ULONG matrices;
        ULONG records;
    };
    const Case cases[] = {
        {"index", [&] { return c->SetCorrectionMatrix(14); }, S_OK, 1, 1},
        {"refused index", [&] { return c->SetCorrectionMatrix(17); }, S_FALSE, 0, 0},
        {"saturation", [&] { return c->SetSaturation(0.8, 0.9); }, S_OK, 1, 1},
        {"hue", [&] { return c->SetHue(5); }, S_OK, 1, 1},
        {"gain", [&] { return c->SetGain(1.2); }, S_OK, 1, 1},
        {"white balance", [&] { return c->SetWhiteBalance(0.1, -0.1); }, S_OK, 1, 1},
        {"custom matrix not in use", [&] { return c->SetCustomMatrix(custom); }, S_OK, 0, 1},
        {"flip", [&] { return c->SetFlip(1, 1); }, S_OK, 0, 1},
        {"method", [&] { return c->SetDemosaicingMethod(2); }, S_OK, 0, 0},
        {"white colour", [&] { return c->SetWhiteBalanceColor(0.9, 1.0, 1.1); }, S_OK, 1, 1},
        {"one push", [&] { return c->OnePushWhiteBalance(1.1, 1.0, 0.9); }, S_OK, 1, 1},
        {"tone table", [&] { return c->SetToneTable(table.data(), 256, 15); }, S_OK, 0, 1},
        {"tone selector", [&] { return c->SetToneTable(table.data(), 256, 14); },
         BAYERTORGB_SELECTOR_NOT_SUPPORTED, 0, 0},
        {"no tone table", [&] { return c->SetToneTable(nullptr, 0, 15); }, S_OK, 0, 1},
        {"gamma", [&] { return c->SetGamma(120, 15); }, S_OK, 0, 1},
        {"contrast", [&] { return c->SetContrast(120, 15); }, S_OK, 0, 1},
        {"brightness", [&] { return c->SetBrightness(-20, 15); }, S_OK, 0, 1},
        {"custom index", [&] { return c->SetCorrectionMatrix(15); }, S_OK, 1, 1},
        {"custom matrix in use", [&] { return c->SetCustomMatrix(custom); }, S_OK, 1, 1},
        {"white colour refused",
         [&] {
             c->SetSaturation(0.05, 1);
             return c->SetWhiteBalanceColor(1, 1, 1);
         },
         E_FAIL, 1, 1},  // the saturation setter's own effects
        {"one push refused",
         [&] {
             c->SetCorrectionMatrix(16);
             return c->OnePushWhiteBalance(1, 1, 1);
         },
         E_FAIL, 1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ULONG matrices = sets(kTestCameraColourMatrix);
        const ULONG records = sets(kTestCameraSettingsRecord);
        EXPECT_EQ(test.call(), test.result);
        EXPECT_EQ(sets(kTestCameraColourMatrix) - matrices, test.matrices);
        EXPECT_EQ(sets(kTestCameraSettingsRecord) - records, test.records);
    }
    // The last matrix sent is the one in force (index 16: the custom matrix as it is).
    ASSERT_EQ(c->SetCorrectionMatrix(16), S_OK);
    ULONG size = 0, count = 0;
    ASSERT_EQ(config->GetLastSet(kTestCameraColourMatrix, nullptr, &size, &count), S_OK);
    std::vector<BYTE> payload(size);
    ASSERT_EQ(config->GetLastSet(kTestCameraColourMatrix, payload.data(), &size, &count), S_OK);
    ASSERT_EQ(payload.size(), 20u);
    SHORT first = 0;
    std::memcpy(&first, payload.data(), 2);
    EXPECT_EQ(first, 4000);  // the red row's red coefficient leads

    capabilities->Release();
    EXPECT_EQ(c->Release(), 0u);
    config->Release();
    EXPECT_EQ(camera->Release(), 0u);
}

}  // namespace
}  // namespace vobx::test
