#pragma once
// A push source for tests and tools: plays raw frames (any of the four raw subtypes, any geometry
// and mosaic code) from memory or a file on a thread of its own, with time stamps, media times
// (frame numbers), sync points and a discontinuity at every start. Its output pin "Output" seeks
// by frame time (IMediaSeeking, media time format): a seek while streaming flushes downstream and
// starts again from the new position.

#include <windows.h>

#include <vobx/bayer_to_rgb.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base_filter.h"

namespace vobx::platform {

// The raw input subtypes: 8 bits per sample; 16 bits, most significant byte first; 16 bits,
// least significant byte first; 12-bit samples packed two in three bytes.
inline const GUID& kRawSubtype8 = MEDIASUBTYPE_VobxRaw8;
inline const GUID& kRawSubtype16BigEndian = MEDIASUBTYPE_VobxRaw16BigEndian;
inline const GUID& kRawSubtype16LittleEndian = MEDIASUBTYPE_VobxRaw16LittleEndian;
inline const GUID& kRawSubtype12Packed = MEDIASUBTYPE_VobxRaw12Packed;

struct RawVideoFormat {
    GUID subtype = kRawSubtype8;
    LONG width = 0;
    LONG height = 0;   // negative: top-down rows
    DWORD mosaic = 0;  // biCompression: a mosaic code, or 0 for monochrome
    REFERENCE_TIME frameDuration = 400000;
    int syncInterval = 1;  // every n-th frame is a sync point
    // n > 0: every n-th frame goes out one byte short, as a camera's truncated frame does.
    int shortFrameInterval = 0;
    // The frames play this many times over, the times running on.
    int repeat = 1;
    // A buffer that already holds the frame is handed on without writing it again (for one
    // stored frame: the source then costs no copy per frame, as in a benchmark).
    bool fillOnce = false;
};

// Bits per sample of a raw subtype (8, 16, 16 or 12), 0 for any other subtype.
WORD rawBitCount(const GUID& subtype);
// Bytes of one frame: width x |height| samples at the subtype's packing.
DWORD rawFrameBytes(const RawVideoFormat& format);

// Final except for sources that add interfaces of their own (a test camera's property sets):
// they derive, construct through the protected constructor and answer queryExtraInterface.
class PushSource : public BaseFilter {
  public:
    // frames holds whole frames one after the other (the frame count is their number times the
    // format's repeat); nullptr for an unknown subtype, an empty
    // frame or no memory.
    static PushSource* create(const RawVideoFormat& format, std::vector<uint8_t> frames);
    // The frames of a file, read at once.
    static PushSource* createFromFile(const RawVideoFormat& format, const wchar_t* path);

    // A new format and frames; only while the output is disconnected (else
    // VFW_E_ALREADY_CONNECTED).
    HRESULT setFrames(const RawVideoFormat& format, std::vector<uint8_t> frames);
    int frameCount() const;
    IPin* outputPin();

    int pinCount() override { return 1; }
    BasePin* pin(int index) override;

  protected:
    // A source with a class identifier and an outer unknown; frames are set with setFrames.
    PushSource(const RawVideoFormat& format, IUnknown* outer, const CLSID& clsid);
    void destroy() override { delete this; }

  private:
    class Output final : public OutputPin, public IMediaSeeking {
      public:
        explicit Output(PushSource& source);
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return OutputPin::QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return OutputPin::AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return OutputPin::Release(); }

        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT getMediaType(int position, MediaType& type) override;
        HRESULT active() override;
        void inactive() override;

        HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
        HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
        HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
        HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
        HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
        HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
        HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
        HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
        HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
        HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
        HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                    LONGLONG source,
                                                    const GUID* sourceFormat) override;
        HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags,
                                               LONGLONG* stop, DWORD stopFlags) override;
        HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
        HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
        HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
        HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
        HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

      private:
        HRESULT queryPinInterface(REFIID iid, void** out) override;
        HRESULT decideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
        HRESULT startThread();
        void stopThread();
        void play(int first);

        PushSource& source_;
        std::thread thread_;
        std::atomic<bool> stopRequested_{false};
    };

    explicit PushSource(const RawVideoFormat& format);
    void buildMediaType();
    REFERENCE_TIME duration() const;

    Output output_;
    // The format, frames and media type change only while disconnected, under the filter lock;
    // the streaming thread and the seeking queries read them without it. The seeking queries take
    // no lock at all: a renderer asks for the stop position from the streaming thread, which Stop
    // may be joining with the filter lock held.
    RawVideoFormat format_;
    std::vector<uint8_t> frames_;
    DWORD frameBytes_ = 0;
    MediaType type_;
    std::atomic<int> startFrame_{0};  // where the next start plays from; set by seeking
};

}  // namespace vobx::platform
