/*
 * Moves a filter between stopped, paused and running, and answers the graph's queries about its
 * pins, clock and name. The pins come from the derived class through pinCount and pin; connected
 * ones are activated on leaving the stopped state and deactivated on returning to it. State
 * changes and graph membership go under the recursive filter lock, while GetState and notifyEvent
 * take none. The clock is held by a counted reference, the graph and its event sink are not.
 */
#include "platform/base_filter.h"

#include <new>

namespace vobx::platform {
namespace {

// IEnumPins over the filter's fixed pin set. Holds a reference on the filter.
class PinEnumerator final : public SingleInterfaceObject<PinEnumerator, IEnumPins, &IID_IEnumPins> {
  public:
    PinEnumerator(BaseFilter& filter, int position) : filter_(filter), position_(position) {
        filter_.AddRef();
    }
    ~PinEnumerator() { filter_.Release(); }

    // Asking for 3 with one pin left stores that pin, sets fetched to 1 and returns S_FALSE. Each
    // pin handed out carries a reference the caller must release.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (!pins || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && position_ < filter_.pinCount()) {
            IPin* pin = filter_.pin(position_++);
            pin->AddRef();
            pins[done++] = pin;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // position_ never passes pinCount, so the difference is not negative and the cast keeps
        // its value.
        const int left = filter_.pinCount() - position_;
        if (static_cast<ULONG>(left) < count) {
            position_ = filter_.pinCount();
            return S_FALSE;
        }
        position_ += static_cast<int>(count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The copy continues from the current position and takes its own reference on the filter.
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) PinEnumerator(filter_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    BaseFilter& filter_;
    int position_;
};

}  // namespace

BaseFilter::BaseFilter(IUnknown* outer, const CLSID& clsid) : UnknownBase(outer), clsid_(clsid) {}

BaseFilter::~BaseFilter() {
    if (clock_)
        clock_->Release();
}

HRESULT BaseFilter::queryOwnInterface(REFIID iid, void** out) {
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves
    // all three.
    if (iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
        return giveInterface(static_cast<IBaseFilter*>(this), out);
    return queryExtraInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT BaseFilter::activatePins() {
    for (int i = 0; i < pinCount(); ++i) {
        BasePin* p = pin(i);
        if (!p->isConnected())
            continue;
        const HRESULT hr = p->active();
        if (FAILED(hr)) {
            // This reaches every connected pin, including the one that failed and those not yet
            // started, so inactive() must cope with a pin that never became active.
            deactivatePins();
            return hr;
        }
    }
    return S_OK;
}

void BaseFilter::deactivatePins() {
    for (int i = 0; i < pinCount(); ++i)
        if (pin(i)->isConnected())
            pin(i)->inactive();
}

HRESULT STDMETHODCALLTYPE BaseFilter::Stop() {
    std::lock_guard lock(filterLock_);
    if (state_ != State_Stopped)
        deactivatePins();
    // Set after the pins have stopped, so their inactive() still sees the old state.
    state_ = State_Stopped;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Pause() {
    std::lock_guard lock(filterLock_);
    // Coming from running, only the state changes. When activation fails the filter stays stopped.
    if (state_ == State_Stopped) {
        const HRESULT hr = activatePins();
        if (FAILED(hr))
            return hr;
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Run(REFERENCE_TIME start) {
    std::lock_guard lock(filterLock_);
    // Stored before Pause, so pins being activated can already read it. Pause takes the filter
    // lock again, which needs the recursive mutex.
    start_ = start;
    if (state_ == State_Stopped) {
        // Through the derived Pause, which may have its own steps.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(filterLock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference.
    if (clock)
        clock->AddRef();
    if (clock_)
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock)
        return E_POINTER;
    // The lock keeps SetSyncSource from releasing the clock before the caller's reference is
    // added. Without a clock the result is null with S_OK.
    std::lock_guard lock(filterLock_);
    if (clock_)
        clock_->AddRef();
    *clock = clock_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins)
        return E_POINTER;
    *pins = new (std::nothrow) PinEnumerator(*this, 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE BaseFilter::FindPin(LPCWSTR id, IPin** out) {
    if (!id || !out)
        return E_POINTER;
    for (int i = 0; i < pinCount(); ++i) {
        LPWSTR pinId = nullptr;
        if (FAILED(pin(i)->QueryId(&pinId)))
            continue;
        const bool same = lstrcmpW(pinId, id) == 0;
        // QueryId allocates the string for its caller, so it is freed whether or not it matched.
        CoTaskMemFree(pinId);
        if (same)
            return giveInterface(static_cast<IPin*>(pin(i)), reinterpret_cast<void**>(out));
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info)
        return E_POINTER;
    std::lock_guard lock(filterLock_);
    // Copies at most MAX_FILTER_NAME - 1 characters and the terminator; a longer name is cut.
    lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard lock(filterLock_);
    graph_ = graph;
    // Cleared first, so no old sink remains after leaving a graph or joining one without an event
    // sink.
    sink_ = nullptr;
    if (graph &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_))))
        sink_->Release();  // kept without a reference, like the graph itself
    name_ = name ? name : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT BaseFilter::notifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    // Read once, so the test and the call use the same pointer.
    IMediaEventSink* sink = sink_;
    return sink ? sink->Notify(code, param1, param2) : E_NOTIMPL;
}

}  // namespace vobx::platform
