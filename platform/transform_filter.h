#pragma once
// The transform-filter base: one input pin "XForm In" (id "In"), one output pin "XForm Out"
// (id "Out"), and the calls into a filter's hooks that the standard transform base makes:
//   input type proposed:          CheckInputType, then CheckTransform if the output is connected
//   output type proposed:         CheckTransform (the input must be connected)
//   output types enumerated:      GetMediaType (only while the input is connected)
//   allocator agreed downstream:  DecideBufferSize
//   type agreed on either pin:    SetMediaType
//   connection done / undone:     CompleteConnect / BreakConnect, before the base's own steps
//   each input sample:            Transform, with the streaming lock held
// The output sample Transform gets already carries the input's times, media times and sync point,
// preroll and discontinuity flags (a discontinuity also after a skipped sample). Transform's S_OK
// delivers it; S_FALSE drops it, reports success upstream and sends EC_QUALITY_CHANGE on the first
// skip since the filter was last paused; a failure goes upstream with EC_ERRORABORT to the graph.
// A filter holds a TransformFilter, fills a constant TransformHooks table and passes itself as the
// owner pointer every hook receives. Optional hooks may be null.

#include "platform/base_filter.h"

namespace vobx::platform {

struct TransformHooks {
    HRESULT (*CheckInputType)(void* owner, const AM_MEDIA_TYPE& input);
    HRESULT (*CheckTransform)(void* owner, const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output);
    HRESULT (*GetMediaType)(void* owner, int position, MediaType& output);
    HRESULT (*DecideBufferSize)(void* owner, IMemAllocator*, ALLOCATOR_PROPERTIES* request);
    // S_OK delivers the output sample; S_FALSE skips it; a failure stops the stream.
    HRESULT (*Transform)(void* owner, IMediaSample* input, IMediaSample* output);
    HRESULT (*SetMediaType)(void* owner, PIN_DIRECTION direction, const AM_MEDIA_TYPE& type);
    HRESULT (*CompleteConnect)(void* owner, PIN_DIRECTION direction, IPin* peer);
    HRESULT (*BreakConnect)(void* owner, PIN_DIRECTION direction);
    // Interfaces the owner implements beyond the filter's own; AddRef'd result in *out.
    HRESULT (*QueryInterface)(void* owner, REFIID iid, void** out);
    // The filter's last reference went: the owner frees itself (and so the TransformFilter).
    void (*Destroy)(void* owner);
};

class TransformFilter final : public BaseFilter {
  public:
    TransformFilter(IUnknown* outer, const CLSID& clsid, const TransformHooks& hooks, void* owner);
    ~TransformFilter() override;

    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    int pinCount() override { return 2; }
    BasePin* pin(int index) override;

    InputPin& inputPin();
    OutputPin& outputPin();
    bool isInputConnected() const;
    bool isOutputConnected() const;
    // The agreed types; meaningful while the pin is connected.
    const MediaType& inputType() const;
    const MediaType& outputType() const;

  private:
    class Input final : public InputPin {
      public:
        explicit Input(TransformFilter& filter);
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;

      private:
        HRESULT setMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT completeConnect(IPin* peer) override;
        void breakConnect() override;
        HRESULT onReceive(IMediaSample* sample) override;
        HRESULT onEndOfStream() override;
        HRESULT onBeginFlush() override;
        HRESULT onEndFlush() override;
        HRESULT onNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

        TransformFilter& owner_;
    };

    // The output pin's IMediaSeeking: every call goes to the pin upstream of the input.
    class Seeking final : public IMediaSeeking {
      public:
        explicit Seeking(TransformFilter& filter) : filter_(filter) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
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
        template <class Call>
        HRESULT upstream(Call call);
        TransformFilter& filter_;
    };

    class Output final : public OutputPin {
      public:
        explicit Output(TransformFilter& filter);
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT getMediaType(int position, MediaType& type) override;

      private:
        HRESULT queryPinInterface(REFIID iid, void** out) override;
        HRESULT decideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
        HRESULT setMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT completeConnect(IPin* peer) override;
        void breakConnect() override;

        TransformFilter& owner_;
        Seeking seeking_;
    };

    HRESULT queryExtraInterface(REFIID iid, void** out) override;
    void destroy() override;
    // One input sample through Transform and out; streaming lock held.
    HRESULT receive(IMediaSample* input);
    HRESULT initializeOutputSample(IMediaSample* input, IMediaSample** output);

    const TransformHooks& hooks_;
    void* const owner_;
    Input input_;
    Output output_;
    // Whether the last sample was skipped, and whether EC_QUALITY_CHANGE went out since the
    // filter was last paused. The streaming thread sets them; Pause resets them without the
    // streaming lock (a sample may be held downstream by a paused renderer), hence atomics.
    std::atomic<bool> sampleSkipped_{false};
    std::atomic<bool> qualityChanged_{false};
};

}  // namespace vobx::platform
