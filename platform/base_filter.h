#pragma once
// The filter and pin bases: the state machine and graph membership of a filter, connection and
// media type enumeration of pins, the input pin's IMemInputPin and the output pin's allocator
// negotiation and delivery.
//
// Locks. Each filter has one filter lock (recursive: a connection calls back into the pins of
// the same filter on the same thread). It guards the state, the graph membership and every
// connection; the graph-building thread and state changes take it. Each input pin has a streaming
// lock, held around everything a sample does on its way through (Receive, EndOfStream,
// NewSegment). The streaming thread never takes the filter lock, so a state change may wait for
// the streaming lock while holding the filter lock. Connections only change while the filter is
// stopped, so the streaming thread reads peers and types without a lock.
//
// For the same reason the calls that other filters make from their streaming threads take no
// filter lock: ConnectedTo and ConnectionMediaType (a small connection lock of the pin, never held
// while calling out), QueryAccept, and the seeking queries (a renderer asks for the stop position
// while it delivers the end of the stream, which may be while our Stop waits for that thread).

#include <windows.h>

#include <dshow.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com.h"
#include "platform/media_type.h"

namespace vobx::platform {

class BasePin;

class BaseFilter : public UnknownBase, public IBaseFilter {
  public:
    BaseFilter(IUnknown* outer, const CLSID& clsid);
    ~BaseFilter() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return outer()->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer()->Release(); }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    virtual int pinCount() = 0;
    virtual BasePin* pin(int index) = 0;

    std::recursive_mutex& filterLock() { return filterLock_; }
    FILTER_STATE state() const { return state_; }
    // The graph the filter is in; not AddRef'd (the graph holds the filter, not the reverse).
    IFilterGraph* graph() const { return graph_; }
    IReferenceClock* clock() const { return clock_; }
    REFERENCE_TIME streamStart() const { return start_; }
    // Sends an event to the graph. Called from any thread: the sink only changes while the
    // filter joins or leaves a graph, which never happens while it streams.
    HRESULT notifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

  protected:
    HRESULT queryOwnInterface(REFIID iid, void** out) override;
    // Interfaces a derived filter or its owner adds.
    virtual HRESULT queryExtraInterface(REFIID, void**) { return E_NOINTERFACE; }

    // Pin activation on Stopped -> Paused and deactivation on -> Stopped; filter lock held.
    HRESULT activatePins();
    void deactivatePins();
    // Plain state change with the lock held, for derived Stop/Pause overrides.
    void setState(FILTER_STATE state) { state_ = state; }

  private:
    std::recursive_mutex filterLock_;
    const CLSID clsid_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IReferenceClock* clock_ = nullptr;
    REFERENCE_TIME start_ = 0;
    IFilterGraph* graph_ = nullptr;
    IMediaEventSink* sink_ = nullptr;  // not AddRef'd, as the graph
    std::wstring name_;
};

// IPin for both directions. A pin is an object of its own identity whose reference count is its
// filter's: the pin lives exactly as long as the filter.
class BasePin : public IPin {
  public:
    BasePin(BaseFilter& filter, PIN_DIRECTION direction, const wchar_t* name, const wchar_t* id);
    virtual ~BasePin();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(); }

    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    // Stream control; only input pins take it.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return E_UNEXPECTED;
    }

    bool isConnected() const { return peer_ != nullptr; }
    IPin* peer() const { return peer_; }
    const MediaType& mediaType() const { return type_; }
    BaseFilter& filter() { return filter_; }
    PIN_DIRECTION direction() const { return direction_; }

    // S_OK when the pin takes the type. Asked with the filter lock held while connecting, and
    // without it from QueryAccept and from Receive (for a type a sample announces).
    virtual HRESULT checkMediaType(const AM_MEDIA_TYPE& type) = 0;
    // The pin's preferred types, positions 0, 1, ...; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT getMediaType(int, MediaType&) { return VFW_S_NO_MORE_ITEMS; }
    // Stream start (Stopped -> Paused) and end (-> Stopped); filter lock held.
    virtual HRESULT active() { return S_OK; }
    virtual void inactive() {}

  protected:
    virtual HRESULT queryPinInterface(REFIID, void**) { return E_NOINTERFACE; }
    // Connection steps, in this order, all with the filter lock held. checkConnect vets the
    // peer; setMediaType records the agreed type; completeConnect finishes once the peer agreed;
    // breakConnect undoes whatever checkConnect and completeConnect set up.
    virtual HRESULT checkConnect(IPin* peer);
    virtual HRESULT setMediaType(const AM_MEDIA_TYPE& type);
    virtual HRESULT completeConnect(IPin*) { return S_OK; }
    virtual void breakConnect() {}

  private:
    HRESULT attemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type);
    HRESULT tryReceiverTypes(IPin* receiver, const AM_MEDIA_TYPE* partial);
    void setPeer(IPin* peer);
    void dropConnection();

    BaseFilter& filter_;
    const PIN_DIRECTION direction_;
    const std::wstring name_;
    const std::wstring id_;
    // Written with the filter lock and the connection lock held; read under either.
    std::mutex connectionLock_;
    IPin* peer_ = nullptr;
    MediaType type_;
};

class InputPin : public BasePin, public IMemInputPin {
  public:
    InputPin(BaseFilter& filter, const wchar_t* name, const wchar_t* id);
    ~InputPin() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return BasePin::QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return BasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return BasePin::Release(); }

    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                              long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    std::mutex& streamLock() { return streamLock_; }
    bool isFlushing() const { return flushing_; }

  protected:
    HRESULT queryPinInterface(REFIID iid, void** out) override;
    void breakConnect() override;
    HRESULT active() override;

    // What the filter does with a sample, the end of the stream and the flush, called after the
    // pin's own checks. The streaming lock is held for onReceive, onEndOfStream, onNewSegment and
    // (while it waits for a sample in progress) not for onBeginFlush; the filter lock is held for
    // onBeginFlush and onEndFlush.
    virtual HRESULT onReceive(IMediaSample* sample) = 0;
    virtual HRESULT onEndOfStream() { return S_OK; }
    virtual HRESULT onBeginFlush() { return S_OK; }
    virtual HRESULT onEndFlush() { return S_OK; }
    virtual HRESULT onNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

  private:
    std::mutex streamLock_;
    std::atomic<bool> flushing_{false};
    bool endOfStream_ = false;  // streaming lock
    IMemAllocator* allocator_ = nullptr;
};

class OutputPin : public BasePin {
  public:
    OutputPin(BaseFilter& filter, const wchar_t* name, const wchar_t* id);
    ~OutputPin() override;

    // Delivery to the connected input pin, from the streaming thread.
    HRESULT getDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags);
    HRESULT deliver(IMediaSample* sample);
    HRESULT deliverEndOfStream();
    HRESULT deliverBeginFlush();
    HRESULT deliverEndFlush();
    HRESULT deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    IMemAllocator* allocator() const { return allocator_; }

    HRESULT active() override;
    void inactive() override;

  protected:
    // Sizes the buffers of the allocator being agreed with the downstream pin (SetProperties).
    virtual HRESULT decideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    HRESULT checkConnect(IPin* peer) override;
    HRESULT completeConnect(IPin* peer) override;
    void breakConnect() override;

  private:
    HRESULT decideAllocator();
    HRESULT tryAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES request);

    IMemInputPin* peerInput_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
};

}  // namespace vobx::platform
