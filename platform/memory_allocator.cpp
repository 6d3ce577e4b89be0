/*
 * Carves one zeroed block into equal slots and lends them out as media samples. Commit builds the
 * block, the samples and the free list from the sizes SetProperties stored; GetBuffer pops a
 * sample and takes an allocator reference for it. The sample's last Release calls ReleaseBuffer,
 * which wipes its properties, puts it back and drops that reference. Decommit stops the lending at
 * once, but the block lives until the last sample is back, so a later Commit may find the old pool
 * and carry on with it.
 */
#include "platform/memory_allocator.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/com.h"
#include "platform/media_type.h"

namespace vobx::platform {

// One buffer of the allocator with its properties. A sample in use holds a reference on the
// allocator; its last Release gives it back. The properties belong to whoever holds the sample,
// so they take no lock.
class MemoryAllocator::Sample final : public IMediaSample {
  public:
    Sample(MemoryAllocator& allocator, BYTE* buffer, long size)
        : allocator_(allocator), buffer_(buffer), size_(size) {}
    ~Sample() { reset(); }

    // Back to a sample without properties, for its next holder.
    void reset() {
        timeValid_ = stopValid_ = mediaTimeValid_ = false;
        sync_ = preroll_ = discontinuity_ = false;
        length_ = 0;
        if (type_)
            deleteMediaType(type_);
        type_ = nullptr;
    }
    // Sets the caller's first reference instead of adding one, because a sample in the free list
    // has a count of zero.
    void handOut() { refs_ = 1; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *out = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // ReleaseBuffer may destroy this very sample after a Decommit, or pass it to a waiting
        // thread, so the count is kept in a local and no member is touched after the call.
        const ULONG refs = --refs_;
        if (refs == 0)
            allocator_.ReleaseBuffer(this);
        return refs;
    }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
        if (!buffer)
            return E_POINTER;
        *buffer = buffer_;
        return S_OK;
    }
    long STDMETHODCALLTYPE GetSize() override { return size_; }
    // A start without a stop is reported as one unit long: start 400 gives stop 401 and
    // VFW_S_NO_STOP_TIME, which is a success code.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        if (!start || !stop)
            return E_POINTER;
        if (!timeValid_)
            return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = start_;
        if (!stopValid_) {
            *stop = start_ + 1;
            return VFW_S_NO_STOP_TIME;
        }
        *stop = stop_;
        return S_OK;
    }
    // A null start clears both times, even when a stop is given; a null stop keeps the start
    // alone.
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        timeValid_ = start != nullptr;
        stopValid_ = start && stop;
        if (start)
            start_ = *start;
        if (stopValid_)
            stop_ = *stop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override {
        sync_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override {
        preroll_ = value;
        return S_OK;
    }
    long STDMETHODCALLTYPE GetActualDataLength() override { return length_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override {
        if (length < 0 || length > size_)
            return VFW_E_BUFFER_OVERFLOW;
        length_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        if (!type_)
            return S_FALSE;
        *type = createMediaType(*type_);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override {
        AM_MEDIA_TYPE* copy = nullptr;
        if (type) {
            // Copied before the old type is freed, so running out of memory leaves the sample as
            // it was. A null type skips the copy and just removes the old one.
            copy = createMediaType(*type);
            if (!copy)
                return E_OUTOFMEMORY;
        }
        if (type_)
            deleteMediaType(type_);
        type_ = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
        discontinuity_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override {
        if (!start || !stop)
            return E_POINTER;
        if (!mediaTimeValid_)
            return VFW_E_MEDIA_TIME_NOT_SET;
        *start = mediaStart_;
        *stop = mediaStop_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override {
        if (!start || !stop) {
            mediaTimeValid_ = false;
            return S_OK;
        }
        mediaTimeValid_ = true;
        mediaStart_ = *start;
        mediaStop_ = *stop;
        return S_OK;
    }

  private:
    MemoryAllocator& allocator_;
    BYTE* const buffer_;
    const long size_;
    std::atomic<ULONG> refs_{0};
    long length_ = 0;
    bool timeValid_ = false;
    bool stopValid_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool mediaTimeValid_ = false;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    bool sync_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    AM_MEDIA_TYPE* type_ = nullptr;
};

MemoryAllocator* MemoryAllocator::create() {
    return new (std::nothrow) MemoryAllocator;
}

// The allocator counts as an object of the module: other filters may hold it (and its samples)
// after the module's own objects are gone, and the module must stay loaded until they let go.
MemoryAllocator::MemoryAllocator() {
    objectCreated();
}
MemoryAllocator::~MemoryAllocator() {
    objectDestroyed();
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
        *out = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MemoryAllocator::AddRef() {
    return ++refs_;
}

ULONG STDMETHODCALLTYPE MemoryAllocator::Release() {
    const ULONG refs = --refs_;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                         ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    // A power of two has a single bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. Commit
    // divides by this value, so zero has to be refused as well.
    const long align = request->cbAlign;
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    try {
        std::lock_guard lock(mutex_);
        if (committed_)
            return VFW_E_ALREADY_COMMITTED;
        // Decommitted, but samples from before are still out. Commit would reuse their slots as
        // they are, so new sizes would not match the memory.
        if (!samples_.empty())
            return VFW_E_BUFFERS_OUTSTANDING;
        properties_ = *request;
        // A request for zero buffers becomes one, as an empty pool would leave GetBuffer waiting;
        // the caller reads the final count from actual.
        properties_.cBuffers = std::max(1L, request->cBuffers);
        *actual = properties_;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (!properties)
        return E_POINTER;
    try {
        std::lock_guard lock(mutex_);
        *properties = properties_;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Commit() {
    try {
        std::lock_guard lock(mutex_);
        if (committed_)
            return S_OK;
        // Samples still out from before a decommit keep their memory: commit it again.
        if (samples_.empty()) {
            // The properties start out all zero, so this also catches a Commit with no
            // SetProperties before it, ahead of the division by a zero alignment below.
            if (properties_.cbBuffer <= 0)
                return VFW_E_SIZENOTSET;
            const size_t align = properties_.cbAlign;
            // Prefix plus buffer, rounded up so that each slot starts aligned. With prefix 0,
            // buffer 1000 and alignment 16 this is 1015 / 16 * 16 = 1008.
            const size_t slot = (static_cast<size_t>(properties_.cbPrefix) +
                                 static_cast<size_t>(properties_.cbBuffer) + align - 1) /
                                align * align;
            const size_t count = static_cast<size_t>(properties_.cBuffers);
            // Zeroed: bytes a writer never touches (row padding) hold no stale data.
            memory_.reset(new BYTE[slot * count + align]());
            const auto address = reinterpret_cast<uintptr_t>(memory_.get());
            // Skips to the first aligned byte, for which the block has align bytes to spare. With
            // alignment 16, an address 8 past a multiple moves on by 8 and an aligned one by (16 -
            // 0) % 16 = 0.
            BYTE* base = memory_.get() + (align - address % align) % align;
            samples_.reserve(count);
            // Reserved in full so that the push_back in ReleaseBuffer has no need to allocate
            // while a sample is being returned.
            free_.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                // The start of the prefix is what is aligned; the sample's own pointer lies
                // cbPrefix bytes further in.
                samples_.push_back(std::make_unique<Sample>(
                    *this, base + i * slot + properties_.cbPrefix, properties_.cbBuffer));
                free_.push_back(samples_.back().get());
            }
        }
        committed_ = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        // Memory is allocated just in the branch that builds a new pool, so no sample is out here
        // and a half-built pool can be dropped whole.
        samples_.clear();
        free_.clear();
        memory_.reset();
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Decommit() {
    try {
        {
            // The flag changes under the mutex, so a GetBuffer about to wait either sees it or is
            // already waiting when the notification comes.
            std::lock_guard lock(mutex_);
            committed_ = false;
            freeIfIdle();
        }
        // A GetBuffer waiting for a sample gives up.
        returned_.notify_all();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

void MemoryAllocator::freeIfIdle() {
    // As many free samples as samples means that none is out. With 4 samples and 3 free the memory
    // stays until ReleaseBuffer brings back the fourth and calls here again.
    if (committed_ || free_.size() != samples_.size())
        return;
    free_.clear();
    samples_.clear();
    memory_.reset();
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*,
                                                     REFERENCE_TIME*, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    try {
        std::unique_lock lock(mutex_);
        if (flags & AM_GBF_NOWAIT) {
            if (committed_ && free_.empty())
                return VFW_E_TIMEOUT;
        } else {
            returned_.wait(lock, [&] { return !committed_ || !free_.empty(); });
        }
        if (!committed_)
            return VFW_E_NOT_COMMITTED;
        // The free list is a stack, so the sample returned last goes out first. The checks above
        // guarantee that it is not empty here.
        Sample* given = free_.back();
        free_.pop_back();
        given->handOut();
        AddRef();
        *sample = given;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    try {
        std::unique_lock lock(mutex_);
        // Looked up by address, so a pointer from another allocator is refused before it is used
        // as a Sample.
        const auto owned = std::find_if(samples_.begin(), samples_.end(),
                                        [&](const auto& own) { return own.get() == sample; });
        if (owned == samples_.end())
            return E_INVALIDARG;
        Sample* returned = owned->get();
        returned->reset();
        free_.push_back(returned);
        freeIfIdle();
        lock.unlock();
        // One sample came back, so one waiter is enough. The allocator is still alive here because
        // the sample's reference is dropped after this.
        returned_.notify_one();
    } catch (...) {
        return E_UNEXPECTED;
    }
    // The reference the sample held; it may be the last one.
    Release();
    return S_OK;
}

}  // namespace vobx::platform
