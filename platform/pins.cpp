/*
 * Connects pins and carries samples and stream events between them. An output pin's Connect picks
 * a media type, its own proposals first and then the receiver's, and attemptConnection has the
 * receiver accept it through ReceiveConnection before an allocator is settled. From then on
 * getDeliveryBuffer and deliver move samples to the next pin's Receive. Connecting and flushing
 * take the filter lock and incoming samples the streaming lock, while a separate connection lock
 * guards the peer and its type so that they can be read without the filter lock.
 */
#include <dshow.h>

#include <new>

#include "platform/base_filter.h"
#include "platform/memory_allocator.h"

namespace vobx::platform {
namespace {

// IEnumMediaTypes over a pin's preferred types, asked afresh at every step. Holds a reference on
// the pin (and so on its filter).
class MediaTypeEnumerator final
    : public SingleInterfaceObject<MediaTypeEnumerator, IEnumMediaTypes, &IID_IEnumMediaTypes> {
  public:
    MediaTypeEnumerator(BasePin& pin, int position) : pin_(pin), position_(position) {
        pin_.AddRef();
    }
    ~MediaTypeEnumerator() { pin_.Release(); }

    // With a count of one, fetched may be null, as the result alone tells whether a type came. The
    // copies belong to the caller, also on S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (!types || (count > 1 && !fetched))
            return E_POINTER;
        std::lock_guard lock(pin_.filter().filterLock());
        ULONG done = 0;
        while (done < count) {
            MediaType type;
            if (pin_.getMediaType(position_, type) != S_OK)
                break;
            AM_MEDIA_TYPE* copy = createMediaType(type);
            if (!copy)
                break;
            types[done++] = copy;
            ++position_;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    // Skipping past the end stops at the end: with 3 types, Skip(5) from position 1 passes 1 and
    // 2, leaves position_ at 3 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        std::lock_guard lock(pin_.filter().filterLock());
        for (; count > 0; --count, ++position_) {
            MediaType type;
            if (pin_.getMediaType(position_, type) != S_OK)
                return S_FALSE;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) MediaTypeEnumerator(pin_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    BasePin& pin_;
    int position_;
};

}  // namespace

BasePin::BasePin(BaseFilter& filter, PIN_DIRECTION direction, const wchar_t* name,
                 const wchar_t* id)
    : filter_(filter), direction_(direction), name_(name), id_(id) {}

BasePin::~BasePin() {
    if (peer_)
        peer_->Release();
}

HRESULT STDMETHODCALLTYPE BasePin::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return giveInterface(static_cast<IPin*>(this), out);
    return queryPinInterface(iid, out);
}

HRESULT BasePin::checkConnect(IPin* peer) {
    PIN_DIRECTION peerDirection;
    const HRESULT hr = peer->QueryDirection(&peerDirection);
    if (FAILED(hr))
        return hr;
    return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::setMediaType(const AM_MEDIA_TYPE& type) {
    std::lock_guard connection(connectionLock_);
    return type_.assign(type);
}

// Overwrites peer_ without a release, so the pin must be unconnected. Connect and
// ReceiveConnection check that, and a failed attempt drops its peer before the next one starts.
void BasePin::setPeer(IPin* peer) {
    peer->AddRef();
    std::lock_guard connection(connectionLock_);
    peer_ = peer;
}

void BasePin::dropConnection() {
    ComRef<IPin> peer;
    {
        std::lock_guard connection(connectionLock_);
        peer.reset(peer_);
        peer_ = nullptr;
        type_.clear();
    }
    // Released outside the connection lock.
}

// Tries one type and either connects fully or leaves the pin unconnected, so that Connect can go
// on with the next. The early exits call breakConnect too, because an output pin's checkConnect
// may already hold the receiver's IMemInputPin.
HRESULT BasePin::attemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type) {
    HRESULT hr = checkConnect(receiver);
    if (FAILED(hr)) {
        breakConnect();
        return hr;
    }
    if (checkMediaType(type) != S_OK) {
        breakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Peer and type are in place before ReceiveConnection, so a receiver that asks back through
    // ConnectedTo or ConnectionMediaType gets the right answer.
    setPeer(receiver);
    hr = setMediaType(type);
    if (SUCCEEDED(hr))
        hr = receiver->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
        hr = completeConnect(receiver);
        if (SUCCEEDED(hr))
            return S_OK;
        // The receiver already counts itself connected at this point; left so, a pin like ours
        // would refuse the next attempt with VFW_E_ALREADY_CONNECTED.
        receiver->Disconnect();
    }
    breakConnect();
    dropConnection();
    return hr;
}

// Types the receiver proposes, after ours have all failed.
HRESULT BasePin::tryReceiverTypes(IPin* receiver, const AM_MEDIA_TYPE* partial) {
    ComRef<IEnumMediaTypes> types;
    if (FAILED(receiver->EnumMediaTypes(types.out())))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* type = nullptr;
    // One type at a time, so no fetched count is needed. Each type is freed here whatever the
    // outcome, since a connected pin keeps its own copy.
    while (types->Next(1, &type, nullptr) == S_OK) {
        const bool connected = (!partial || matchesPartialType(*partial, *type)) &&
                               SUCCEEDED(attemptConnection(receiver, *type));
        deleteMediaType(type);
        if (connected) {
            result = S_OK;
            break;
        }
    }
    return result;
}

HRESULT STDMETHODCALLTYPE BasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (!receiver)
        return E_POINTER;
    if (direction_ != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    std::lock_guard lock(filter_.filterLock());
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (filter_.state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // A complete type leaves nothing to negotiate: it is the single attempt, and its error goes
    // straight back to the caller.
    if (type && isFullySpecified(*type))
        return attemptConnection(receiver, *type);
    // Our own types first: the order of a filter's proposals is its preference.
    for (int position = 0;; ++position) {
        MediaType candidate;
        if (getMediaType(position, candidate) != S_OK)
            break;
        if (type && !matchesPartialType(*type, candidate))
            continue;
        if (SUCCEEDED(attemptConnection(receiver, candidate)))
            return S_OK;
    }
    return tryReceiverTypes(receiver, type);
}

// The receiving half of attemptConnection. It judges the one type it is given and undoes its own
// half on failure; the connector cleans up its side when it sees the error.
HRESULT STDMETHODCALLTYPE BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type)
        return E_POINTER;
    if (direction_ != PINDIR_INPUT)
        return E_UNEXPECTED;
    std::lock_guard lock(filter_.filterLock());
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (filter_.state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkConnect(connector);
    if (SUCCEEDED(hr) && checkMediaType(*type) != S_OK)
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    if (FAILED(hr)) {
        breakConnect();
        return hr;
    }
    setPeer(connector);
    hr = setMediaType(*type);
    if (SUCCEEDED(hr))
        hr = completeConnect(connector);
    if (SUCCEEDED(hr))
        return S_OK;
    breakConnect();
    dropConnection();
    return hr;
}

// Ends this pin's half of the connection; the peer needs a Disconnect of its own. S_FALSE means
// there was nothing to end.
HRESULT STDMETHODCALLTYPE BasePin::Disconnect() {
    std::lock_guard lock(filter_.filterLock());
    if (filter_.state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!peer_)
        return S_FALSE;
    breakConnect();
    dropConnection();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectedTo(IPin** pin) {
    if (!pin)
        return E_POINTER;
    std::lock_guard connection(connectionLock_);
    *pin = peer_;
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    // Added under the lock, or dropConnection on another thread could release the peer between the
    // read and the AddRef.
    peer_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    std::lock_guard connection(connectionLock_);
    if (!peer_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return copyMediaType(*type, type_);
}

HRESULT STDMETHODCALLTYPE BasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info)
        return E_POINTER;
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = direction_;
    lstrcpynW(info->achName, name_.c_str(), MAX_PIN_NAME);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryId(LPWSTR* id) {
    if (!id)
        return E_POINTER;
    // One extra character for the terminator: an id of 2 characters takes 3 * 2 = 6 bytes. The
    // caller frees the string with CoTaskMemFree.
    const size_t bytes = (id_.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    CopyMemory(*id, id_.c_str(), bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    return checkMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types)
        return E_POINTER;
    *types = new (std::nothrow) MediaTypeEnumerator(*this, 0);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryInternalConnections(IPin**, ULONG*) {
    // By DirectShow convention this answer means that every input pin connects to every output pin
    // inside the filter.
    return E_NOTIMPL;
}

InputPin::InputPin(BaseFilter& filter, const wchar_t* name, const wchar_t* id)
    : BasePin(filter, PINDIR_INPUT, name, id) {}

InputPin::~InputPin() {
    if (allocator_)
        allocator_->Release();
}

HRESULT InputPin::queryPinInterface(REFIID iid, void** out) {
    if (iid == IID_IMemInputPin)
        return giveInterface(static_cast<IMemInputPin*>(this), out);
    return E_NOINTERFACE;
}

void InputPin::breakConnect() {
    if (allocator_)
        allocator_->Release();
    allocator_ = nullptr;
}

HRESULT InputPin::active() {
    // A new run starts with a fresh stream. Nothing streams while the filter is stopped, so the
    // streaming lock is free.
    std::lock_guard stream(streamLock_);
    endOfStream_ = false;
    flushing_ = false;
    return S_OK;
}

// Creates an allocator on the first request and returns the same one until NotifyAllocator
// replaces it or the connection breaks.
HRESULT STDMETHODCALLTYPE InputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(filter().filterLock());
    if (!allocator_) {
        allocator_ = MemoryAllocator::create();
        if (!allocator_) {
            *allocator = nullptr;
            return E_OUTOFMEMORY;
        }
    }
    allocator_->AddRef();
    *allocator = allocator_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(filter().filterLock());
    // Comes before the release of the old one: both may be the same object, as when the peer
    // settles on what GetAllocator gave it, and its last reference must not go in between.
    allocator->AddRef();
    if (allocator_)
        allocator_->Release();
    allocator_ = allocator;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE InputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    // Held through onReceive, so samples, end of stream and new segments reach the filter one at a
    // time.
    std::lock_guard stream(streamLock_);
    if (flushing_)
        return S_FALSE;
    if (filter().state() == State_Stopped)
        return VFW_E_WRONG_STATE;
    if (endOfStream_)
        return VFW_E_SAMPLE_REJECTED_EOS;
    // A sample may announce a new type; one the pin refuses ends the stream.
    AM_MEDIA_TYPE* announced = nullptr;
    if (sample->GetMediaType(&announced) == S_OK && announced) {
        const HRESULT accepted = checkMediaType(*announced);
        deleteMediaType(announced);
        if (accepted != S_OK) {
            filter().notifyEvent(EC_ERRORABORT, VFW_E_INVALIDMEDIATYPE, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return onReceive(sample);
}

HRESULT STDMETHODCALLTYPE InputPin::ReceiveMultiple(IMediaSample** samples, long count,
                                                    long* processed) {
    if (!samples || !processed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *processed = 0;
    // Stops at the first result other than S_OK. If the third of 5 samples returns S_FALSE,
    // *processed is 2 and S_FALSE goes back.
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE InputPin::EndOfStream() {
    std::lock_guard stream(streamLock_);
    if (flushing_)
        return S_FALSE;
    if (filter().state() == State_Stopped)
        return VFW_E_WRONG_STATE;
    // Set first, so that later samples are rejected until a flush or a new run clears it.
    endOfStream_ = true;
    return onEndOfStream();
}

HRESULT STDMETHODCALLTYPE InputPin::BeginFlush() {
    // The streaming lock is not taken here: a Receive blocked downstream or waiting for a buffer
    // holds it, and waiting for that could deadlock, as the flush is what frees it.
    std::lock_guard lock(filter().filterLock());
    // From here on Receive refuses samples; one in progress finishes on its own, downstream
    // (flushing too after onBeginFlush) refusing whatever it still delivers.
    flushing_ = true;
    return onBeginFlush();
}

HRESULT STDMETHODCALLTYPE InputPin::EndFlush() {
    std::lock_guard lock(filter().filterLock());
    {
        // Waits for a Receive still in progress, so nothing from before the flush follows it.
        std::lock_guard stream(streamLock_);
        // Both flags are cleared together, so the pin takes samples again even if the stream had
        // already ended before the flush.
        flushing_ = false;
        endOfStream_ = false;
    }
    return onEndFlush();
}

HRESULT STDMETHODCALLTYPE InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate) {
    std::lock_guard stream(streamLock_);
    return onNewSegment(start, stop, rate);
}

OutputPin::OutputPin(BaseFilter& filter, const wchar_t* name, const wchar_t* id)
    : BasePin(filter, PINDIR_OUTPUT, name, id) {}

OutputPin::~OutputPin() {
    breakConnect();
}

HRESULT OutputPin::checkConnect(IPin* peer) {
    HRESULT hr = BasePin::checkConnect(peer);
    if (FAILED(hr))
        return hr;
    if (peerInput_)
        peerInput_->Release();
    peerInput_ = nullptr;
    // Kept for the whole connection as the path for samples, until breakConnect releases it.
    hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&peerInput_));
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT OutputPin::completeConnect(IPin*) {
    // The receiver has accepted the type by now, so the buffers can be sized for it.
    return decideAllocator();
}

// Can run repeatedly or on a half-made connection, since each pointer is nulled once released.
// Decommit comes before Release because the downstream pin may hold the allocator too and keep it
// alive.
void OutputPin::breakConnect() {
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
    }
    allocator_ = nullptr;
    if (peerInput_)
        peerInput_->Release();
    peerInput_ = nullptr;
}

// Takes request by value, so what decideBufferSize changes for a refused allocator does not carry
// over to the next try. allocator_ is set after both steps succeed and stays null otherwise.
HRESULT OutputPin::tryAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES request) {
    HRESULT hr = decideBufferSize(allocator, &request);
    if (SUCCEEDED(hr))
        hr = peerInput_->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr))
        return hr;
    allocator->AddRef();
    allocator_ = allocator;
    return S_OK;
}

// An allocator of our own first (its samples cost no system call), else the downstream pin's,
// for a pin that takes no allocator but its own; either way the filter sizes the buffers.
HRESULT OutputPin::decideAllocator() {
    ALLOCATOR_PROPERTIES request = {};
    // The result is ignored: a pin without wishes, like our InputPin, returns E_NOTIMPL and leaves
    // the zeros.
    peerInput_->GetAllocatorRequirements(&request);
    // MemoryAllocator refuses an alignment of 0, while 1 puts no constraint on the address.
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    ComRef<IMemAllocator> allocator(MemoryAllocator::create());
    if (!allocator)
        return E_OUTOFMEMORY;
    HRESULT hr = tryAllocator(allocator.get(), request);
    if (SUCCEEDED(hr))
        return hr;
    // out() releases our own allocator before the receiver's takes its place. On success
    // allocator_ has a reference of its own, so the ComRef can let go.
    hr = peerInput_->GetAllocator(allocator.out());
    if (FAILED(hr))
        return hr;
    return tryAllocator(allocator.get(), request);
}

HRESULT OutputPin::active() {
    return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR;
}

void OutputPin::inactive() {
    // Decommitting wakes a streaming thread waiting in GetBuffer.
    if (allocator_)
        allocator_->Decommit();
}

// May wait for a free sample unless flags holds AM_GBF_NOWAIT. A streaming thread has to expect
// failure here, because inactive() decommits the allocator to end the wait.
HRESULT OutputPin::getDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                     REFERENCE_TIME* stop, DWORD flags) {
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPin::deliver(IMediaSample* sample) {
    // The caller keeps its own reference to the sample. S_FALSE from a flushing receiver comes
    // back as it is, so a success code alone does not mean the sample was taken.
    return peerInput_ ? peerInput_->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::deliverEndOfStream() {
    return peer() ? peer()->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::deliverBeginFlush() {
    // Must be free to overtake samples: a deliver blocked downstream may be let go by this call,
    // so waiting for the streaming thread first could deadlock.
    return peer() ? peer()->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::deliverEndFlush() {
    return peer() ? peer()->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return peer() ? peer()->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace vobx::platform
