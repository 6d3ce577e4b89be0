#pragma once
// Test doubles that meet the filter's pins as the neighbouring filters of a graph would, without
// a graph: an upstream output pin that offers a chosen raw type and sends hand-made samples, a
// downstream input pin that takes one output subtype and records every sample it receives, and
// the allocator that pin offers, which records what it was asked for and may grant less. A call
// none of the tests plans for fails the test (unexpectedCall).

#include <windows.h>

#include <dshow.h>

#include <atomic>
#include <optional>
#include <vector>

#include "platform/media_type.h"
#include "tests/support/windows/support.h"

namespace vobx::test {

// Properties of one sample sent upstream of the filter.
struct OutgoingSample {
    std::vector<BYTE> data;
    long length = -1;  // -1: the size of data
    std::optional<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
    std::optional<std::pair<LONGLONG, LONGLONG>> mediaTimes;
    bool sync = true;
    bool preroll = false;
    bool discontinuity = false;
    const AM_MEDIA_TYPE* announced = nullptr;  // a media type the sample carries
    // A flag query that fails instead of answering: 0 none, else which of the three.
    enum Failing { kNone, kSyncPoint, kPreroll, kDiscontinuity } failing = kNone;
};

class SourcePin final : public IPin {
  public:
    explicit SourcePin(const AM_MEDIA_TYPE& type);
    ~SourcePin();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    // Counted, never deleting itself: the double lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

    // Connects to the filter's input pin and gives it an allocator of `buffers` x `bufferSize`.
    HRESULT connect(IPin* input, long bufferSize);
    void disconnect();
    // Builds a sample from `outgoing` and hands it to the input pin; the result of Receive.
    HRESULT send(const OutgoingSample& outgoing);

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override {
        return unexpectedCall("SourcePin::Connect");
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return unexpectedCall("SourcePin::ReceiveConnection");
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override {
        return unexpectedCall("SourcePin::QueryId");
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override {
        return unexpectedCall("SourcePin::EnumMediaTypes");
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return unexpectedCall("SourcePin::QueryInternalConnections");
    }
    // The stream's control calls go downstream; an upstream pin never receives them.
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        return unexpectedCall("SourcePin::EndOfStream");
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        return unexpectedCall("SourcePin::BeginFlush");
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return unexpectedCall("SourcePin::EndFlush"); }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return unexpectedCall("SourcePin::NewSegment");
    }

  private:
    std::atomic<ULONG> refs_{1};
    platform::MediaType type_;
    IPin* peer_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
};

// Wraps the platform's memory allocator: records the properties asked for and grants at most
// `grantLimit` bytes per buffer.
class RecordingAllocator final : public IMemAllocator {
  public:
    RecordingAllocator();
    ~RecordingAllocator();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    // Counted, never deleting itself: the double lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override {
        return inner_->GetProperties(properties);
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return inner_->Commit(); }
    HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* stop, DWORD flags) override {
        return inner_->GetBuffer(sample, start, stop, flags);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override {
        return inner_->ReleaseBuffer(sample);
    }

    std::vector<ALLOCATOR_PROPERTIES> requests;
    long grantLimit = LONG_MAX;

  private:
    std::atomic<ULONG> refs_{1};
    IMemAllocator* inner_ = nullptr;
};

// What the downstream pin saw of one sample.
struct Delivered {
    std::vector<BYTE> data;  // the whole buffer
    BYTE* pointer = nullptr;
    long length = 0;
    bool timed = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool mediaTimed = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool sync = false;
    bool preroll = false;
    bool discontinuity = false;
    std::optional<platform::MediaType> type;
};

class SinkPin final : public IPin, public IMemInputPin {
  public:
    // Takes only `subtype` (GUID_NULL: the first type offered).
    explicit SinkPin(const GUID& subtype);
    ~SinkPin();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    // Counted, never deleting itself: the double lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override {
        return unexpectedCall("SinkPin::Connect");
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override {
        return unexpectedCall("SinkPin::QueryId");
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    // Proposes no types of its own: when the filter's proposals all fail, the connection fails.
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return unexpectedCall("SinkPin::QueryInternalConnections");
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                              long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

    RecordingAllocator allocator;
    // Given by GetAllocatorRequirements when set.
    std::optional<ALLOCATOR_PROPERTIES> requirements;
    // Refuses every allocator but its own in NotifyAllocator, as a pin with memory of its own does.
    bool ownAllocatorOnly = false;
    // The allocator the output pin settled on.
    IMemAllocator* notified = nullptr;
    std::vector<Delivered> received;
    const platform::MediaType& type() const { return type_; }

  private:
    std::atomic<ULONG> refs_{1};
    GUID subtype_;
    platform::MediaType type_;
    IPin* peer_ = nullptr;
};

// A raw input type: MEDIATYPE_Video, FORMAT_VideoInfo, fixed samples of `sampleSize` bytes (0:
// variable-size samples), the frame geometry and mosaic code.
platform::MediaType rawType(const GUID& subtype, LONG width, LONG height, DWORD code,
                            ULONG sampleSize, DWORD bitRate = 0);

}  // namespace vobx::test
