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
#include <thread>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "platform/push_source.h"
#include "tests/support/windows/support.h"
#include "tests/support/random_frame.h"
#include "tests/support/setting_combinations.h"
#include "tools/test_camera/test_camera.h"

// Runs the filter inside a real graph and checks what reaches its frame callback, then checks what
// its setters send to an attached camera without any graph. The Stream fixture creates the
// filters, and each test applies its settings and registers a callback before build connects the
// pins. Frames arrive on the streaming thread, where Frames compares and counts them, while the
// test thread waits through its Waiter. Contexts are locals of the test, so a test clears the
// callback before it ends. The camera tests compare how often the camera was sent a property
// before and after a call.
EXTERN_C const CLSID CLSID_NullRenderer;

namespace vobx::test {
namespace {

using platform::PushSource;
using platform::RawVideoFormat;

using Combinations = SettingCombinations;
constexpr LONG kWidth = Combinations::kWidth;
constexpr LONG kHeight = Combinations::kHeight;
constexpr size_t kImageBytes = Combinations::kImageBytes;

// Frames as the frame callback sees them, checked against a set of expected images on the
// streaming thread.
struct Frames {
    // Filled before the graph runs and only read afterwards, so the streaming thread needs no lock
    // for it.
    std::vector<std::vector<BYTE>> expected;
    std::atomic<int> delivered{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> wrongLength{0};
    // One counter for each expected image, at the same index, which tells afterwards which
    // combinations were met.
    std::array<std::atomic<int>, 16> seen{};
    Waiter waiter;
    // Written inside waiter.update, so a reader on another thread takes the waiter's mutex first.
    std::vector<BYTE> last;

    void check(const BYTE* frame, LONG length) {
        if (length != static_cast<LONG>(kImageBytes))
            ++wrongLength;
        const int match = Combinations::match(expected, frame);
        if (match < 0)
            ++unexpected;
        else
            ++seen[match];
        // The copy and the count change in one update, and delivered goes up last. A thread woken
        // by the new count therefore finds the picture and the other counters already brought up
        // to date for that frame.
        waiter.update([&] {
            last.assign(frame, frame + kImageBytes);
            ++delivered;
        });
    }
};

// Two callbacks, so replacing one by the other can be seen: each counts under its own context.
struct Context {
    // Borrowed: both the Context and its Frames must outlive the registration of the callback.
    Frames* frames;
    std::atomic<int> calls{0};
};
// The context is the Context address given at registration, cast back. Every call is counted, but
// only one with reserved equal to 0 has its frame checked.
HRESULT __stdcall frameCallbackA(LONG_PTR context, BYTE* frame, LONG length, LONG reserved) {
    auto* c = reinterpret_cast<Context*>(context);
    ++c->calls;
    if (reserved == 0)
        c->frames->check(frame, length);
    return S_OK;
}
// Does the same work as the first callback; only the function address differs, and the context
// passed in decides whose calls go up.
HRESULT __stdcall frameCallbackB(LONG_PTR context, BYTE* frame, LONG length, LONG reserved) {
    return frameCallbackA(context, frame, length, reserved);
}

// Owns one reference to each object it creates. The filter and the renderer join the graph in
// SetUp, while the source joins in build because its format depends on the test.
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

    // This runs even when SetUp stopped halfway, hence the null tests. Streaming stops first. The
    // media and control pointers go next because they are further references to the graph and the
    // filter. The graph must then reach zero and drop its hold on the filters before each of those
    // can reach zero in turn, so a leaked reference anywhere makes one of these counts fail.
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
        // The fixture keeps the reference from create until TearDown; the graph takes its own in
        // AddFilter.
        source_ = PushSource::create(format, std::move(frames));
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(graph_->AddFilter(source_, L"source"), S_OK);
        IPin* filterIn = findPin(filter_, PINDIR_INPUT);
        IPin* filterOut = findPin(filter_, PINDIR_OUTPUT);
        IPin* rendererIn = findPin(renderer_, PINDIR_INPUT);
        // The upstream side is connected first, so the filter knows its input format when its
        // output is connected. These are EXPECTs so that the pin references are still released
        // when a connection fails.
        EXPECT_EQ(graph_->Connect(source_->outputPin(), filterIn), S_OK);
        EXPECT_EQ(graph_->Connect(filterOut, rendererIn), S_OK);
        filterIn->Release();
        filterOut->Release();
        rendererIn->Release();
        IMediaFilter* graphFilter = nullptr;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)),
                  S_OK);
        // Without a reference clock the renderer does not hold samples back until their time
        // stamps, so frames follow each other as fast as they are converted.
        EXPECT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
        graphFilter->Release();
    }

    static RawVideoFormat format(const GUID& subtype, int repeat) {
        RawVideoFormat f;
        f.subtype = subtype;
        f.width = kWidth;
        // A negative height marks the rows as top-down, so the first row in the buffer is the top
        // of the picture.
        f.height = -kHeight;
        f.mosaic = mosaicCode("GRBG");
        f.frameDuration = 1000;
        // The number of times the data is played: 2 delivers two frames before the stream ends,
        // and a huge value keeps it running until Stop.
        f.repeat = repeat;
        f.fillOnce = true;
        return f;
    }

    // All start as null so that TearDown can tell what was created.
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* media_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
    PushSource* source_ = nullptr;
};

int stressSeconds() {
    // Long runs on demand; the test command keeps it short.
    const char* seconds = std::getenv("VOBX_STRESS_SECONDS");
    // Unset gives 3 seconds and "10" gives 10. "0" or text that is not a number becomes 0 in atoi
    // and is raised to 1.
    return seconds ? std::max(1, std::atoi(seconds)) : 3;
}

// Four threads each toggle one setting as fast as they can, a fifth replaces the callback; every
// frame delivered is one of the 16 conversions of those settings, and Stop returns while the
// setters still run.
TEST_F(Stream, SettersNeverTearAFrame) {
    // Two bytes for each pixel, as the stream below carries 16-bit samples.
    const std::vector<BYTE> input = randomBytes(kWidth * kHeight * 2, 11);
    const auto& saturations = Combinations::kSaturations;
    const auto& gammas = Combinations::kGammas;
    const auto& flips = Combinations::kFlips;
    const auto& methods = Combinations::kMethods;
    Frames frames;
    frames.expected = Combinations::images(input);
    Context a{&frames}, b{&frames};
    // The matrix index stays at 14 throughout. Saturation and flip are not set here, yet frames
    // delivered before the setters start are checked too, so the filter's defaults must belong to
    // one of the expected combinations.
    ASSERT_EQ(control_->SetCorrectionMatrix(14), S_OK);
    ASSERT_EQ(control_->SetDemosaicingMethod(methods[0]), S_OK);
    ASSERT_EQ(control_->SetGamma(gammas[0], BAYERTORGB_TONE_SELECTOR), S_OK);
    ASSERT_EQ(control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 32), S_OK);
    build(format(MEDIASUBTYPE_VobxRaw16LittleEndian, 100000000), input);
    // Run may return S_FALSE while the graph is still changing state, so any success code is
    // accepted.
    ASSERT_HRESULT_SUCCEEDED(media_->Run());
    // The setters start only once a frame has come through, so they act on a stream that is
    // already running.
    ASSERT_TRUE(frames.waiter.waitFor([&] { return frames.delivered > 0; }));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // The setter is captured by value because the parameter is gone once toggle returns, while the
    // thread goes on using it. The flag and the failure count are captured by reference and live
    // until the threads are joined. The index passed alternates 0, 1, 0, 1.
    const auto toggle = [&](auto set) {
        return std::thread([&, set] {
            for (int i = 0; !stop; ++i) {
                if (set(i & 1) != S_OK)
                    ++failures;
            }
        });
    };
    std::vector<std::thread> setters;
    // Four settings with two values each give 2 * 2 * 2 * 2 = 16 possible pictures. Both
    // saturation arguments change in one call, so a mixed pair would be a torn setting.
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
        // Index 1 registers B and index 0 registers A. A frame that passes between the clearing
        // and this call reaches neither callback and is not counted.
        return i ? control_->SetFrameCallback(frameCallbackB, reinterpret_cast<LONG_PTR>(&b), 32)
                 : control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 32);
    }));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
    const int before = frames.delivered;
    // Runs until the time is up, or fails when frames stop arriving.
    while (std::chrono::steady_clock::now() < end) {
        // Every round needs at least one frame beyond this snapshot: with 120 delivered, the wait
        // ends at 121.
        const int now = frames.delivered;
        ASSERT_TRUE(frames.waiter.waitFor([&] { return frames.delivered > now; }));
    }
    EXPECT_EQ(media_->Stop(), S_OK);  // while the setters still run
    // Set only after Stop has returned, so the setters are also exercised against a stopping and a
    // stopped graph, and their failures there count as well.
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
    // Which combinations meet a frame depends on thread timing, so the test asks for at least two
    // of the 16 rather than all of them.
    int combinations = 0;
    for (const auto& count : frames.seen)
        combinations += count > 0 ? 1 : 0;
    EXPECT_GT(combinations, 1);
    std::printf("stress: %d frames in %d s, %d of 16 combinations seen\n", frames.delivered.load(),
                stressSeconds(), combinations);
    // The filter lives on until TearDown, but the contexts and Frames end with this function.
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// While the output is connected a registered callback can only be registered again, or cleared.
TEST_F(Stream, CallbackRulesWhileConnected) {
    Frames frames;
    Context a{&frames}, b{&frames};
    ASSERT_EQ(control_->SetDemosaicingMethod(1), S_OK);
    // Registered before the pins are connected, so that the depth of 24 decides the output type of
    // the connection. The graph is never run in this test.
    ASSERT_EQ(control_->SetFrameCallback(frameCallbackA, reinterpret_cast<LONG_PTR>(&a), 24), S_OK);
    build(format(MEDIASUBTYPE_VobxRaw8, 1), randomBytes(kWidth * kHeight, 2));
    const auto bContext = reinterpret_cast<LONG_PTR>(&b);
    const auto aContext = reinterpret_cast<LONG_PTR>(&a);
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 24), E_FAIL);
    // The same function with another context is refused too: both must match the registered pair.
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackA, bContext, 24), E_FAIL);
    // The registered pair may come again with another depth, here 32 instead of 24.
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackA, aContext, 32), S_OK);  // same callback
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 16), E_FAIL);
    // A depth of 0 clears the registration even though this function and context are not the
    // registered ones. The next call then finds nothing registered and is accepted.
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 0), S_OK);  // cleared
    EXPECT_EQ(control_->SetFrameCallback(frameCallbackB, bContext, 24), S_OK);
    // The connection made with a forced depth of 24 keeps its RGB24 output.
    AM_MEDIA_TYPE type = {};
    IPin* out = findPin(filter_, PINDIR_OUTPUT);
    // The pin fills in a copy of its type, whose format block belongs to the caller and is freed
    // below. The subtype is still RGB24 although a depth of 32 was accepted in between.
    ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
    CoTaskMemFree(type.pbFormat);
    out->Release();
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// ConvertFrame without blocks gives the stream's picture; a 16-bit call with a tone record
// beside an 8-bit stream changes nothing the stream uses.
TEST_F(Stream, ConvertFrameBesideTheStream) {
    const std::vector<BYTE> input = randomBytes(kWidth * kHeight, 21);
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
    // Plays the stream once from start to end and returns its last picture. The count is reset
    // while the graph is stopped, and completion is awaited before Stop so that no frame is cut
    // off. The format repeats its data twice, hence two frames.
    const auto play = [&] {
        frames.delivered = 0;
        EXPECT_HRESULT_SUCCEEDED(media_->Run());
        EXPECT_TRUE(endsWith(eventsUntil(events, EC_COMPLETE), EC_COMPLETE));
        EXPECT_EQ(media_->Stop(), S_OK);
        EXPECT_EQ(frames.delivered.load(), 2);
        // The result is copied out before the lock is released.
        std::lock_guard lock(frames.waiter.mutex());
        return frames.last;
    };
    const std::vector<BYTE> streamed = play();

    // Top-down input: the stream's own orientation, so the call converts as the stream did.
    std::vector<BYTE> called(kImageBytes);
    // With neither descriptor nor blocks, the call has to use the format and settings the filter
    // already holds, which makes its output comparable with the stream byte for byte.
    ASSERT_EQ(control_->ConvertFrame(called.data(), input.data(), 32, nullptr, nullptr), S_OK);
    EXPECT_EQ(called, streamed);

    BayerToRgbFrameDescriptor d = {};
    d.size = sizeof d;
    d.width = kWidth;
    d.height = kHeight;
    d.sampleFormat = BAYERTORGB_SAMPLES_16;
    d.flags = BAYERTORGB_FRAME_LITTLE_ENDIAN | BAYERTORGB_FRAME_FIRST_PIXEL_GREEN;
    const std::vector<BYTE> input16 = randomBytes(kWidth * kHeight * 2, 22);
    // Six bytes for each pixel at 48 bits, with no padding between rows.
    std::vector<BYTE> sixteen(kWidth * 6 * kHeight);
    ASSERT_EQ(control_->ConvertFrame(sixteen.data(), input16.data(), 48, &d, nullptr), S_OK);
    // The second pass must equal the first, which it would not if the 16-bit call had replaced a
    // table of the 8-bit stream.
    EXPECT_EQ(play(), streamed);
    // This is a reference to the graph, whose count must reach zero in TearDown.
    events->Release();
    EXPECT_EQ(control_->SetFrameCallback(nullptr, 0, 0), S_OK);
}

// A test camera (it takes matrices and stores settings) and its configuration interface.
struct TestCamera {
    IBaseFilter* filter = nullptr;
    IVobxTestCamera* config = nullptr;
    // A constructor cannot use the ASSERT macros, so a failure leaves config null and the tests
    // check for that.
    TestCamera() {
        EXPECT_EQ(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
                  S_OK);
        if (filter) {
            EXPECT_EQ(
                filter->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&config)),
                S_OK);
        }
    }
    // The configuration interface is a reference to the same camera and goes first. A count of 0
    // then also shows that the filter under test has let go of the camera, so the tests release
    // that filter before this runs.
    ~TestCamera() {
        if (config)
            config->Release();
        if (filter) {
            EXPECT_EQ(filter->Release(), 0u);
        }
    }
    // A copy would release the same references twice.
    TestCamera(const TestCamera&) = delete;
    TestCamera& operator=(const TestCamera&) = delete;
};

// Each setter's effects on an attached camera that takes matrices and stores settings: how many
// colour matrices and settings records it was sent.
TEST(CameraEffects, SettersPushTheMatrixAndSaveTheRecord) {
    TestCamera camera;
    ASSERT_TRUE(camera.config);
    IVobxTestCamera* config = camera.config;
    IBayerToRgbControl* c = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBayerToRgbControl1, reinterpret_cast<void**>(&c)),
              S_OK);
    IBayerToRgbCapabilities* capabilities = nullptr;
    ASSERT_EQ(
        c->QueryInterface(IID_IBayerToRgbCapabilities2, reinterpret_cast<void**>(&capabilities)),
        S_OK);
    ASSERT_EQ(capabilities->AttachCamera(camera.filter), S_OK);
    // Passing no buffer and a size of 0 asks only for the running count of how often the property
    // was set.
    const auto sets = [&](ULONG property) {
        ULONG size = 0, count = 0;
        EXPECT_EQ(config->GetLastSet(property, nullptr, &size, &count), S_OK);
        return count;
    };
    // Three rows of four: 4000 on the diagonal and zeros elsewhere, including the fourth column.
    const SHORT custom[12] = {4000, 0, 0, 0, 0, 4000, 0, 0, 0, 0, 4000, 0};
    const std::vector<BYTE> table(256, 7);
    // The last two members are the increases expected from this call alone, not totals.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT result;
        ULONG matrices;
        ULONG records;
    };
    // The order matters because all cases act on one control. SetCustomMatrix sends no matrix
    // while index 14 is selected, but sends one after the "custom index" case has selected 15. A
    // new case has to fit the state left by those before it.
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
             // Selecting index 16 accounts for the one matrix and one record; the refused call
             // after it adds neither.
             c->SetCorrectionMatrix(16);
             return c->OnePushWhiteBalance(1, 1, 1);
         },
         E_FAIL, 1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Counts are read before and after the call: 5 matrices before and 6 after make 1.
        const ULONG matrices = sets(kTestCameraColourMatrix);
        const ULONG records = sets(kTestCameraSettingsRecord);
        EXPECT_EQ(test.call(), test.result);
        EXPECT_EQ(sets(kTestCameraColourMatrix) - matrices, test.matrices);
        EXPECT_EQ(sets(kTestCameraSettingsRecord) - records, test.records);
    }
    // The last matrix sent is the one in force (index 16: the custom matrix as it is).
    ASSERT_EQ(c->SetCorrectionMatrix(16), S_OK);
    ULONG size = 0, count = 0;
    // The first call learns the size, the second fetches that many bytes.
    ASSERT_EQ(config->GetLastSet(kTestCameraColourMatrix, nullptr, &size, &count), S_OK);
    std::vector<BYTE> payload(size);
    ASSERT_EQ(config->GetLastSet(kTestCameraColourMatrix, payload.data(), &size, &count), S_OK);
    ASSERT_EQ(payload.size(), 20u);
    SHORT first = 0;
    // Copied rather than cast, since the payload is a plain byte buffer.
    std::memcpy(&first, payload.data(), 2);
    EXPECT_EQ(first, 4000);  // the red row's red coefficient leads

    capabilities->Release();
    // The capabilities pointer was a reference to the same object, so the count reaches zero only
    // after both are released. The camera is checked after that, in its destructor.
    EXPECT_EQ(c->Release(), 0u);
}

// The correction matrices a camera's matrix list fills are the ones listed and read back.
TEST(CameraEffects, MatrixListOfTheAttachedCamera) {
    TestCamera camera;
    ASSERT_TRUE(camera.config);
    // Two 20-byte records: slot number, then nine coefficients (blue row first).
    const SHORT records[2][10] = {{1, 4100, 1, 2, 3, 4090, 4, 5, 6, 4080},
                                  {3, 3900, -7, -8, -9, 4200, 10, 11, 12, 4300}};
    // The list is stored before the camera is attached, so it is there for the filter to read.
    ASSERT_EQ(camera.config->SetPayload(kTestCameraMatrixList,
                                        reinterpret_cast<const BYTE*>(records), sizeof records),
              S_OK);
    IBayerToRgbCapabilities* capabilities = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IBayerToRgbCapabilities1, reinterpret_cast<void**>(&capabilities)),
        S_OK);
    ASSERT_EQ(capabilities->AttachCamera(camera.filter), S_OK);
    // Goes in as the capacity of the array and comes back as the number of indices written: 8 in,
    // 6 out.
    ULONG count = 8;
    LONG indices[8] = {};
    ASSERT_EQ(capabilities->GetCorrectionMatrices(&count, indices), S_OK);
    ASSERT_EQ(count, 6u);
    // Slots 1 and 3 come from the two records. Slots without a record, such as 2 and 13, are left
    // out, while 0, 14, 15 and 16 are listed although the camera supplied nothing for them.
    EXPECT_EQ((std::vector<LONG>(indices, indices + 6)), (std::vector<LONG>{0, 1, 3, 14, 15, 16}));
    struct Slot {
        ULONG index;
        LONG filled;
        std::array<SHORT, 12> values;
    };
    // A filler that differs from zero, so an empty slot that wrote zeros into the buffer would be
    // noticed.
    const std::array<SHORT, 12> untouched = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The nine packed coefficients are read back as three rows of four with a zero at the end of
    // each: 4100, 1, 2, 3, 4090, 4 becomes 4100, 1, 2, 0, 3, 4090, 4, 0. An empty slot still
    // returns S_OK, but reports filled as 0 and leaves the values alone.
    const Slot slots[] = {
        {1, 1, {4100, 1, 2, 0, 3, 4090, 4, 0, 5, 6, 4080, 0}},
        {2, 0, untouched},
        {3, 1, {3900, -7, -8, 0, -9, 4200, 10, 0, 11, 12, 4300, 0}},
        {13, 0, untouched},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.index);
        // Neither 0 nor 1, so the call has to write it.
        LONG filled = -1;
        std::array<SHORT, 12> values = untouched;
        EXPECT_EQ(capabilities->GetCorrectionMatrixValues(slot.index, &filled, values.data()),
                  S_OK);
        EXPECT_EQ(filled, slot.filled);
        EXPECT_EQ(values, slot.values);
    }
    EXPECT_EQ(capabilities->Release(), 0u);
}

}  // namespace
}  // namespace vobx::test
