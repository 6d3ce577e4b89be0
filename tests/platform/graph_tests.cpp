// The platform layer in Wine's real filter graph: push source -> pass-through transform (from the
// test module, through the registry) -> Sample Grabber -> Null Renderer.

#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "platform/media_type.h"
#include "platform/push_source.h"
#include "tests/platform/module/test_ids.h"
#include "tests/platform/test_module.h"
#include "tests/support/windows/support.h"

// Plays numbered, patterned frames through complete filter graphs and checks what arrives: frame
// numbers, pixels, times, flags and graph events. testFormat and testFrames feed the source,
// Recorder recomputes the same pattern on the streaming thread, and playedInOrder compares the
// recorded list with the expected sequence. GraphTest owns the graph and its filters, and its
// teardown also checks reference counts. A playback test connects the pins first, then sets the
// transform mode or removes the clock, runs, waits for a graph event or a number of frames, and
// reads a snapshot.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace vobx::test {
namespace {

using platform::PushSource;
using platform::RawVideoFormat;

// At 20000 units of 100 ns a frame lasts 2 ms, so the whole stream has a duration of 20,000,000
// units.
constexpr int kFrameCount = 1000;
constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;
// Short frames keep the clocked runs to two seconds; the unclocked ones run as fast as they can.
constexpr REFERENCE_TIME kFrameTime = 20000;
// Frames 0, 3, 6 and so on are expected as sync points; playedInOrder tests the frame number
// modulo this value.
constexpr int kSyncInterval = 3;

// The defaults give 64 x 48 pixels of one byte, 3072 bytes a frame. GraphTest sizes its recorder
// from them, so a test that plays another size must also call setFrameBytes.
RawVideoFormat testFormat(LONG width = kWidth, LONG height = kHeight) {
    RawVideoFormat format;
    format.subtype = platform::kRawSubtype8;
    format.width = width;
    format.height = height;
    format.mosaic = mosaicCode("GRBG");
    format.frameDuration = kFrameTime;
    format.syncInterval = kSyncInterval;
    return format;
}

// Frame i starts with i as a 32-bit number; every other byte is a function of i and its offset.
uint8_t patternByte(int frame, size_t offset) {
    // The cast keeps the sum modulo 256: frame 2 at offset 300 gives 62 + 2100 + 1 = 2163, stored
    // as 115. The shifted term makes consecutive 256-byte blocks differ, so data displaced by one
    // block is noticed. The frame term repeats every 256 frames; the number at the front tells
    // those frames apart.
    return static_cast<uint8_t>(frame * 31 + offset * 7 + (offset >> 8));
}

// The frames lie back to back in one buffer, frame i at i * frameBytes. frameBytes must be at
// least 4, because the frame number is copied over the first four bytes.
std::vector<uint8_t> testFrames(int count, size_t frameBytes) {
    std::vector<uint8_t> frames(count * frameBytes);
    for (int i = 0; i < count; ++i) {
        uint8_t* frame = frames.data() + i * frameBytes;
        for (size_t j = 0; j < frameBytes; ++j)
            frame[j] = patternByte(i, j);
        // Written after the pattern, or the pattern would overwrite the number. SampleCB therefore
        // starts its pixel comparison at offset 4.
        std::memcpy(frame, &i, sizeof(i));
    }
    return frames;
}

struct Received {
    // Stays -1 when a sample is too short to hold a number, which matches no expected frame.
    int frame = -1;
    bool pixelsIntact = false;
    // True only when GetTime returned exactly S_OK, so a sample with a start but no stop time
    // counts as untimed.
    bool timed = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool sync = false;
    bool discontinuity = false;
    long length = 0;
};

// What reaches the Sample Grabber, recorded on the streaming thread.
class Recorder final : public ISampleGrabberCB {
  public:
    explicit Recorder(size_t frameBytes) : frameBytes_(frameBytes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Both interfaces share one pointer, since the class has a single COM base. The caller
        // receives a reference of its own.
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *out = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Reaching zero frees nothing: the recorder is a member of the fixture and lives as long as it
    // does. The count exists so that TearDown can detect a reference that was not returned.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    // Runs for each sample passing the grabber. It takes everything needed from the sample during
    // the call and keeps no reference to it. Failures are recorded, not asserted, so the stream
    // goes on and the test judges the list later.
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        Received received;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        received.length = sample->GetActualDataLength();
        if (received.length >= 4)
            std::memcpy(&received.frame, data, sizeof(int));
        // The length is compared first, so the loop below reads the data only when the sample has
        // the expected size. The pattern is then recomputed from the number found in the sample,
        // which keeps a misplaced but undamaged frame intact here; its position is checked by
        // playedInOrder.
        received.pixelsIntact = received.length == static_cast<long>(frameBytes_);
        for (size_t j = 4; received.pixelsIntact && j < frameBytes_; ++j)
            received.pixelsIntact = data[j] == patternByte(received.frame, j);
        received.timed = sample->GetTime(&received.start, &received.stop) == S_OK;
        received.sync = sample->IsSyncPoint() == S_OK;
        received.discontinuity = sample->IsDiscontinuity() == S_OK;
        // The entry is complete before it is added, so a test waiting on the number of frames does
        // not see a half-filled one.
        waiter.update([&] { frames.push_back(received); });
        return S_OK;
    }
    // SetUp registers the callback with method 0, which selects SampleCB, so the grabber has no
    // need of this one.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    // Reads under the waiter's lock; the streaming thread may still be adding.
    std::vector<Received> snapshot() {
        std::lock_guard lock(waiter.mutex());
        return frames;
    }
    void clear() {
        std::lock_guard lock(waiter.mutex());
        frames.clear();
    }
    ULONG refs() const { return refs_; }
    // Call this before the graph runs: SampleCB reads the value on the streaming thread without
    // taking the lock.
    void setFrameBytes(size_t bytes) { frameBytes_ = bytes; }

    Waiter waiter;
    std::vector<Received> frames;

  private:
    size_t frameBytes_;
    // The initial 1 stands for the fixture's own hold; the grabber's references come on top of it.
    // Atomic because the count may change on different threads.
    std::atomic<ULONG> refs_{1};
};

// Frames 0, 1, 2, ... from the start of the list, each intact, with the source's times and flags.
::testing::AssertionResult playedInOrder(const std::vector<Received>& frames, size_t from,
                                         size_t count, int firstFrame = 0) {
    // Checked first so that the indexing below stays inside the list. A shorter list fails, while
    // extra entries after the range are left to the caller to check.
    if (frames.size() < from + count)
        return ::testing::AssertionFailure() << "only " << frames.size() << " frames";
    for (size_t k = 0; k < count; ++k) {
        const Received& r = frames[from + k];
        const int expected = firstFrame + static_cast<int>(k);
        // Times count from the start of the range, not of the list: entry k = 2 must run from
        // 40000 to 60000. After a seek to the start, the range beginning there must again begin at
        // 0.
        const REFERENCE_TIME start = k * kFrameTime;
        // The discontinuity flag is expected on the first entry of the range and nowhere else, so
        // a gap signalled in the middle fails even when the frame numbers are right.
        if (r.frame != expected || !r.pixelsIntact || !r.timed || r.start != start ||
            r.stop != start + kFrameTime || r.sync != (expected % kSyncInterval == 0) ||
            r.discontinuity != (k == 0))
            return ::testing::AssertionFailure()
                   << "entry " << from + k << ": frame " << r.frame << " (expected " << expected
                   << ") intact " << r.pixelsIntact << " time " << r.start << ".." << r.stop
                   << " sync " << r.sync << " discontinuity " << r.discontinuity;
    }
    return ::testing::AssertionSuccess();
}

// kDirect creates the transform and joins the named pins one by one; kIntelligent leaves it to the
// graph to find and insert it.
enum class Connection { kDirect, kIntelligent };

// Holds one reference to each filter besides the graph's own, so the filters outlive the graph and
// their final counts can be checked. The transform is null until connect or the test creates it.
class GraphTest : public ::testing::Test {
  protected:
    GraphTest() : frameBytes_(platform::rawFrameBytes(testFormat())), recorder_(frameBytes_) {}

    // Adds the filters but joins no pins. A fatal assertion leaves the remaining pointers null,
    // and TearDown still runs, which is why it tests each one.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)),
                  S_OK);
        // The source gets the full 1000 frames; tests that need fewer, or another format, replace
        // them before connecting.
        source_ = PushSource::create(testFormat(), testFrames(kFrameCount, frameBytes_));
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(graph_->AddFilter(source_, L"source"), S_OK);

        ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&grabber_)),
                  S_OK);
        ISampleGrabber* grabber = nullptr;
        ASSERT_EQ(grabber_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)),
                  S_OK);
        // Only the transform's output type: the source cannot connect to the grabber directly.
        AM_MEDIA_TYPE wanted = {};
        wanted.majortype = MEDIATYPE_Video;
        // The remaining fields stay zero, so the grabber is asked to match the major type and
        // subtype and nothing about size or format.
        wanted.subtype = kPassThroughSubtype;
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        EXPECT_EQ(grabber->SetCallback(&recorder_, 0), S_OK);
        grabber->Release();
        ASSERT_EQ(graph_->AddFilter(grabber_, L"grabber"), S_OK);

        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&renderer_)),
                  S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, L"renderer"), S_OK);
    }

    // The order matters. The graph is stopped first, then the interfaces queried from it and the
    // transform are released, then the graph itself, which must reach zero and let go of its
    // filters. After that the fixture's reference to each of the other filters must be the last
    // one.
    void TearDown() override {
        if (control_) {
            EXPECT_EQ(control_->Stop(), S_OK);
            control_->Release();
        }
        if (events_)
            events_->Release();
        if (transform_)
            transform_->Release();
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
        // Checked after the grabber is gone, because the grabber holds a reference to its callback
        // while it exists.
        EXPECT_EQ(recorder_.refs(), 1u);
    }

    // Source, transform, grabber and renderer joined; the transform is this test's reference.
    void connect(Connection how) {
        // This pointer is not released here, unlike the pins from findPin, each of which is
        // released after use.
        IPin* sourceOut = source_->outputPin();
        IPin* grabberIn = findPin(grabber_, PINDIR_INPUT);
        IPin* grabberOut = findPin(grabber_, PINDIR_OUTPUT);
        IPin* rendererIn = findPin(renderer_, PINDIR_INPUT);
        if (how == Connection::kDirect) {
            ASSERT_EQ(CoCreateInstance(kPassThroughClsid, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, reinterpret_cast<void**>(&transform_)),
                      S_OK);
            ASSERT_EQ(graph_->AddFilter(transform_, L"transform"), S_OK);
            IPin* transformIn = findPin(transform_, PINDIR_INPUT);
            IPin* transformOut = findPin(transform_, PINDIR_OUTPUT);
            // The input is joined before the output: without an input type the transform has no
            // output type to offer, as the hook test shows with VFW_E_NO_ACCEPTABLE_TYPES.
            EXPECT_EQ(graph_->ConnectDirect(sourceOut, transformIn, nullptr), S_OK);
            EXPECT_EQ(graph_->ConnectDirect(transformOut, grabberIn, nullptr), S_OK);
            transformIn->Release();
            transformOut->Release();
        } else {
            // The graph finds the transform through the mapper by the source's type.
            EXPECT_EQ(graph_->Connect(sourceOut, grabberIn), S_OK);
            // The graph created this filter, so the reference comes from the enumeration. TearDown
            // releases it just like one from CoCreateInstance.
            transform_ = findTransform();
            ASSERT_NE(transform_, nullptr);
        }
        EXPECT_EQ(graph_->ConnectDirect(grabberOut, rendererIn, nullptr), S_OK);
        grabberIn->Release();
        grabberOut->Release();
        rendererIn->Release();
    }

    // Returns the first filter with the transform's class ID, or null when there is none. The
    // reference that Next added passes to the caller; those of all other filters are dropped in
    // the loop.
    IBaseFilter* findTransform() {
        IEnumFilters* filters = nullptr;
        graph_->EnumFilters(&filters);
        IBaseFilter* filter = nullptr;
        IBaseFilter* found = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            CLSID clsid = GUID_NULL;
            filter->GetClassID(&clsid);
            if (clsid == kPassThroughClsid && !found)
                found = filter;
            else
                filter->Release();
        }
        filters->Release();
        return found;
    }

    // Sets an explicit null clock, so the renderer does not wait for sample times and 1000 frames
    // need not take two seconds. Call it before Run.
    void runWithoutClock() {
        IMediaFilter* graphFilter = nullptr;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)),
                  S_OK);
        EXPECT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
        graphFilter->Release();
    }

    // Needs transform_ to be set, so it comes after connect. The tests set the mode once, and it
    // must hold through later stops and runs.
    void setMode(TransformMode mode) {
        ITestSetting* setting = nullptr;
        ASSERT_EQ(transform_->QueryInterface(kTestSettingIid, reinterpret_cast<void**>(&setting)),
                  S_OK);
        EXPECT_EQ(setting->SetValue(mode), S_OK);
        setting->Release();
    }

    std::vector<std::pair<long, LONG_PTR>> eventsUntil(long wanted) {
        // The namespace is needed because the member of the same name hides the free function.
        // Each pair holds the event code and its first parameter.
        return test::eventsUntil(events_, wanted);
    }
    static size_t count(const std::vector<std::pair<long, LONG_PTR>>& events, long code) {
        return countEvents(events, code);
    }

    // Must stay declared before recorder_: members are initialised in declaration order, and the
    // recorder is constructed from this value.
    const size_t frameBytes_;
    Recorder recorder_;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    PushSource* source_ = nullptr;
    IBaseFilter* transform_ = nullptr;
    IBaseFilter* grabber_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
};

class ConnectedGraph : public GraphTest, public ::testing::WithParamInterface<Connection> {};

TEST_P(ConnectedGraph, PlaysEveryFrameIntactAndAgainAfterStop) {
    connect(GetParam());
    runWithoutClock();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Emptied before Run so that the second pass also begins at index 0 and is not counted
        // together with the first.
        recorder_.clear();
        // Run may return S_FALSE while the filters are still changing state, so any success code
        // is accepted.
        ASSERT_HRESULT_SUCCEEDED(control_->Run());
        ASSERT_TRUE(endsWith(eventsUntil(EC_COMPLETE), EC_COMPLETE));
        const auto frames = recorder_.snapshot();
        EXPECT_EQ(frames.size(), static_cast<size_t>(kFrameCount));
        EXPECT_TRUE(playedInOrder(frames, 0, kFrameCount));
        // The stop between the passes makes the second Run start again at frame 0 and time 0.
        ASSERT_EQ(control_->Stop(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Graph, ConnectedGraph,
                         ::testing::Values(Connection::kDirect, Connection::kIntelligent));

TEST_F(GraphTest, StopsMidStreamAndRunsAgainFromTheStart) {
    connect(Connection::kDirect);
    // With the graph's clock the renderer paces the frames, so a stop lands mid-stream.
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    // At 2 ms a frame, 50 frames are about 100 ms into a two-second stream, which leaves ample
    // time to stop before the end.
    ASSERT_TRUE(recorder_.waiter.waitFor([&] { return recorder_.frames.size() >= 50; }));
    ASSERT_EQ(control_->Stop(), S_OK);
    // Taken after Stop has returned, when no more samples arrive, so the size and the contents
    // belong to the same finished run.
    auto frames = recorder_.snapshot();
    EXPECT_LT(frames.size(), static_cast<size_t>(kFrameCount));
    EXPECT_TRUE(playedInOrder(frames, 0, frames.size()));

    recorder_.clear();
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    ASSERT_TRUE(endsWith(eventsUntil(EC_COMPLETE), EC_COMPLETE));
    frames = recorder_.snapshot();
    EXPECT_EQ(frames.size(), static_cast<size_t>(kFrameCount));
    EXPECT_TRUE(playedInOrder(frames, 0, kFrameCount));
}

TEST_F(GraphTest, SkippingTransformRaisesOneQualityChangePerRun) {
    connect(Connection::kDirect);
    setMode(kSkipOddFrames);
    runWithoutClock();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        recorder_.clear();
        ASSERT_HRESULT_SUCCEEDED(control_->Run());
        const auto events = eventsUntil(EC_COMPLETE);
        ASSERT_TRUE(endsWith(events, EC_COMPLETE));
        // Five hundred frames are skipped, yet one event is expected. The second pass expects one
        // again, so the transform must forget at the end of a run that it has already reported.
        EXPECT_EQ(count(events, EC_QUALITY_CHANGE), 1u);
        const auto frames = recorder_.snapshot();
        // Of frames 0 to 999 the 500 even ones remain, so entry 499 holds frame 998. playedInOrder
        // does not fit here, since it expects consecutive numbers and a single discontinuity.
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrameCount / 2));
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(frames[k].frame, static_cast<int>(2 * k));
            EXPECT_TRUE(frames[k].pixelsIntact);
            // Every frame after the first follows a skipped one.
            EXPECT_TRUE(frames[k].discontinuity);
        }
        ASSERT_EQ(control_->Stop(), S_OK);
    }
}

TEST_F(GraphTest, FailingTransformAbortsTheStreamWithoutHanging) {
    connect(Connection::kDirect);
    setMode(kFailFromFrame10);
    runWithoutClock();
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    const auto events = eventsUntil(EC_ERRORABORT);
    ASSERT_TRUE(endsWith(events, EC_ERRORABORT));
    // The first parameter of EC_ERRORABORT is the failure code, so this shows that the transform's
    // own error reached the application and not a general one.
    EXPECT_EQ(events.back().second, kTransformFailure);
    EXPECT_EQ(count(events, EC_COMPLETE), 0u);
    ASSERT_EQ(control_->Stop(), S_OK);
    const auto frames = recorder_.snapshot();
    // Frames 0 to 9 were delivered before the failure at frame 10, and they must still be whole
    // and in order.
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_TRUE(playedInOrder(frames, 0, frames.size()));
}

TEST_F(GraphTest, SeekFlushesMidStreamAndDeliversNothingStaleAfterIt) {
    connect(Connection::kDirect);
    // Seeking starts at the transform's output pin so that the request has to travel upstream
    // through the transform to the source.
    IPin* transformOut = findPin(transform_, PINDIR_OUTPUT);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(transformOut->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
              S_OK);
    transformOut->Release();
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);  // answered by the source upstream
    EXPECT_EQ(duration, kFrameCount * kFrameTime);

    // The clock is kept here, because an unclocked stream could be finished before the seek is
    // made.
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    ASSERT_TRUE(recorder_.waiter.waitFor([&] { return recorder_.frames.size() >= 50; }));
    LONGLONG start = 0;
    // Moves the current position to 0 and leaves the stop position alone. The graph is still
    // running, so the frames already under way have to be flushed.
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    seeking->Release();
    ASSERT_TRUE(endsWith(eventsUntil(EC_COMPLETE), EC_COMPLETE));

    // The frames before the seek, then the whole stream again from its start; a sample that
    // crossed the flush would break one of the two runs.
    const auto frames = recorder_.snapshot();
    // Also protects the subtraction below, which is unsigned and would wrap if fewer than 1000
    // frames had arrived.
    ASSERT_GT(frames.size(), static_cast<size_t>(kFrameCount));
    const size_t before = frames.size() - kFrameCount;
    EXPECT_GE(before, 50u);
    EXPECT_TRUE(playedInOrder(frames, 0, before));
    // With 1060 entries, for example, the first 60 are the interrupted pass and entries 60 to 1059
    // the replay, whose first frame must carry time 0 and the discontinuity flag.
    EXPECT_TRUE(playedInOrder(frames, before, kFrameCount));
}

// While the output is connected the input takes only types the current output can follow
// (CheckTransform against it); a taken type then renegotiates the output.
TEST_F(GraphTest, ReconnectsTheOutputWhenTheInputTypeChanges) {
    connect(Connection::kDirect);
    IPin* sourceOut = source_->outputPin();
    IPin* transformIn = findPin(transform_, PINDIR_INPUT);
    IPin* transformOut = findPin(transform_, PINDIR_OUTPUT);
    // Disconnect acts on one pin, so both ends of the link are released before the source takes
    // its new format. After a refused attempt the pins are already free and Disconnect returns
    // S_FALSE, hence the check for success and not for S_OK.
    const auto reconnectWith = [&](const RawVideoFormat& format) {
        EXPECT_HRESULT_SUCCEEDED(graph_->Disconnect(sourceOut));
        EXPECT_HRESULT_SUCCEEDED(graph_->Disconnect(transformIn));
        EXPECT_EQ(source_->setFrames(format, testFrames(4, platform::rawFrameBytes(format))), S_OK);
        return graph_->ConnectDirect(sourceOut, transformIn, nullptr);
    };
    // The output is still connected with 64 x 48, which a 32 x 24 input cannot be turned into, so
    // the connection must fail.
    EXPECT_TRUE(FAILED(reconnectWith(testFormat(32, 24))));

    RawVideoFormat otherMosaic = testFormat();
    otherMosaic.mosaic = mosaicCode("BGGR");
    // Only the mosaic code differs, so size and frame length still agree with the output and the
    // input accepts the type.
    EXPECT_EQ(reconnectWith(otherMosaic), S_OK);
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(transformOut->ConnectionMediaType(&type), S_OK);
    const VIDEOINFOHEADER* info = platform::videoInfoHeader(type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(type.subtype, kPassThroughSubtype);
    // The new code must appear on the output connection, which shows that the output was
    // renegotiated and did not keep its GRBG type.
    EXPECT_EQ(info->bmiHeader.biCompression, mosaicCode("BGGR"));
    // Comes after the last use of info, which points into the format block freed here.
    platform::freeMediaType(type);
    IPin* grabberIn = nullptr;
    EXPECT_EQ(transformOut->ConnectedTo(&grabberIn), S_OK);
    if (grabberIn)
        grabberIn->Release();
    transformIn->Release();
    transformOut->Release();
}

// Reads the log and clears it, so each call returns only the hooks called since the previous one.
// Without the log interface it returns a text that matches no expected sequence, and the
// comparison fails visibly.
std::wstring hookCalls(IBaseFilter* transform) {
    IHookLog* log = nullptr;
    if (FAILED(transform->QueryInterface(kHookLogIid, reinterpret_cast<void**>(&log))))
        return L"<no log>";
    wchar_t text[1024] = {};
    log->GetCalls(text, 1024);
    log->Clear();
    log->Release();
    return text;
}

// The base asks the hooks exactly at the steps of the standard transform base.
TEST_F(GraphTest, CallsTheTransformHooksInTheBaseOrder) {
    ASSERT_EQ(CoCreateInstance(kPassThroughClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&transform_)),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(transform_, L"transform"), S_OK);
    IPin* transformIn = findPin(transform_, PINDIR_INPUT);
    IPin* transformOut = findPin(transform_, PINDIR_OUTPUT);
    IPin* grabberIn = findPin(grabber_, PINDIR_INPUT);
    // Discards whatever was logged while the filter was created, added and searched for pins, so
    // the first comparison starts from an empty log.
    hookCalls(transform_);

    EXPECT_EQ(graph_->ConnectDirect(transformOut, grabberIn, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(hookCalls(transform_), L"");  // nothing is asked before the input connects
    EXPECT_EQ(graph_->ConnectDirect(source_->outputPin(), transformIn, nullptr), S_OK);
    // CheckTransform is absent because the output has no type yet to compare with; it appears in
    // the QueryAccept step below, once both pins are connected.
    EXPECT_EQ(hookCalls(transform_), L"CheckInputType SetMediaType(in) CompleteConnect(in)");
    EXPECT_EQ(graph_->ConnectDirect(transformOut, grabberIn, nullptr), S_OK);
    EXPECT_EQ(hookCalls(transform_),
              L"GetMediaType(0) CheckTransform SetMediaType(out) CompleteConnect(out) "
              L"DecideBufferSize");
    // A proposal to the connected input is checked against the output too.
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(source_->outputPin()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(transformIn->QueryAccept(&type), S_OK);
    platform::freeMediaType(type);
    EXPECT_EQ(hookCalls(transform_), L"CheckInputType CheckTransform");

    EXPECT_EQ(graph_->Disconnect(transformOut), S_OK);
    EXPECT_EQ(hookCalls(transform_), L"BreakConnect(out)");
    EXPECT_EQ(graph_->Disconnect(transformIn), S_OK);
    EXPECT_EQ(hookCalls(transform_), L"BreakConnect(in)");
    // The pin is already free, so the call reports S_FALSE and must not reach the BreakConnect
    // hook a second time.
    EXPECT_EQ(graph_->Disconnect(transformIn), S_FALSE);
    EXPECT_EQ(hookCalls(transform_), L"");
    transformIn->Release();
    transformOut->Release();
    grabberIn->Release();
}

// One source format and the values its media type must show. The height keeps its sign: a negative
// one means top-down rows.
struct RawCase {
    const GUID* subtype;
    WORD bitCount;
    LONG width;
    LONG height;
    DWORD mosaic;
};

// Every raw subtype, top-down and bottom-up, a mosaic, an interlaced and a monochrome code.
const RawCase kRawCases[] = {
    {&platform::kRawSubtype8, 8, 64, 48, mosaicCode("GRBG")},
    {&platform::kRawSubtype16BigEndian, 16, 30, -20, mosaicCode("RGRG")},
    {&platform::kRawSubtype16LittleEndian, 16, 17, 5, mosaicCode("Intr")},
    {&platform::kRawSubtype12Packed, 12, 40, 30, mosaicCode("BGGR")},
};

class RawSourceTest : public GraphTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawSourceTest, OffersItsRawTypeAndPlaysItsFrames) {
    const RawCase& c = GetParam();
    RawVideoFormat format = testFormat(c.width, c.height);
    format.subtype = *c.subtype;
    format.mosaic = c.mosaic;
    const DWORD bytes = platform::rawFrameBytes(format);
    // The size uses the height without its sign and multiplies before dividing, so 12-bit pixels
    // work out exactly: 40 x 30 x 12 / 8 = 1800 bytes. The 30 x -20 case at 16 bits gives 1200.
    EXPECT_EQ(bytes, static_cast<DWORD>(c.width * std::abs(c.height) * c.bitCount / 8));
    // Replaces the frames from SetUp while the source is still unconnected, so the connection
    // below is negotiated with the new format.
    ASSERT_EQ(source_->setFrames(format, testFrames(6, bytes)), S_OK);
    EXPECT_EQ(source_->frameCount(), 6);

    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(source_->outputPin()->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    AM_MEDIA_TYPE* second = nullptr;
    EXPECT_EQ(types->Next(1, &second, nullptr), S_FALSE);  // one type only
    EXPECT_EQ(types->Release(), 0u);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, *c.subtype);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_EQ(type->lSampleSize, bytes);
    const VIDEOINFOHEADER* info = platform::videoInfoHeader(*type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->AvgTimePerFrame, kFrameTime);
    EXPECT_EQ(info->bmiHeader.biWidth, c.width);
    // Compared with the signed height: the type must keep the row direction even though the size
    // ignores it.
    EXPECT_EQ(info->bmiHeader.biHeight, c.height);
    EXPECT_EQ(info->bmiHeader.biBitCount, c.bitCount);
    EXPECT_EQ(info->bmiHeader.biCompression, c.mosaic);
    EXPECT_EQ(info->bmiHeader.biSizeImage, bytes);
    // The enumerator allocated this structure, so the structure itself is released along with its
    // format block, unlike the local ones passed to freeMediaType.
    platform::deleteMediaType(type);

    // The recorder was built for 3072-byte frames and would otherwise mark the frames of the other
    // sizes as damaged.
    recorder_.setFrameBytes(bytes);
    connect(Connection::kDirect);
    runWithoutClock();
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    ASSERT_TRUE(endsWith(eventsUntil(EC_COMPLETE), EC_COMPLETE));
    const auto frames = recorder_.snapshot();
    EXPECT_EQ(frames.size(), 6u);
    EXPECT_TRUE(playedInOrder(frames, 0, frames.size()));
}

INSTANTIATE_TEST_SUITE_P(Graph, RawSourceTest, ::testing::ValuesIn(kRawCases));

TEST_F(GraphTest, SourcePlaysFramesFromAFile) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // With 0 as the number, the call picks a unique name and creates an empty file, which
    // CREATE_ALWAYS below then overwrites.
    ASSERT_NE(GetTempFileNameW(folder, L"vbx", 0, path), 0u);
    const std::vector<uint8_t> frames = testFrames(5, frameBytes_);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(file, frames.data(), static_cast<DWORD>(frames.size()), &written, nullptr));
    // The file was opened without sharing, so it must be closed before the source can open it.
    CloseHandle(file);

    // The source from SetUp is removed from the graph first; the fixture's reference is then the
    // last one and its release must return zero. source_ is reassigned so that TearDown handles
    // the new source.
    ASSERT_EQ(graph_->RemoveFilter(source_), S_OK);
    EXPECT_EQ(source_->Release(), 0u);
    source_ = PushSource::createFromFile(testFormat(), path);
    // Deleted before the assertion, which would otherwise leave the file behind when loading
    // fails.
    DeleteFileW(path);
    ASSERT_NE(source_, nullptr);
    // No count is passed in, so it has to follow from the file's length: 15360 bytes / 3072 = 5
    // frames.
    EXPECT_EQ(source_->frameCount(), 5);
    ASSERT_EQ(graph_->AddFilter(source_, L"file source"), S_OK);
    connect(Connection::kDirect);
    runWithoutClock();
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    ASSERT_TRUE(endsWith(eventsUntil(EC_COMPLETE), EC_COMPLETE));
    EXPECT_TRUE(playedInOrder(recorder_.snapshot(), 0, 5));
    // A file that cannot be opened yields null and not a source without frames, so callers must
    // test the result.
    EXPECT_EQ(PushSource::createFromFile(testFormat(), L"Z:\\no\\such\\file.raw"), nullptr);
}

}  // namespace
}  // namespace vobx::test
