// The per-sample transform, driven sample by sample: a source pin of the tests' own hands
// samples to the registered filter's input pin, a sink pin of the tests' own records what the
// output delivers, and the frame callback records what it is given.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "platform/push_source.h"
#include "tests/filter/doubles.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

using platform::MediaType;

// Streams raw mosaic samples through the registered filter and checks what comes out of its output
// pin and what its frame callback is told. The fixture's start() creates the filter, connects a
// test source and a test sink around it and pauses it; each test then sends samples and compares
// the sink's received list with the calls in the log. The callback finds that log through its
// context value, so the log has to outlive the filter. TearDown stops, disconnects and releases in
// a fixed order and checks reference counts on the way.
struct Call {
    LONG_PTR context;
    BYTE* frame;
    LONG length;
    LONG last;
    std::uintptr_t stack;  // where the call's own frame lay
};

// Calls of the frame callback; in a 64-bit process kept above 4 GiB so that its address, the
// callback's context, does not fit 32 bits.
struct CallbackLog {
    // The elements lie on the ordinary heap; just the vector object itself sits in the high page,
    // which is enough because its address is what serves as the context.
    std::vector<Call> calls;

    // MEM_TOP_DOWN asks for the highest free address, and start() checks that the result really
    // lies above 4 GiB. Returns null when the allocation fails. A log made here must be ended with
    // destroy(), not delete, since the object is built by placement new in memory from
    // VirtualAlloc.
    static CallbackLog* createHigh() {
        void* memory =
            VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
        return memory ? new (memory) CallbackLog : nullptr;
    }
    static void destroy(CallbackLog* log) {
        // Placement new leaves the destructor to be called by hand, and that must happen before
        // the page goes: it frees the vector's heap storage.
        log->~CallbackLog();
        // MEM_RELEASE requires a size of 0 and the exact base address that VirtualAlloc returned,
        // which is the log's own address.
        VirtualFree(log, 0, MEM_RELEASE);
    }
};

// Turns the context back into the log and appends the arguments as given. The frame pointer is
// stored and not read through; tests compare it with the address the sink saw.
HRESULT __stdcall recordFrame(LONG_PTR context, BYTE* frame, LONG length, LONG last) {
    // A local whose address marks the depth of this call's stack frame. Volatile keeps it a real
    // object in memory.
    volatile char probe = 0;
    reinterpret_cast<CallbackLog*>(context)->calls.push_back(
        {context, frame, length, last, reinterpret_cast<std::uintptr_t>(&probe)});
    return S_OK;
}

// Records nothing, so a test can tell by the unchanged log that this callback, and not
// recordFrame, is registered.
HRESULT __stdcall otherCallback(LONG_PTR, BYTE*, LONG, LONG) {
    return S_OK;
}

// The same count and seed give the same bytes on every run, because the mt19937 sequence is fixed
// by the C++ standard. The cast keeps the low 8 bits of each 32-bit value.
std::vector<BYTE> randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<BYTE> bytes(count);
    for (BYTE& byte : bytes)
        byte = static_cast<BYTE>(generator());
    return bytes;
}

// A stream through the registered filter with method 2 and matrix 14.
class Transform : public ::testing::Test {
  protected:
    // Copes with a start() that ended early at a failed ASSERT: whatever was not yet created is
    // still null or empty and is skipped.
    void TearDown() override {
        // Stopping comes first, since DirectShow pins are to be disconnected while their filter is
        // stopped.
        if (filter_) {
            EXPECT_EQ(filter_->Stop(), S_OK);
        }
        if (source_)
            source_->disconnect();
        if (output_)
            output_->Disconnect();
        if (sink_) {
            sink_->Disconnect();
            // A count of 1 is the test's own reference; anything higher means the filter still
            // holds the sink or its allocator after disconnecting.
            EXPECT_EQ(sink_->refs(), 1u);
            EXPECT_EQ(sink_->allocator.refs(), 1u);
        }
        // The casts give the three interface pointers one common type for the list. They are
        // released before the filter so that its own Release below can be expected to reach 0.
        for (IUnknown* object : {static_cast<IUnknown*>(input_), static_cast<IUnknown*>(output_),
                                 static_cast<IUnknown*>(control_)}) {
            if (object)
                object->Release();
        }
        if (filter_) {
            EXPECT_EQ(filter_->Release(), 0u);
        }
        if (source_) {
            EXPECT_EQ(source_->refs(), 1u);
        }
        // The log goes last because the filter may hold its address as callback context until it
        // is destroyed.
        if (log_)
            CallbackLog::destroy(log_);
    }

    // Builds the whole stream and leaves the filter paused, ready for samples. A callbackDepth of
    // 0 registers no callback, so the log then stays empty; the tests that want one pass the bit
    // depth of their output subtype, 24 or 32.
    void start(const MediaType& input, const GUID& output, LONG callbackDepth = 0) {
        ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter_)),
                  S_OK);
        ASSERT_EQ(filter_->FindPin(L"In", &input_), S_OK);
        ASSERT_EQ(filter_->FindPin(L"Out", &output_), S_OK);
        ASSERT_EQ(
            filter_->QueryInterface(IID_IBayerToRgbControl6, reinterpret_cast<void**>(&control_)),
            S_OK);
        log_ = CallbackLog::createHigh();
        ASSERT_NE(log_, nullptr);
        // In a 32-bit process every address fits 32 bits, so the check has a meaning only where
        // pointers have 8 bytes.
        if constexpr (sizeof(ULONG_PTR) == 8) {
            ASSERT_GT(reinterpret_cast<ULONG_PTR>(log_), 0xFFFFFFFFull);
        }
        // Registered before the output is connected, because with a connected output the filter
        // refuses a callback that differs from the one it has.
        if (callbackDepth) {
            ASSERT_EQ(control_->SetFrameCallback(recordFrame, context(), callbackDepth), S_OK);
        }
        source_.emplace(input);
        ASSERT_EQ(source_->connect(input_, 1 << 21), S_OK);
        sink_.emplace(output);
        ASSERT_EQ(output_->Connect(&*sink_, nullptr), S_OK);
        // Set after the input is connected: disconnecting the input resets the method to -1, and
        // without a method frames are skipped.
        EXPECT_EQ(control_->SetDemosaicingMethod(2), S_OK);
        EXPECT_EQ(control_->SetCorrectionMatrix(14), S_OK);
        ASSERT_EQ(filter_->Pause(), S_OK);
    }

    LONG_PTR context() const { return reinterpret_cast<LONG_PTR>(log_); }
    // Size of one buffer of the allocator the sink was notified of, so it may be called only after
    // the output is connected.
    long bufferSize() {
        ALLOCATOR_PROPERTIES properties = {};
        sink_->notified->GetProperties(&properties);
        return properties.cbBuffer;
    }

    IBaseFilter* filter_ = nullptr;
    IPin* input_ = nullptr;
    IPin* output_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    std::optional<SourcePin> source_;
    std::optional<SinkPin> sink_;
    CallbackLog* log_ = nullptr;
};

// The shortest input that is a whole frame, by pixel format.
struct LengthCase {
    const char* name;
    const GUID* subtype;
    LONG width;
    LONG height;
    // Bytes in one whole frame. Packed 12-bit takes 1.5 bytes per pixel, so 640 * 480 * 3 / 2 =
    // 460800 and 2 * 2 * 3 / 2 = 6; 16-bit 2x2 takes 2 * 2 * 2 = 8.
    long minimum;
};

const LengthCase kLengthCases[] = {
    {"packed 640x480", &MEDIASUBTYPE_VobxRaw12Packed, 640, 480, 460800},
    {"16-bit 2x2", &MEDIASUBTYPE_VobxRaw16BigEndian, 2, 2, 8},
    {"packed 2x2", &MEDIASUBTYPE_VobxRaw12Packed, 2, 2, 6},
    {"8-bit 4x2", &MEDIASUBTYPE_VobxRaw8, 4, 2, 8},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes when a test fails.
void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.name;
}

class MinimumLength : public Transform, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(MinimumLength, ShorterInputIsSkippedUntouchedAndAWholeFrameDelivered) {
    const LengthCase& c = GetParam();
    start(rawType(*c.subtype, c.width, c.height, mosaicCode("GRBG"), c.minimum), MEDIASUBTYPE_RGB24,
          24);
    OutgoingSample outgoing;
    outgoing.data = randomBytes(c.minimum, 1);
    // The data still holds the whole frame; just the reported length is one byte short, so it is
    // the length that decides. The short sample is answered with S_OK, not an error, and reaches
    // neither sink nor callback.
    outgoing.length = c.minimum - 1;
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_TRUE(sink_->received.empty());
    EXPECT_TRUE(log_->calls.empty());
    outgoing.length = c.minimum;
    EXPECT_EQ(source_->send(outgoing), S_OK);
    ASSERT_EQ(sink_->received.size(), 1u);
    EXPECT_EQ(log_->calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transform, MinimumLength, ::testing::ValuesIn(kLengthCases));

// The reported length: the input's in output bytes per pixel, up to the output buffer.
struct OutputLengthCase {
    const char* name;
    const GUID* subtype;
    LONG width;
    LONG height;
    ULONG sampleSize;
    const GUID* output;
    long inputLength;
    // Input length over input bytes per pixel, times output bytes per pixel, capped at the buffer.
    // For 642x4 in 8-bit to rgb24 that is 2568 * 3 = 7704, though rows padded to 1928 bytes make
    // the image 7712. An input of 307700 gives 307700 * 4 = 1230800, while 308200 would give
    // 1232800 and is cut to the buffer's 1228800.
    long expected;
};

const OutputLengthCase kOutputLengthCases[] = {
    {"8-bit to rgb32", &MEDIASUBTYPE_VobxRaw8, 640, 480, 307200, &MEDIASUBTYPE_RGB32, 307200,
     1228800},
    {"padded rows report less than the image", &MEDIASUBTYPE_VobxRaw8, 642, 4, 2568,
     &MEDIASUBTYPE_RGB24, 2568, 7704},
    {"16-bit to rgb24", &MEDIASUBTYPE_VobxRaw16LittleEndian, 640, 480, 614400, &MEDIASUBTYPE_RGB24,
     614400, 921600},
    {"packed to rgb32", &MEDIASUBTYPE_VobxRaw12Packed, 640, 480, 460800, &MEDIASUBTYPE_RGB32,
     460800, 1228800},
    {"trailing bytes grow the length", &MEDIASUBTYPE_VobxRaw8, 640, 480, 308200,
     &MEDIASUBTYPE_RGB32, 307700, 1230800},
    {"up to the buffer size", &MEDIASUBTYPE_VobxRaw8, 640, 480, 307200, &MEDIASUBTYPE_RGB32, 308200,
     1228800},
};

void PrintTo(const OutputLengthCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputLength : public Transform, public ::testing::WithParamInterface<OutputLengthCase> {};

TEST_P(OutputLength, FollowsTheInputLengthAndReachesTheCallback) {
    const OutputLengthCase& c = GetParam();
    const LONG depth = *c.output == MEDIASUBTYPE_RGB32 ? 32 : 24;
    start(rawType(*c.subtype, c.width, c.height, mosaicCode("RGGB"), c.sampleSize), *c.output,
          depth);
    OutgoingSample outgoing;
    outgoing.data = randomBytes(c.inputLength, 2);
    EXPECT_EQ(source_->send(outgoing), S_OK);
    ASSERT_EQ(sink_->received.size(), 1u);
    const Delivered& d = sink_->received[0];
    EXPECT_EQ(d.length, c.expected);
    EXPECT_LE(d.length, bufferSize());
    ASSERT_EQ(log_->calls.size(), 1u);
    const Call& call = log_->calls[0];
    EXPECT_EQ(call.context, context());
    // The callback is given the very buffer that is delivered, not a copy of it.
    EXPECT_EQ(call.frame, d.pointer);
    EXPECT_EQ(call.length, c.expected);
    EXPECT_EQ(call.last, 0);
}

INSTANTIATE_TEST_SUITE_P(Transform, OutputLength, ::testing::ValuesIn(kOutputLengthCases));

// One byte per pixel, so a whole frame is 64 * 48 = 3072 bytes, the size of the random data the
// tests send with this type.
const MediaType kSmallGrbg = rawType(MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), 3072);

TEST_F(Transform, TimesAndFlagsAreTheInputSamplesOwn) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB24);
    struct FlagCase {
        std::optional<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
        std::optional<std::pair<LONGLONG, LONGLONG>> mediaTimes;
        bool sync;
        bool preroll;
        bool discontinuity;
    };
    // Times and media times are each present and absent independently of one another, one start
    // time is negative, and each flag takes both values, so a default put in place of an input's
    // property would show.
    const FlagCase cases[] = {
        {std::pair{1000LL, 2000LL}, std::pair{7LL, 8LL}, true, false, true},
        {std::nullopt, std::nullopt, false, true, false},
        {std::pair{-500LL, 0LL}, std::nullopt, false, false, false},
        {std::nullopt, std::pair{0LL, 1LL}, true, true, true},
    };
    for (const FlagCase& c : cases) {
        OutgoingSample outgoing;
        outgoing.data = randomBytes(3072, 3);
        outgoing.times = c.times;
        outgoing.mediaTimes = c.mediaTimes;
        outgoing.sync = c.sync;
        outgoing.preroll = c.preroll;
        outgoing.discontinuity = c.discontinuity;
        EXPECT_EQ(source_->send(outgoing), S_OK);
    }
    ASSERT_EQ(sink_->received.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const Delivered& d = sink_->received[k];
        const FlagCase& c = cases[k];
        EXPECT_EQ(d.timed, c.times.has_value());
        if (c.times) {
            EXPECT_EQ(d.start, c.times->first);
            EXPECT_EQ(d.stop, c.times->second);
        }
        EXPECT_EQ(d.mediaTimed, c.mediaTimes.has_value());
        if (c.mediaTimes) {
            EXPECT_EQ(d.mediaStart, c.mediaTimes->first);
            EXPECT_EQ(d.mediaStop, c.mediaTimes->second);
        }
        EXPECT_EQ(d.sync, c.sync);
        EXPECT_EQ(d.preroll, c.preroll);
        EXPECT_EQ(d.discontinuity, c.discontinuity);
        // No sample here announced a type, so none may appear on the output.
        EXPECT_FALSE(d.type.has_value());
    }
}

TEST_F(Transform, AFailingFlagQueryStopsTheSampleBeforeDeliveryAndCallback) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB24, 24);
    for (OutgoingSample::Failing failing :
         {OutgoingSample::kSyncPoint, OutgoingSample::kPreroll, OutgoingSample::kDiscontinuity}) {
        SCOPED_TRACE(failing);
        OutgoingSample outgoing;
        outgoing.data = randomBytes(3072, 4);
        outgoing.failing = failing;
        // The error of the failing query comes back to the sender unchanged. The stream is not
        // restarted between the rounds, so each failure also has to leave the filter able to take
        // the next sample.
        EXPECT_EQ(source_->send(outgoing), E_UNEXPECTED);
        EXPECT_TRUE(sink_->received.empty());
        EXPECT_TRUE(log_->calls.empty());
    }
}

// A sample announcing a type: the output sample carries the output subtype and a scaled sample
// size over the format block agreed at connection.
struct AnnouncedCase {
    const char* name;
    const GUID* subtype;
    DWORD code;
    const GUID* output;
    ULONG announcedSize;
    // Announced size scaled by output over input bytes per pixel, rounded down: 4608 * 2 / 3 * 3 =
    // 9216 for packed to rgb24, and 6145 / 2 = 3072 for 16-bit to rgb8.
    ULONG expectedSize;
    ULONG formatBytes;
};

const AnnouncedCase kAnnouncedCases[] = {
    {"16-bit to rgb24", &MEDIASUBTYPE_VobxRaw16BigEndian, mosaicCode("GRBG"), &MEDIASUBTYPE_RGB24,
     123457, 123457 * 3 / 2, 88},
    {"8-bit to rgb32", &MEDIASUBTYPE_VobxRaw8, mosaicCode("GRBG"), &MEDIASUBTYPE_RGB32, 3072, 12288,
     88},
    {"packed to rgb24", &MEDIASUBTYPE_VobxRaw12Packed, mosaicCode("GRBG"), &MEDIASUBTYPE_RGB24,
     4608, 9216, 88},
    {"16-bit mono to rgb8", &MEDIASUBTYPE_VobxRaw16LittleEndian, 0, &MEDIASUBTYPE_RGB8, 6145, 3072,
     1128},
};

void PrintTo(const AnnouncedCase& c, std::ostream* out) {
    *out << c.name;
}

class AnnouncedType : public Transform, public ::testing::WithParamInterface<AnnouncedCase> {};

TEST_P(AnnouncedType, BecomesTheOutputTypeOverTheAgreedFormat) {
    const AnnouncedCase& c = GetParam();
    // The true size of a frame, for example 16 * 64 * 48 / 8 = 6144 for 16-bit input. The
    // announced size may differ from it, as 6145 does, which shows that the output's sample size
    // follows the announcement and not the data.
    const DWORD frameBytes = platform::rawBitCount(*c.subtype) * 64 * 48 / 8;
    start(rawType(*c.subtype, 64, 48, c.code, frameBytes), *c.output);
    MediaType announced = rawType(*c.subtype, 64, 48, c.code, c.announcedSize);
    // Set to a value that must be carried over, so that the check on the output type can tell
    // copying from a default.
    announced.bTemporalCompression = TRUE;
    OutgoingSample outgoing;
    outgoing.data = randomBytes(frameBytes, 5);
    outgoing.announced = &announced;
    EXPECT_EQ(source_->send(outgoing), S_OK);
    // The second sample announces nothing, and its output must carry no type: an announcement goes
    // with its own sample and is not repeated.
    outgoing.announced = nullptr;
    EXPECT_EQ(source_->send(outgoing), S_OK);
    ASSERT_EQ(sink_->received.size(), 2u);
    ASSERT_TRUE(sink_->received[0].type.has_value());
    const MediaType& type = *sink_->received[0].type;
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, *c.output);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_TRUE(type.bTemporalCompression);
    EXPECT_EQ(type.lSampleSize, c.expectedSize);
    // Fatal, like the check on the agreed block below, because the memcmp reads formatBytes from
    // both blocks. The agreed block may be longer; just its leading bytes are compared.
    ASSERT_EQ(type.cbFormat, c.formatBytes);
    const MediaType& agreed = sink_->type();
    ASSERT_GE(agreed.cbFormat, c.formatBytes);
    EXPECT_EQ(std::memcmp(type.pbFormat, agreed.pbFormat, c.formatBytes), 0);
    EXPECT_FALSE(sink_->received[1].type.has_value());
}

INSTANTIATE_TEST_SUITE_P(Transform, AnnouncedType, ::testing::ValuesIn(kAnnouncedCases));

TEST_F(Transform, FramesWithoutAKernelAreSkipped) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB32, 32);
    OutgoingSample outgoing;
    outgoing.data = randomBytes(3072, 6);
    EXPECT_EQ(control_->SetDemosaicingMethod(9), S_OK);  // four-plane: 32-bit output
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_EQ(sink_->received.size(), 1u);
    EXPECT_EQ(filter_->Stop(), S_OK);
    // A disconnection forgets the method; reconnected, the stream has none until one is set.
    source_->disconnect();
    ASSERT_EQ(source_->connect(input_, 1 << 21), S_OK);
    LONG method = 0;
    EXPECT_EQ(control_->GetDemosaicingMethod(&method), S_OK);
    EXPECT_EQ(method, -1);
    ASSERT_EQ(filter_->Pause(), S_OK);
    // Accepted with S_OK but skipped: the counts of samples and callback calls stay at the 1 from
    // before the reconnection.
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_EQ(sink_->received.size(), 1u);
    EXPECT_EQ(log_->calls.size(), 1u);
}

TEST_F(Transform, ACallbackIsReplacedOnlyWhileTheOutputIsUnconnected) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB24, 24);
    // Depth, function and context are varied one at a time against the registered callback and
    // each change is refused; the identical registration after them succeeds.
    EXPECT_EQ(control_->SetFrameCallback(recordFrame, context(), 7), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(otherCallback, context(), 24), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(recordFrame, context() + 1, 24), E_FAIL);
    EXPECT_EQ(control_->SetFrameCallback(recordFrame, context(), 24), S_OK);
    OutgoingSample outgoing;
    outgoing.data = randomBytes(3072, 7);
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_EQ(log_->calls.size(), 1u);
    // Depth 0 clears the callback, and then any callback may be registered.
    EXPECT_EQ(control_->SetFrameCallback(recordFrame, context(), 0), S_OK);
    // The sample is still delivered while no callback is set, so the sink ends with three samples
    // and the log with one call.
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_EQ(log_->calls.size(), 1u);
    EXPECT_EQ(control_->SetFrameCallback(otherCallback, 0, 24), S_OK);
    EXPECT_EQ(source_->send(outgoing), S_OK);
    EXPECT_EQ(log_->calls.size(), 1u);
    EXPECT_EQ(sink_->received.size(), 3u);
}

// The callback is __stdcall: it takes its four arguments (four 32-bit words in a 32-bit process)
// off the stack itself, and the filter calls it through the header's type of that convention.
// Over 1000 frames every call gets its four arguments and lies at the same stack depth, and the
// stream goes on: each call returned into the stack it was made from.
TEST_F(Transform, TheCallbackReturnsIntoTheStackItWasCalledFrom) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB32, 32);
    OutgoingSample outgoing;
    outgoing.data = randomBytes(3072, 11);
    constexpr size_t kFrames = 1000;
    // All frames are sent from this one loop on one thread, so the recorded stack addresses can be
    // compared. A callback that left the stack pointer shifted would move the later ones.
    for (size_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(source_->send(outgoing), S_OK);
    ASSERT_EQ(log_->calls.size(), kFrames);
    ASSERT_EQ(sink_->received.size(), kFrames);
    for (size_t k = 0; k < kFrames; ++k) {
        const Call& call = log_->calls[k];
        ASSERT_EQ(call.context, context()) << k;
        ASSERT_EQ(call.frame, sink_->received[k].pointer) << k;
        ASSERT_EQ(call.length, 64 * 48 * 4) << k;
        ASSERT_EQ(call.last, 0) << k;
        ASSERT_EQ(call.stack, log_->calls[0].stack) << k;
    }
}

// Setters on another thread while frames stream: every delivered frame is the conversion of one
// whole setting, never a mixture.
TEST_F(Transform, ASetterNeverChangesAConversionInProgress) {
    start(kSmallGrbg, MEDIASUBTYPE_RGB32);
    const SHORT custom[12] = {2048, 1024, 1024, 0, 0, 4096, 0, 0, 1024, 1024, 2048, 0};
    // The same twelve coefficients go to the filter and into the expected settings, and they are
    // set before the setter thread starts, so just matrix number and flip vary during streaming.
    EXPECT_EQ(control_->SetCustomMatrix(custom), S_OK);
    const std::vector<BYTE> frame = randomBytes(3072, 8);

    RawFrameFormat format{};
    format.width = 64;
    format.height = 48;
    // With firstRowBlue left 0 this describes the GRBG phase of kSmallGrbg.
    format.firstPixelGreen = 1;
    format.bottomUp = 1;
    std::vector<std::vector<BYTE>> expected;
    for (LONG matrix : {14, 15}) {
        for (LONG flip : {0, 1}) {
            ConversionSettings settings;
            settings.demosaicMethod = 2;
            settings.correctionMatrix = matrix;
            settings.flipX = flip;
            std::copy(std::begin(custom), std::end(custom), settings.customMatrix);
            // Has to follow the choice of matrix and coefficients and precede the conversion,
            // since it derives the colour matrix from those settings.
            RebuildColorMatrix(settings, CorrectionMatrixTable{});
            std::vector<BYTE> image(64 * 48 * 4, 0);
            EXPECT_EQ(ConvertRawFrame(image.data(), frame.data(), 32, format, settings), 1);
            expected.push_back(std::move(image));
        }
    }

    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int k = 0; !done; ++k) {
            // k runs through the pairs (14, 0), (15, 0), (14, 1), (15, 1). The two calls are
            // separate, so a frame may fall between them, but a new matrix with the old flip is
            // still one of the four expected images.
            control_->SetCorrectionMatrix(k % 2 ? 15 : 14);
            control_->SetFlip(k / 2 % 2, 0);
        }
    });
    OutgoingSample outgoing;
    outgoing.data = frame;
    constexpr int kFrames = 300;
    // EXPECT, not ASSERT: an early return here would destroy a thread that is still joinable,
    // which ends the process.
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(source_->send(outgoing), S_OK);
    done = true;
    // Joined before the test's locals go out of scope, since the thread uses done by reference and
    // the control through the fixture.
    setter.join();
    ASSERT_EQ(sink_->received.size(), static_cast<size_t>(kFrames));
    int matched = 0;
    for (const Delivered& d : sink_->received) {
        // Takes the 64 * 48 * 4 = 12288 bytes of the image and leaves out anything the delivered
        // data holds beyond them.
        const std::vector<BYTE> image(d.data.begin(), d.data.begin() + 64 * 48 * 4);
        // The fourth byte of each pixel is the buffer's: compare colour bytes only.
        for (const std::vector<BYTE>& candidate : expected) {
            bool same = true;
            for (size_t i = 0; same && i < image.size(); ++i)
                same = i % 4 == 3 || image[i] == candidate[i];
            if (same) {
                ++matched;
                // Stops at the first match so that a frame counts once even if two expected images
                // were equal; the total can then reach 300 only if every frame matched.
                break;
            }
        }
    }
    EXPECT_EQ(matched, kFrames);
}

}  // namespace
}  // namespace vobx::test
