/*
 * Drives the filter's pins from both sides through plain COM calls. SourcePin::connect offers its
 * type, then creates, commits and hands over an allocator; after that each send fills one buffer
 * and passes it to the filter's Receive, and what the filter delivers ends in SinkPin::Receive,
 * which copies it into a list the tests read. RecordingAllocator sits behind the sink and notes
 * each buffer request before limiting it. Connecting must succeed before sending, and
 * disconnecting gives back the references taken. The objects count references but never delete
 * themselves, so they must outlive their users.
 */
#include "tests/filter/doubles.h"

#include <cstring>

#include "platform/push_source.h"

namespace vobx::test {
namespace {

// A sample whose chosen flag query fails; everything else goes to the real sample.
class FailingSample final : public IMediaSample {
  public:
    // The inner sample is borrowed without a reference; send holds one for as long as this wrapper
    // exists.
    FailingSample(IMediaSample* inner, OutgoingSample::Failing failing)
        : inner_(inner), failing_(failing) {}

    // Offers nothing beyond IMediaSample, so a receiver asking for IMediaSample2 is refused and
    // cannot read the flags in one call past the failing query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *out = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Never deletes, because send creates the wrapper on its stack. A receiver must therefore not
    // keep it after Receive returns.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
        return inner_->GetPointer(buffer);
    }
    long STDMETHODCALLTYPE GetSize() override { return inner_->GetSize(); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        return inner_->GetTime(start, stop);
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        return inner_->SetTime(start, stop);
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override {
        // The normal answers are S_OK for yes and S_FALSE for no; E_FAIL is neither, which lets a
        // test see how the filter treats a query without an answer.
        return failing_ == OutgoingSample::kSyncPoint ? E_FAIL : inner_->IsSyncPoint();
    }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override {
        return inner_->SetSyncPoint(value);
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override {
        return failing_ == OutgoingSample::kPreroll ? E_FAIL : inner_->IsPreroll();
    }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override { return inner_->SetPreroll(value); }
    long STDMETHODCALLTYPE GetActualDataLength() override { return inner_->GetActualDataLength(); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override {
        return inner_->SetActualDataLength(length);
    }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        return inner_->GetMediaType(type);
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override {
        return inner_->SetMediaType(type);
    }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override {
        return failing_ == OutgoingSample::kDiscontinuity ? E_FAIL : inner_->IsDiscontinuity();
    }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
        return inner_->SetDiscontinuity(value);
    }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override {
        return inner_->GetMediaTime(start, stop);
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override {
        return inner_->SetMediaTime(start, stop);
    }

    ULONG refs() const { return refs_; }

  private:
    std::atomic<ULONG> refs_{1};
    IMediaSample* inner_;
    OutgoingSample::Failing failing_;
};

}  // namespace

platform::MediaType rawType(const GUID& subtype, LONG width, LONG height, DWORD code,
                            ULONG sampleSize, DWORD bitRate) {
    platform::MediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    // A size of 0 clears the flag, which declares samples of variable size.
    type.bFixedSizeSamples = sampleSize != 0;
    type.lSampleSize = sampleSize;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
    info->dwBitRate = bitRate;
    // In units of 100 ns: 400000 is 40 ms, or 25 frames per second.
    info->AvgTimePerFrame = 400000;
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    // The sign is passed on unchanged, so a negative height announces a top-down frame.
    header.biHeight = height;
    header.biPlanes = 1;
    // Derived from the subtype, so the two cannot disagree in types built here.
    header.biBitCount = platform::rawBitCount(subtype);
    header.biCompression = code;
    header.biSizeImage = sampleSize;
    return type;
}

SourcePin::SourcePin(const AM_MEDIA_TYPE& type) : type_(type) {}

SourcePin::~SourcePin() {
    disconnect();
}

HRESULT STDMETHODCALLTYPE SourcePin::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Returns the first failure, each later step being skipped. A failure after ReceiveConnection
// leaves the members set so far in place, and disconnect or the destructor releases them.
HRESULT SourcePin::connect(IPin* input, long bufferSize) {
    HRESULT hr = input->ReceiveConnection(this, &type_);
    if (FAILED(hr))
        return hr;
    // Stored only after acceptance: while the input pin is still deciding, ConnectedTo answers
    // VFW_E_NOT_CONNECTED.
    peer_ = input;
    peer_->AddRef();
    hr = input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void**>(&allocator_));
    // One buffer, alignment 1, no prefix. With a single buffer, a filter that kept a sample after
    // Receive would make the next send wait in GetBuffer.
    ALLOCATOR_PROPERTIES request = {1, bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    if (SUCCEEDED(hr))
        hr = allocator_->SetProperties(&request, &actual);
    if (SUCCEEDED(hr))
        hr = allocator_->Commit();
    // TRUE tells the input pin that the buffers are read-only, so it must not convert in place.
    if (SUCCEEDED(hr))
        hr = input_->NotifyAllocator(allocator_, TRUE);
    return hr;
}

// Each pointer is tested and then cleared, so this works after a partial connect and can be called
// twice. The peer is told to disconnect before its reference is dropped.
void SourcePin::disconnect() {
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_) {
        input_->Release();
        input_ = nullptr;
    }
    if (peer_) {
        peer_->Disconnect();
        peer_->Release();
        peer_ = nullptr;
    }
}

// Needs a successful connect, since allocator_ and input_ are used without a check.
HRESULT SourcePin::send(const OutgoingSample& outgoing) {
    IMediaSample* sample = nullptr;
    HRESULT hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Copies no more than the buffer holds: 4000 bytes of data for a 3072-byte buffer copy 3072.
    std::memcpy(data, outgoing.data.data(),
                std::min<size_t>(outgoing.data.size(), sample->GetSize()));
    // An explicit length replaces the size of data, 0 included, so a test can claim 3071 valid
    // bytes while supplying 3072.
    sample->SetActualDataLength(outgoing.length >= 0 ? outgoing.length
                                                     : static_cast<long>(outgoing.data.size()));
    if (outgoing.times) {
        // SetTime takes non-const pointers and outgoing is const, hence the local copies.
        REFERENCE_TIME start = outgoing.times->first;
        REFERENCE_TIME stop = outgoing.times->second;
        sample->SetTime(&start, &stop);
    }
    if (outgoing.mediaTimes) {
        LONGLONG start = outgoing.mediaTimes->first;
        LONGLONG stop = outgoing.mediaTimes->second;
        sample->SetMediaTime(&start, &stop);
    }
    // The three flags are written on every send, true or false, because the one buffer is used
    // again and must not carry over earlier values.
    sample->SetSyncPoint(outgoing.sync);
    sample->SetPreroll(outgoing.preroll);
    sample->SetDiscontinuity(outgoing.discontinuity);
    if (outgoing.announced)
        sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(outgoing.announced));
    if (outgoing.failing == OutgoingSample::kNone) {
        hr = input_->Receive(sample);
    } else {
        // Wrapped only now, after the real sample is fully prepared; everything but the chosen
        // query still reaches it.
        FailingSample failing(sample, outgoing.failing);
        hr = input_->Receive(&failing);
    }
    // Gives the buffer back to the allocator, which the next send depends on.
    sample->Release();
    return hr;
}

// Changes nothing when called through the interface; the references are dropped by disconnect().
HRESULT STDMETHODCALLTYPE SourcePin::Disconnect() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourcePin::ConnectedTo(IPin** pin) {
    *pin = peer_;
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

// Answers from the type given at construction, connected or not. The caller owns the copy and must
// free its format block.
HRESULT STDMETHODCALLTYPE SourcePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    return platform::copyMediaType(*type, type_);
}

HRESULT STDMETHODCALLTYPE SourcePin::QueryPinInfo(PIN_INFO* info) {
    // The pin belongs to no filter, so the caller has no filter reference to release.
    info->pFilter = nullptr;
    info->dir = PINDIR_OUTPUT;
    lstrcpynW(info->achName, L"Test Source", MAX_PIN_NAME);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourcePin::QueryDirection(PIN_DIRECTION* direction) {
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

RecordingAllocator::RecordingAllocator() {
    // COM must be initialised on the thread before this object, or a SinkPin that contains one, is
    // constructed. If creation fails inner_ stays null, which the destructor allows for.
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                     reinterpret_cast<void**>(&inner_));
}

RecordingAllocator::~RecordingAllocator() {
    if (inner_)
        inner_->Release();
}

HRESULT STDMETHODCALLTYPE RecordingAllocator::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
        *out = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE RecordingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                            ALLOCATOR_PROPERTIES* actual) {
    // Recorded before the limit is applied, so tests see what was asked for. With a limit of 5000,
    // a request for 9216 is recorded as 9216 and passed on as 5000; the requester learns of the
    // cut from actual, not from an error.
    requests.push_back(*request);
    ALLOCATOR_PROPERTIES granted = *request;
    granted.cbBuffer = std::min(granted.cbBuffer, grantLimit);
    return inner_->SetProperties(&granted, actual);
}

SinkPin::SinkPin(const GUID& subtype) : subtype_(subtype) {}

SinkPin::~SinkPin() {
    Disconnect();
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryInterface(REFIID iid, void** out) {
    // Both bases derive from IUnknown, so the casts give different addresses. IUnknown is answered
    // through IPin each time, as COM identity requires one fixed pointer per object.
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *out = static_cast<IPin*>(this);
    } else if (iid == IID_IMemInputPin) {
        *out = static_cast<IMemInputPin*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    // Checked before anything is stored, so a refusal leaves the pin free for the next type the
    // output pin proposes.
    if (subtype_ != GUID_NULL && type->subtype != subtype_)
        return VFW_E_TYPE_NOT_ACCEPTED;
    peer_ = connector;
    peer_->AddRef();
    return type_.assign(*type);
}

HRESULT STDMETHODCALLTYPE SinkPin::Disconnect() {
    // S_FALSE on an unconnected pin makes a second call harmless, as when the destructor runs
    // after the filter has already disconnected. The received samples and recorded requests are
    // kept for the test to read.
    if (!peer_)
        return S_FALSE;
    peer_->Release();
    peer_ = nullptr;
    type_.clear();
    if (notified) {
        notified->Release();
        notified = nullptr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::ConnectedTo(IPin** pin) {
    *pin = peer_;
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    return platform::copyMediaType(*type, type_);
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryPinInfo(PIN_INFO* info) {
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    lstrcpynW(info->achName, L"Test Sink", MAX_PIN_NAME);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryDirection(PIN_DIRECTION* direction) {
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::GetAllocator(IMemAllocator** out) {
    *out = &allocator;
    // The caller gets a counted pointer to a member, valid only while this pin exists.
    allocator.AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::NotifyAllocator(IMemAllocator* chosen, BOOL) {
    if (ownAllocatorOnly && chosen != &allocator)
        return E_FAIL;
    // The new reference is taken before the old one is dropped, so being notified twice of the
    // same allocator is fine. A refusal above leaves the earlier choice in place.
    chosen->AddRef();
    if (notified)
        notified->Release();
    notified = chosen;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (!requirements)
        return E_NOTIMPL;
    *properties = *requirements;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::Receive(IMediaSample* sample) {
    Delivered d;
    sample->GetPointer(&d.pointer);
    // Copies the whole buffer, not just the valid length, so tests can also check the bytes after
    // the image. The stored pointer serves to identify the buffer; its contents may change once
    // Receive returns.
    d.data.assign(d.pointer, d.pointer + sample->GetSize());
    d.length = sample->GetActualDataLength();
    // Only S_OK counts: a sample with a start but no stop time answers VFW_S_NO_STOP_TIME and is
    // recorded as untimed.
    d.timed = sample->GetTime(&d.start, &d.stop) == S_OK;
    d.mediaTimed = sample->GetMediaTime(&d.mediaStart, &d.mediaStop) == S_OK;
    // Both S_FALSE and an error are recorded as false here and for the next two flags.
    d.sync = sample->IsSyncPoint() == S_OK;
    d.preroll = sample->IsPreroll() == S_OK;
    d.discontinuity = sample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE* announced = nullptr;
    // A sample without a new type answers S_FALSE. Otherwise the caller owns the returned type, so
    // it is copied into the record before being freed.
    if (sample->GetMediaType(&announced) == S_OK && announced) {
        d.type.emplace(*announced);
        platform::deleteMediaType(announced);
    }
    received.push_back(std::move(d));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::ReceiveMultiple(IMediaSample** samples, long count,
                                                   long* processed) {
    // The out parameter is itself the loop counter, so it ends equal to count. Receive returns
    // S_OK on its only path, so there is no result to pass on.
    for (*processed = 0; *processed < count; ++*processed)
        Receive(samples[*processed]);
    return S_OK;
}

}  // namespace vobx::test
