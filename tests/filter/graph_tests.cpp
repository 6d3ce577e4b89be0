// The filter in Wine's filter graph: push source -> Bayer To RGB (created from the registered
// Vobx.ax by intelligent connect) -> Sample Grabber -> Null Renderer. Every delivered frame is
// compared byte for byte with ConvertRawFrame, linked into this program, run on the same input
// with the same settings.

#include <windows.h>

#include <dshow.h>
#include <psapi.h>
#include <qedit.h>
#include <tlhelp32.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "platform/push_source.h"
#include "tests/support/windows/support.h"

// Runs raw frames with known random bytes through a real graph and checks what arrives downstream:
// image bytes, lengths, times, flags, events, thread counts and memory. FilterGraph::SetUp makes
// the graph with a grabber and a renderer, build() joins the source to them, configure() passes a
// case's settings, and play() runs the stream to EC_COMPLETE and stops it. The streaming thread
// hands samples to Recorder, and the tests read copies through snapshot() once play() has
// returned. Recorder::expect() has to come before play(), and configure() after build(), because
// the control interface is only known then. TearDown doubles as a reference leak check.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace vobx::test {
namespace {

using platform::PushSource;
using platform::RawVideoFormat;

// REFERENCE_TIME counts units of 100 ns, so a frame lasts 2 ms. Frame k is expected to run from k
// * 20000 to (k + 1) * 20000, for example 40000 to 60000 for k = 2.
constexpr REFERENCE_TIME kFrameTime = 20000;
// Frames whose index divides by 3 are sync points: 0, 3 and 6 in a run of seven.
constexpr int kSyncInterval = 3;

// A copy of one sample's contents and properties. The sample goes back to its allocator after the
// callback and its buffer is used again, so nothing here may point into it.
struct Received {
    std::vector<BYTE> image;  // the output buffer, image size bytes
    // The data length the sample reports, kept apart from the image size because the two can
    // differ. 2480 input bytes of a 62 x 40 frame give 7440 at 24 bits, while rows padded to 188
    // bytes fill 7520.
    long length = 0;
    bool timed = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool mediaTimed = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool sync = false;
    bool discontinuity = false;
    bool preroll = false;
};

// What reaches the Sample Grabber, recorded on the streaming thread.
class Recorder final : public ISampleGrabberCB {
  public:
    // Answers for the two interfaces it implements and hands out a counted reference with each, so
    // the count shows whether the grabber gives back what it takes.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *out = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the fixture, which holds the recorder as a member. Release
    // therefore must not delete at zero; TearDown checks that the count is back at 1.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        Received r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Copies from the whole buffer, not just the reported data length, so that row padding is
        // compared too. The smaller of both sizes keeps the read inside a buffer that is too
        // small; the shorter image then fails the comparison.
        if (keepImages_) {
            const size_t bytes = std::min<size_t>(imageBytes_, sample->GetSize());
            r.image.assign(data, data + bytes);
        }
        r.length = sample->GetActualDataLength();
        // Only S_OK counts as timed. GetTime also has a success code for a sample with a start but
        // no stop time, and that one must not pass as fully timed.
        r.timed = sample->GetTime(&r.start, &r.stop) == S_OK;
        r.mediaTimed = sample->GetMediaTime(&r.mediaStart, &r.mediaStop) == S_OK;
        r.sync = sample->IsSyncPoint() == S_OK;
        r.discontinuity = sample->IsDiscontinuity() == S_OK;
        r.preroll = sample->IsPreroll() == S_OK;
        // The frame is built completely before it is added, so the waiter is held just for the
        // push and snapshot() cannot see half a record.
        waiter.update([&] { frames.push_back(std::move(r)); });
        return S_OK;
    }
    // Not reached in these tests, since SetCallback is given 0, which selects SampleCB.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    // Returns a copy made under the lock, so a test can walk it without holding up the streaming
    // thread.
    std::vector<Received> snapshot() {
        std::lock_guard lock(waiter.mutex());
        return frames;
    }
    void clear() {
        std::lock_guard lock(waiter.mutex());
        frames.clear();
    }
    // Takes no lock, so call it while nothing streams. With keepImages false only lengths, times
    // and flags are stored, which keeps a long run from filling memory with images.
    void expect(size_t imageBytes, bool keepImages) {
        imageBytes_ = imageBytes;
        keepImages_ = keepImages;
    }
    ULONG refs() const { return refs_; }

    Waiter waiter;
    std::vector<Received> frames;

  private:
    size_t imageBytes_ = 0;
    bool keepImages_ = true;
    std::atomic<ULONG> refs_{1};
};

// One stream: the raw format, the mosaic facts the filter should derive from its code, the
// settings given through the control interface and the output the grabber asks for.
struct StreamCase {
    const char* name;
    const GUID* subtype;
    LONG width;
    LONG height;  // negative: top-down
    // This code goes into the media type, and the five facts after it go straight to the
    // conversion core. Stating both by hand means that a wrong derivation in the filter shows up
    // as an image mismatch; "GRBG", for example, pairs with firstRowBlue 0 and firstPixelGreen 1.
    DWORD code;
    std::int32_t pixelFormat;
    std::int32_t firstRowBlue;
    std::int32_t firstPixelGreen;
    std::int32_t interlaced;
    std::int32_t monochrome;
    LONG method;  // -1: left unset
    LONG matrix;  // -1: left unset
    LONG flipX;
    LONG flipY;
    const GUID* output;
    // Bits per pixel of the output subtype. The two must agree, because the depth sizes the
    // expected image while the subtype is what the grabber requests.
    int depth;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

// Position matters here: the first entry also serves the short-frame and memory tests, and the
// last but one, a frame of 1024 x 770, serves the worker test. Append or reorder with those in
// mind.
const StreamCase kConvertedCases[] = {
    {"Bayer8_EdgeSense_Rgb32", &MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), kPixel8, 0, 1, 0,
     0, 2, 14, 0, 0, &MEDIASUBTYPE_RGB32, 32},
    {"Bayer8_Fast_NoMatrix_Rgb24_Flipped", &MEDIASUBTYPE_VobxRaw8, 62, 40, mosaicCode("BGGR"),
     kPixel8, 1, 0, 0, 0, 1, 0, 1, 1, &MEDIASUBTYPE_RGB24, 24},
    {"Interlaced16BigEndian_EdgeSense_Custom_Rgb24", &MEDIASUBTYPE_VobxRaw16BigEndian, 32, 24,
     mosaicCode("RGRG"), kPixel16BigEndian, 0, 0, 1, 0, 2, 15, 0, 0, &MEDIASUBTYPE_RGB24, 24},
    {"Bayer16LittleEndian_Block_Rgb32", &MEDIASUBTYPE_VobxRaw16LittleEndian, 40, 30,
     mosaicCode("GBRG"), kPixel16LittleEndian, 1, 1, 0, 0, 8, 14, 0, 1, &MEDIASUBTYPE_RGB32, 32},
    {"Packed12_TopDown_Block_Rgb32", &MEDIASUBTYPE_VobxRaw12Packed, 40, -30, mosaicCode("GRBG"),
     kPixel12Packed, 0, 1, 0, 0, 8, 14, 0, 0, &MEDIASUBTYPE_RGB32, 32},
    {"Complementary8_FourPlane_Rgb32", &MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("YCMY"), kPixel8,
     1, 1, 0, 0, 9, 14, 0, 0, &MEDIASUBTYPE_RGB32, 32},
    {"Mono8_Grey_Rgb8", &MEDIASUBTYPE_VobxRaw8, 30, 20, 0, kPixel8, 0, 0, 0, 1, 0, 14, 0, 0,
     &MEDIASUBTYPE_RGB8, 8},
    {"Mono8_Grey_Rgb24", &MEDIASUBTYPE_VobxRaw8, 30, 20, 0, kPixel8, 0, 0, 0, 1, 2, 14, 0, 0,
     &MEDIASUBTYPE_RGB24, 24},
    {"MonoIntr16LittleEndian_Rgb8", &MEDIASUBTYPE_VobxRaw16LittleEndian, 30, 20, mosaicCode("Intr"),
     kPixel16LittleEndian, 0, 0, 1, 1, 0, 14, 0, 0, &MEDIASUBTYPE_RGB8, 8},
    // Frames from ParallelConverter::kMinPixels on go through the filter's workers.
    {"Large8_Block_Rgb24", &MEDIASUBTYPE_VobxRaw8, 1024, 770, mosaicCode("GRBG"), kPixel8, 0, 1, 0,
     0, 8, 14, 0, 0, &MEDIASUBTYPE_RGB24, 24},
    {"Large16LittleEndian_EdgeSense_Flipped_Rgb32", &MEDIASUBTYPE_VobxRaw16LittleEndian, 1026, -768,
     mosaicCode("BGGR"), kPixel16LittleEndian, 1, 0, 0, 0, 2, 15, 1, 0, &MEDIASUBTYPE_RGB32, 32},
};

// Streams whose frames the conversion refuses: every one is skipped, none is delivered.
const StreamCase kSkippedCases[] = {
    {"MethodUnset", &MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), kPixel8, 0, 1, 0, 0, -1, 14,
     0, 0, &MEDIASUBTYPE_RGB24, 24},
    {"FourPlaneWith16BitInput", &MEDIASUBTYPE_VobxRaw16BigEndian, 64, 48, mosaicCode("GRBG"),
     kPixel16BigEndian, 0, 1, 0, 0, 9, 14, 0, 0, &MEDIASUBTYPE_RGB32, 32},
    {"OddWidth", &MEDIASUBTYPE_VobxRaw8, 63, 48, mosaicCode("GRBG"), kPixel8, 0, 1, 0, 0, 2, 14, 0,
     0, &MEDIASUBTYPE_RGB24, 24},
};

// A custom matrix for index 15: channels mixed, the fourth column empty.
const SHORT kCustomMatrix[12] = {3000, 800, 296, 0, 500, 3096, 500, 0, -200, 300, 3996, 0};

// Frames lie one behind the other, frame k at k * frameBytes. The fixed seed makes the bytes the
// same in each run, so a failing frame can be reproduced.
std::vector<uint8_t> randomFrames(int count, size_t frameBytes, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> frames(count * frameBytes);
    for (uint8_t& byte : frames)
        byte = static_cast<uint8_t>(generator());
    return frames;
}

// The image the filter should deliver for one raw frame, from the conversion core.
std::vector<BYTE> expectedImage(const StreamCase& c, const uint8_t* frame) {
    RawFrameFormat format{};
    format.width = c.width;
    // The sign of the height only gives the row order, so it is split in two: -30 becomes 30 rows
    // with bottomUp false, and 48 stays 48 with bottomUp true.
    format.height = std::abs(c.height);
    format.firstRowBlue = c.firstRowBlue;
    format.firstPixelGreen = c.firstPixelGreen;
    format.monochrome = c.monochrome;
    format.interlaced = c.interlaced;
    format.bottomUp = c.height > 0;
    format.pixelFormat = c.pixelFormat;
    ConversionSettings settings;
    settings.demosaicMethod = c.method;
    settings.correctionMatrix = c.matrix;
    settings.flipX = c.flipX;
    settings.flipY = c.flipY;
    // Copied whatever the matrix index, as configure() does for the filter, and before the matrix
    // is composed, since index 15 takes its values from here.
    std::copy(std::begin(kCustomMatrix), std::end(kCustomMatrix), settings.customMatrix);
    // The filter composes the matrix for colour input only.
    if (!c.monochrome)
        RebuildColorMatrix(settings, CorrectionMatrixTable{});
    std::vector<BYTE> image(outputStride(c.width, c.depth) * std::abs(c.height));
    // A refused conversion fails the test here, instead of leaving an image of zeros to be
    // compared. Cases meant to be skipped must not come through this function.
    EXPECT_EQ(ConvertRawFrame(image.data(), frame, c.depth, format, settings), 1);
    return image;
}

// The height keeps its sign, as the media type needs it. Repeat count and short-frame interval
// stay at their defaults; tests that need them set them on the result.
RawVideoFormat rawFormat(const StreamCase& c) {
    RawVideoFormat format;
    format.subtype = *c.subtype;
    format.width = c.width;
    format.height = c.height;
    format.mosaic = c.code;
    format.frameDuration = kFrameTime;
    format.syncInterval = kSyncInterval;
    return format;
}

class FilterGraph : public ::testing::Test {
  protected:
    // Each step asserts, so a failure ends SetUp and skips the test body. GoogleTest still calls
    // TearDown then, which is why TearDown checks its pointers for null.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&grabber_)),
                  S_OK);
        ASSERT_EQ(graph_->AddFilter(grabber_, L"grabber"), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&renderer_)),
                  S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, L"renderer"), S_OK);
    }

    // Order carries the checks. Streaming stops first, then the extra interfaces on the graph are
    // released so that the graph's own Release can reach 0. Destroying the graph drops its
    // references on the filters, and only then can the grabber, renderer and source reach 0 as
    // well.
    void TearDown() override {
        if (control_) {
            EXPECT_EQ(control_->Stop(), S_OK);
            control_->Release();
        }
        if (events_)
            events_->Release();
        if (filterControl_)
            filterControl_->Release();
        if (filter_)
            filter_->Release();
        if (graph_) {
            EXPECT_EQ(graph_->Release(), 0u);
        }
        for (IBaseFilter* filter : {grabber_, renderer_}) {
            if (filter) {
                EXPECT_EQ(filter->Release(), 0u);
            }
        }
        if (source_) {
            EXPECT_EQ(source_->Release(), 0u);
        }
        // Checked last, because the grabber holds its reference on the recorder until it is
        // destroyed.
        EXPECT_EQ(recorder_.refs(), 1u);
    }

    // Source -> (intelligent connect) -> grabber asking for `output` -> renderer; the filter the
    // graph inserted is this test's reference in filter_.
    void build(const RawVideoFormat& format, std::vector<uint8_t> frames, const GUID& output) {
        source_ = PushSource::create(format, std::move(frames));
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(graph_->AddFilter(source_, L"source"), S_OK);
        ISampleGrabber* grabber = nullptr;
        ASSERT_EQ(grabber_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)),
                  S_OK);
        // Only the major type and subtype are filled in; the grabber leaves the zeroed rest open.
        // It must be set before connecting, because this request is what forces a converter
        // between the raw source and the grabber and selects its output depth.
        AM_MEDIA_TYPE wanted = {};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = output;
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        EXPECT_EQ(grabber->SetCallback(&recorder_, 0), S_OK);
        grabber->Release();

        IPin* grabberIn = findPin(grabber_, PINDIR_INPUT);
        IPin* grabberOut = findPin(grabber_, PINDIR_OUTPUT);
        IPin* rendererIn = findPin(renderer_, PINDIR_INPUT);
        // Connect may insert filters, which is how the converter gets into the graph. The next
        // call uses ConnectDirect, so nothing can slip in between grabber and renderer.
        EXPECT_EQ(graph_->Connect(source_->outputPin(), grabberIn), S_OK);
        EXPECT_EQ(graph_->ConnectDirect(grabberOut, rendererIn, nullptr), S_OK);
        grabberIn->Release();
        grabberOut->Release();
        rendererIn->Release();
        filter_ = findFilter();
        ASSERT_NE(filter_, nullptr);
        ASSERT_EQ(filter_->QueryInterface(IID_IBayerToRgbControl1,
                                          reinterpret_cast<void**>(&filterControl_)),
                  S_OK);
        IMediaFilter* graphFilter = nullptr;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)),
                  S_OK);
        EXPECT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);  // as fast as it goes
        graphFilter->Release();
    }

    // Next returns each filter with a reference. The first match keeps it and passes it to the
    // caller; the others are released at once, which the zero counts in TearDown depend on.
    IBaseFilter* findFilter() {
        IEnumFilters* filters = nullptr;
        graph_->EnumFilters(&filters);
        IBaseFilter* filter = nullptr;
        IBaseFilter* found = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            // Reset for each filter, so a failed GetClassID cannot be mistaken for a match through
            // the identifier of the filter before.
            CLSID clsid = GUID_NULL;
            filter->GetClassID(&clsid);
            if (clsid == CLSID_BayerToRgb && !found)
                found = filter;
            else
                filter->Release();
        }
        filters->Release();
        return found;
    }

    // The method, matrix and flips of a case through the control interface.
    void configure(const StreamCase& c) {
        // With -1 the setter is not called at all, so the filter keeps its initial state. The
        // MethodUnset case needs exactly that.
        if (c.method != -1) {
            EXPECT_EQ(filterControl_->SetDemosaicingMethod(c.method), S_OK);
        }
        EXPECT_EQ(filterControl_->SetCustomMatrix(kCustomMatrix), S_OK);
        if (c.matrix != -1) {
            EXPECT_EQ(filterControl_->SetCorrectionMatrix(c.matrix), S_OK);
        }
        EXPECT_EQ(filterControl_->SetFlip(c.flipX, c.flipY), S_OK);
    }

    // One run to its end: the events it raised.
    GraphEvents play() {
        // Drops the frames of an earlier run, so the snapshot afterwards describes this run alone.
        recorder_.clear();
        // Any success code will do, since Run may return S_FALSE while the graph is still changing
        // state.
        EXPECT_HRESULT_SUCCEEDED(control_->Run());
        GraphEvents events = eventsUntil(events_, EC_COMPLETE);
        EXPECT_TRUE(endsWith(events, EC_COMPLETE));
        // Stopping ends the streaming before the caller looks at the recorder, and lets play() be
        // called again on the same graph.
        EXPECT_EQ(control_->Stop(), S_OK);
        return events;
    }

    Recorder recorder_;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    PushSource* source_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    IBayerToRgbControl* filterControl_ = nullptr;
    IBaseFilter* grabber_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
};

// The output length the filter reports for an input of `length` bytes.
long outputLength(const StreamCase& c, long length) {
    // Scales by the output bytes per pixel first and divides afterwards, in 64 bits, so that
    // nothing is lost to rounding or overflow. A 40 x 30 frame packed in 12 bits has 1800 bytes:
    // times 4 is 7200, times 2/3 is 4800. In 16 bits it has 2400 bytes: 9600, halved to 4800.
    long long out = length;
    if (c.depth != 8)
        out *= c.depth / 8;
    if (c.pixelFormat == kPixel16BigEndian || c.pixelFormat == kPixel16LittleEndian)
        out /= 2;
    else if (c.pixelFormat == kPixel12Packed)
        out = out * 2 / 3;
    return static_cast<long>(out);
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores, so keep the tables to those.
std::string caseName(const ::testing::TestParamInfo<StreamCase>& entry) {
    return entry.param.name;
}

class ConvertedStream : public FilterGraph, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ConvertedStream, EveryFrameMatchesTheConversionCoreWithTheSourceTimesAndFlags) {
    const StreamCase& c = GetParam();
    constexpr int kFrames = 7;
    const RawVideoFormat format = rawFormat(c);
    const DWORD frameBytes = platform::rawFrameBytes(format);
    const std::vector<uint8_t> frames = randomFrames(kFrames, frameBytes, 17);
    // The size covers full padded rows for the absolute height, the same product expectedImage()
    // uses, so both vectors have equal length when the filter is right.
    recorder_.expect(outputStride(c.width, c.depth) * std::abs(c.height), true);
    build(format, frames, *c.output);
    configure(c);

    const GraphEvents events = play();
    EXPECT_EQ(countEvents(events, EC_QUALITY_CHANGE), 0u);
    const auto received = recorder_.snapshot();
    // Stops the test on a wrong count, because the loop below indexes received by frame number.
    ASSERT_EQ(received.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const Received& r = received[k];
        // Compared as a plain condition, so that a mismatch reports the frame number from the
        // trace and not the image contents.
        EXPECT_TRUE(r.image == expectedImage(c, frames.data() + k * frameBytes));
        EXPECT_EQ(r.length, outputLength(c, static_cast<long>(frameBytes)));
        EXPECT_TRUE(r.timed);
        EXPECT_EQ(r.start, k * kFrameTime);
        EXPECT_EQ(r.stop, (k + 1) * kFrameTime);
        EXPECT_TRUE(r.mediaTimed);
        // Media times count frames instead of time: frame 4 runs from 4 to 5.
        EXPECT_EQ(r.mediaStart, k);
        EXPECT_EQ(r.mediaStop, k + 1);
        EXPECT_EQ(r.sync, k % kSyncInterval == 0);
        EXPECT_EQ(r.discontinuity, k == 0);
        EXPECT_FALSE(r.preroll);
    }
}

INSTANTIATE_TEST_SUITE_P(Graph, ConvertedStream, ::testing::ValuesIn(kConvertedCases), caseName);

class SkippedStream : public FilterGraph, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SkippedStream, NothingIsDeliveredAndEachRunRaisesOneQualityChange) {
    const StreamCase& c = GetParam();
    const RawVideoFormat format = rawFormat(c);
    build(format, randomFrames(5, platform::rawFrameBytes(format), 3), *c.output);
    configure(c);
    // The second run shows that the notice is given again after a stop: five frames are refused in
    // each run, yet each run raises a single event.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const GraphEvents events = play();
        EXPECT_EQ(countEvents(events, EC_QUALITY_CHANGE), 1u);
        EXPECT_TRUE(recorder_.snapshot().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Graph, SkippedStream, ::testing::ValuesIn(kSkippedCases), caseName);

TEST_F(FilterGraph, ShortFramesAreSkippedWithOneQualityChangePerRun) {
    const StreamCase& c = kConvertedCases[0];
    RawVideoFormat format = rawFormat(c);
    format.shortFrameInterval = 4;  // frames 3, 7, 11 come one byte short
    constexpr int kFrames = 12;
    const DWORD frameBytes = platform::rawFrameBytes(format);
    const std::vector<uint8_t> frames = randomFrames(kFrames, frameBytes, 5);
    recorder_.expect(outputStride(c.width, c.depth) * std::abs(c.height), true);
    build(format, frames, *c.output);
    configure(c);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const GraphEvents events = play();
        EXPECT_EQ(countEvents(events, EC_QUALITY_CHANGE), 1u);
        const auto received = recorder_.snapshot();
        ASSERT_EQ(received.size(), 9u);
        // Counts delivered frames while k counts sent ones. Frame 4, for example, is received[3],
        // because frame 3 was skipped; its start time must still be 80000, so later frames do not
        // move up to fill the gap.
        size_t next = 0;
        for (int k = 0; k < kFrames; ++k) {
            if (k % 4 == 3)
                continue;
            const Received& r = received[next++];
            EXPECT_EQ(r.start, k * kFrameTime) << k;
            EXPECT_TRUE(r.image == expectedImage(c, frames.data() + k * frameBytes)) << k;
        }
    }
}

// Threads of this process now.
int processThreads() {
    // A thread snapshot covers the whole system and ignores the process argument, hence the owner
    // check in the loop.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The workers of a large frame run while its input is connected: disconnecting stops them,
// connecting again starts them again (the streaming thread is one of them).
TEST_F(FilterGraph, WorkersRunWhileALargeFrameIsConnected) {
    const StreamCase& c = kConvertedCases[std::size(kConvertedCases) - 2];
    const RawVideoFormat format = rawFormat(c);
    build(format, randomFrames(1, platform::rawFrameBytes(format), 4), *c.output);
    const int workers = defaultThreadCount();
    IPin* input = findPin(filter_, PINDIR_INPUT);
    IPin* upstream = nullptr;
    ASSERT_EQ(input->ConnectedTo(&upstream), S_OK);
    const int connected = processThreads();
    ASSERT_GT(connected, 0);
    // Disconnect breaks one end only, so it is called for both pins before the threads are
    // counted.
    EXPECT_EQ(graph_->Disconnect(upstream), S_OK);
    EXPECT_EQ(graph_->Disconnect(input), S_OK);
    // The streaming thread is one of the workers, so one fewer thread than the worker count
    // disappears: with four workers, three go.
    EXPECT_EQ(processThreads(), connected - (workers - 1));
    EXPECT_EQ(graph_->ConnectDirect(upstream, input, nullptr), S_OK);
    EXPECT_EQ(processThreads(), connected);
    upstream->Release();
    input->Release();
}

PROCESS_MEMORY_COUNTERS_EX memoryCounters() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    // The size tells the call that the extended structure is passed, whose PrivateUsage the memory
    // test reads.
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return counters;
}

TEST_F(FilterGraph, ThousandFramesLeaveReferencesAndPrivateBytesFlat) {
    const StreamCase& c = kConvertedCases[0];
    RawVideoFormat format = rawFormat(c);
    // Four different frames sent 250 times make the 1000 frames a run is checked for.
    format.repeat = 250;
    const DWORD frameBytes = platform::rawFrameBytes(format);
    // Images are not kept: 1000 of them at 12288 bytes would add about 12 MB of the test's own
    // memory to the figure being measured.
    recorder_.expect(outputStride(c.width, c.depth) * std::abs(c.height), false);
    build(format, randomFrames(4, frameBytes, 9), *c.output);
    configure(c);
    // Taken after connecting and compared again after the last stop, so references held by the
    // connections cancel out and only those left behind by streaming show.
    const ULONG filterRefs = refCount(filter_);
    const ULONG sourceRefs = refCount(source_);

    play();  // warms every allocation a run makes
    ASSERT_EQ(recorder_.snapshot().size(), 1000u);
    const SIZE_T privateBefore = memoryCounters().PrivateUsage;
    for (int run = 0; run < 3; ++run) {
        play();
        ASSERT_EQ(recorder_.snapshot().size(), 1000u);
    }
    const SIZE_T privateAfter = memoryCounters().PrivateUsage;
    EXPECT_EQ(refCount(filter_), filterRefs);
    EXPECT_EQ(refCount(source_), sourceRefs);
    // 3000 frames later the process holds no more than a page table's worth of new memory: a
    // leak of one output buffer or media type per frame would be megabytes.
    EXPECT_LT(privateAfter, privateBefore + 256 * 1024)
        << "before " << privateBefore << " after " << privateAfter;
}

}  // namespace
}  // namespace vobx::test
