#pragma once
// A memory allocator for the pins of the module: buffers in one block of process memory, handed
// out as media samples with the usual sample properties.
//
// Locks. One mutex guards the properties, the committed state and the free list; a condition
// variable wakes a GetBuffer waiting for a free sample or for a decommit. Neither is a kernel
// object on the path of a free sample, so handing out and taking back a sample costs no system
// call (under Wine every wait on a kernel object is a round trip to the server). Samples in use
// hold a reference on the allocator, so it lives until the last one comes back.

#include <windows.h>

#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vobx::platform {

class MemoryAllocator final : public IMemAllocator {
  public:
    // A new allocator with one reference, or nullptr when out of memory.
    static MemoryAllocator* create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  private:
    class Sample;

    MemoryAllocator();
    ~MemoryAllocator();
    // The memory goes once decommitted and every sample is back; mutex_ held.
    void freeIfIdle();

    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    std::condition_variable returned_;
    ALLOCATOR_PROPERTIES properties_ = {};
    bool committed_ = false;
    std::vector<std::unique_ptr<Sample>> samples_;
    std::vector<Sample*> free_;
    std::unique_ptr<BYTE[]> memory_;
};

}  // namespace vobx::platform
