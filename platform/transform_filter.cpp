#include "platform/transform_filter.h"

#include <dshow.h>

namespace vobx::platform {

// The hook table is kept by reference, not copied, so it must outlive the filter.
TransformFilter::TransformFilter(IUnknown* outer, const CLSID& clsid, const TransformHooks& hooks,
                                 void* owner)
    : BaseFilter(outer, clsid), hooks_(hooks), owner_(owner), input_(*this), output_(*this) {}

TransformFilter::~TransformFilter() = default;

// The valid indexes are 0 and 1, in step with pinCount; any other index gives null.
BasePin* TransformFilter::pin(int index) {
    if (index == 0)
        return &input_;
    if (index == 1)
        return &output_;
    return nullptr;
}

InputPin& TransformFilter::inputPin() {
    return input_;
}
OutputPin& TransformFilter::outputPin() {
    return output_;
}
bool TransformFilter::isInputConnected() const {
    return input_.isConnected();
}
bool TransformFilter::isOutputConnected() const {
    return output_.isConnected();
}
const MediaType& TransformFilter::inputType() const {
    return input_.mediaType();
}
const MediaType& TransformFilter::outputType() const {
    return output_.mediaType();
}

HRESULT TransformFilter::queryExtraInterface(REFIID iid, void** out) {
    return hooks_.QueryInterface ? hooks_.QueryInterface(owner_, iid, out) : E_NOINTERFACE;
}

// The owner frees this filter along with itself, so no member may be touched after the call. There
// is no null check: this hook is required.
void TransformFilter::destroy() {
    hooks_.Destroy(owner_);
}

HRESULT STDMETHODCALLTYPE TransformFilter::Stop() {
    std::lock_guard lock(filterLock());
    if (state() == State_Stopped)
        return S_OK;
    // Decommitting first wakes a sample waiting for an output buffer; then the streaming lock
    // waits for the sample in progress, so Stop never returns in the middle of a Transform.
    deactivatePins();
    // Taking this lock before deactivatePins could deadlock: the streaming thread holds it while
    // waiting for an output buffer, and the decommit is what ends that wait. The filter lock is
    // taken first, then this one.
    std::lock_guard stream(input_.streamLock());
    setState(State_Stopped);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TransformFilter::Pause() {
    std::lock_guard lock(filterLock());
    // A pause in mid-run keeps the skip mark, since the next delivered sample still follows a gap;
    // only a start from stopped clears it. The event flag below is cleared by each pause, so a
    // later skip is reported again.
    if (state() == State_Stopped)
        sampleSkipped_ = false;
    qualityChanged_ = false;
    return BaseFilter::Pause();
}

HRESULT TransformFilter::initializeOutputSample(IMediaSample* input, IMediaSample** output) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // GetTime can also succeed with VFW_S_NO_STOP_TIME, so the comparison with S_OK accepts only
    // samples that carry both a start and a stop.
    const bool timed = input->GetTime(&start, &stop) == S_OK;
    const DWORD flags = sampleSkipped_ ? AM_GBF_PREVFRAMESKIPPED : 0;
    // This may block until a buffer is free. On success the caller owns a reference to the output
    // sample and must release it; on failure there is nothing to release.
    HRESULT hr =
        output_.getDeliveryBuffer(output, timed ? &start : nullptr, timed ? &stop : nullptr, flags);
    if (FAILED(hr))
        return hr;
    IMediaSample* sample = *output;
    if (timed)
        sample->SetTime(&start, &stop);
    // The two variables are reused for the media times, so the stream times have to be on the
    // sample before this line.
    if (input->GetMediaTime(&start, &stop) == S_OK)
        sample->SetMediaTime(&start, &stop);
    // These queries answer no with S_FALSE, itself a success code, so they are compared with S_OK
    // rather than tested with SUCCEEDED.
    sample->SetSyncPoint(input->IsSyncPoint() == S_OK);
    sample->SetPreroll(input->IsPreroll() == S_OK);
    // A skipped sample leaves a gap downstream.
    sample->SetDiscontinuity(sampleSkipped_ || input->IsDiscontinuity() == S_OK);
    return S_OK;
}

HRESULT TransformFilter::receive(IMediaSample* input) {
    ComRef<IMediaSample> output;
    HRESULT hr = initializeOutputSample(input, output.out());
    if (FAILED(hr))
        return hr;
    hr = hooks_.Transform(owner_, input, output.get());
    if (hr == S_OK) {
        hr = output_.deliver(output.get());
        sampleSkipped_ = false;
        return hr;
    }
    output.reset();
    if (hr == S_FALSE) {
        // A skipped frame is not an error upstream; the graph hears of the first one per run.
        sampleSkipped_ = true;
        if (!qualityChanged_.exchange(true))
            notifyEvent(EC_QUALITY_CHANGE, 0, 0);
        return S_OK;
    }
    notifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

// In both pin classes owner_ is the filter, while owner_.owner_ is the pointer handed to the
// hooks.
TransformFilter::Input::Input(TransformFilter& filter)
    : InputPin(filter, L"XForm In", L"In"), owner_(filter) {}

// The hook's result is passed on unless it is exactly S_OK, so S_FALSE also turns the type down.
// With the output connected, the new input type must fit the output type already agreed.
HRESULT TransformFilter::Input::checkMediaType(const AM_MEDIA_TYPE& type) {
    const HRESULT hr = owner_.hooks_.CheckInputType(owner_.owner_, type);
    if (hr != S_OK)
        return hr;
    if (owner_.output_.isConnected())
        return owner_.hooks_.CheckTransform(owner_.owner_, type, owner_.output_.mediaType());
    return S_OK;
}

// The hook hears only of types the base pin has accepted, and its own failure becomes the result.
HRESULT TransformFilter::Input::setMediaType(const AM_MEDIA_TYPE& type) {
    HRESULT hr = InputPin::setMediaType(type);
    if (SUCCEEDED(hr) && owner_.hooks_.SetMediaType)
        hr = owner_.hooks_.SetMediaType(owner_.owner_, PINDIR_INPUT, type);
    return hr;
}

HRESULT TransformFilter::Input::completeConnect(IPin* peer) {
    HRESULT hr = owner_.hooks_.CompleteConnect
                     ? owner_.hooks_.CompleteConnect(owner_.owner_, PINDIR_INPUT, peer)
                     : S_OK;
    if (FAILED(hr))
        return hr;
    hr = InputPin::completeConnect(peer);
    if (FAILED(hr) || !owner_.output_.isConnected() || !owner_.graph())
        return hr;
    // The output type was agreed for the previous input type: negotiate it again.
    ComRef<IFilterGraph2> graph;
    if (SUCCEEDED(owner_.graph()->QueryInterface(IID_IFilterGraph2, graph.outVoid())))
        return graph->ReconnectEx(&owner_.output_, nullptr);
    return owner_.graph()->Reconnect(&owner_.output_);
}

// The hook's result is ignored, since a disconnection cannot be refused.
void TransformFilter::Input::breakConnect() {
    if (owner_.hooks_.BreakConnect)
        owner_.hooks_.BreakConnect(owner_.owner_, PINDIR_INPUT);
    InputPin::breakConnect();
}

HRESULT TransformFilter::Input::onReceive(IMediaSample* sample) {
    return owner_.receive(sample);
}

// Nothing is queued between the pins, so the end of the stream can be passed on without draining
// anything first.
HRESULT TransformFilter::Input::onEndOfStream() {
    return owner_.output_.deliverEndOfStream();
}

HRESULT TransformFilter::Input::onBeginFlush() {
    return owner_.output_.deliverBeginFlush();
}

HRESULT TransformFilter::Input::onEndFlush() {
    return owner_.output_.deliverEndFlush();
}

HRESULT TransformFilter::Input::onNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                             double rate) {
    return owner_.output_.deliverNewSegment(start, stop, rate);
}

TransformFilter::Output::Output(TransformFilter& filter)
    : OutputPin(filter, L"XForm Out", L"Out"), owner_(filter), seeking_(filter) {}

// The seeking interface comes from the embedded object; other requests go to the base pin.
HRESULT TransformFilter::Output::queryPinInterface(REFIID iid, void** out) {
    if (iid == IID_IMediaSeeking)
        return giveInterface(static_cast<IMediaSeeking*>(&seeking_), out);
    return OutputPin::queryPinInterface(iid, out);
}

HRESULT TransformFilter::Output::checkMediaType(const AM_MEDIA_TYPE& type) {
    if (!owner_.input_.isConnected())
        return E_INVALIDARG;
    return owner_.hooks_.CheckTransform(owner_.owner_, owner_.input_.mediaType(), type);
}

// VFW_S_NO_MORE_ITEMS is a success code: an enumeration without an input ends empty instead of
// failing.
HRESULT TransformFilter::Output::getMediaType(int position, MediaType& type) {
    if (!owner_.input_.isConnected())
        return VFW_S_NO_MORE_ITEMS;
    return owner_.hooks_.GetMediaType(owner_.owner_, position, type);
}

HRESULT TransformFilter::Output::decideBufferSize(IMemAllocator* allocator,
                                                  ALLOCATOR_PROPERTIES* request) {
    if (!owner_.input_.isConnected())
        return E_UNEXPECTED;
    return owner_.hooks_.DecideBufferSize(owner_.owner_, allocator, request);
}

HRESULT TransformFilter::Output::setMediaType(const AM_MEDIA_TYPE& type) {
    HRESULT hr = OutputPin::setMediaType(type);
    if (SUCCEEDED(hr) && owner_.hooks_.SetMediaType)
        hr = owner_.hooks_.SetMediaType(owner_.owner_, PINDIR_OUTPUT, type);
    return hr;
}

// Unlike the input side, this starts no reconnection: the output type was already checked against
// the connected input.
HRESULT TransformFilter::Output::completeConnect(IPin* peer) {
    if (owner_.hooks_.CompleteConnect) {
        const HRESULT hr = owner_.hooks_.CompleteConnect(owner_.owner_, PINDIR_OUTPUT, peer);
        if (FAILED(hr))
            return hr;
    }
    return OutputPin::completeConnect(peer);
}

void TransformFilter::Output::breakConnect() {
    if (owner_.hooks_.BreakConnect)
        owner_.hooks_.BreakConnect(owner_.owner_, PINDIR_OUTPUT);
    OutputPin::breakConnect();
}

// Queries go back to the output pin, so a client can get from seeking to the pin's other
// interfaces. References count on the filter, which contains this object, so holding only the
// seeking interface keeps the filter alive.
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::QueryInterface(REFIID iid, void** out) {
    return filter_.output_.QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE TransformFilter::Seeking::AddRef() {
    return filter_.AddRef();
}
ULONG STDMETHODCALLTYPE TransformFilter::Seeking::Release() {
    return filter_.Release();
}

// The upstream pin is only looked up per call: seeking works exactly while the input is connected.
template <class Call>
HRESULT TransformFilter::Seeking::upstream(Call call) {
    ComRef<IPin> peer;
    if (filter_.input_.ConnectedTo(peer.out()) != S_OK)
        return VFW_E_NOT_CONNECTED;
    ComRef<IMediaSeeking> seeking;
    if (FAILED(peer->QueryInterface(IID_IMediaSeeking, seeking.outVoid())))
        return E_NOTIMPL;
    peer.reset();
    return call(seeking.get());
}

// From here on, arguments and results pass through untouched, so formats, positions and durations
// are those of the upstream pin.
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetCapabilities(DWORD* capabilities) {
    return upstream([&](IMediaSeeking* s) { return s->GetCapabilities(capabilities); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::CheckCapabilities(DWORD* capabilities) {
    return upstream([&](IMediaSeeking* s) { return s->CheckCapabilities(capabilities); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::IsFormatSupported(const GUID* format) {
    return upstream([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::QueryPreferredFormat(GUID* format) {
    return upstream([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetTimeFormat(GUID* format) {
    return upstream([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::IsUsingTimeFormat(const GUID* format) {
    return upstream([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::SetTimeFormat(const GUID* format) {
    return upstream([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetDuration(LONGLONG* duration) {
    return upstream([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetStopPosition(LONGLONG* stop) {
    return upstream([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetCurrentPosition(LONGLONG* current) {
    return upstream([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::ConvertTimeFormat(LONGLONG* target,
                                                                      const GUID* targetFormat,
                                                                      LONGLONG source,
                                                                      const GUID* sourceFormat) {
    return upstream([&](IMediaSeeking* s) {
        return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
    });
}
// Both positions are pointers handed on as they are, so anything upstream writes back reaches the
// caller directly.
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::SetPositions(LONGLONG* current,
                                                                 DWORD currentFlags, LONGLONG* stop,
                                                                 DWORD stopFlags) {
    return upstream(
        [&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetPositions(LONGLONG* current,
                                                                 LONGLONG* stop) {
    return upstream([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetAvailable(LONGLONG* earliest,
                                                                 LONGLONG* latest) {
    return upstream([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
// No rate is stored here; the rate of a segment arrives separately through the input pin's
// onNewSegment.
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::SetRate(double rate) {
    return upstream([&](IMediaSeeking* s) { return s->SetRate(rate); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetRate(double* rate) {
    return upstream([&](IMediaSeeking* s) { return s->GetRate(rate); });
}
HRESULT STDMETHODCALLTYPE TransformFilter::Seeking::GetPreroll(LONGLONG* preroll) {
    return upstream([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}

}  // namespace vobx::platform
