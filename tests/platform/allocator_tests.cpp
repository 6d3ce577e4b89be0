// The platform's memory allocator and its samples through their COM interfaces: properties and
// their refusals, commit and decommit with samples out, a waiting GetBuffer woken by a decommit,
// buffer alignment and prefix, the sample properties and their reset for the next holder, and
// the module kept loaded while another filter holds the allocator.

#include <windows.h>

#include <dshow.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/com.h"
#include "platform/media_type.h"
#include "platform/memory_allocator.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

using platform::MemoryAllocator;

// Gives each test a fresh allocator with one reference and checks at the end that this was the
// last one. A test that leaks a sample or a reference therefore fails in TearDown.
class Allocator : public ::testing::Test {
  protected:
    void SetUp() override {
        allocator_ = MemoryAllocator::create();
        ASSERT_NE(allocator_, nullptr);
    }
    void TearDown() override {
        // Null when creation failed or when the test has released the allocator itself.
        if (allocator_) {
            EXPECT_EQ(allocator_->Release(), 0u);
        }
    }
    // Sends the request and, when it is accepted, checks what the allocator reports back. The
    // values must come back as asked, except that a count below one is raised to one.
    HRESULT setProperties(long buffers, long size, long align = 1, long prefix = 0) {
        ALLOCATOR_PROPERTIES request = {buffers, size, align, prefix};
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = allocator_->SetProperties(&request, &actual);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(actual.cBuffers, std::max(1L, buffers));
            EXPECT_EQ(actual.cbBuffer, size);
            EXPECT_EQ(actual.cbAlign, align);
            EXPECT_EQ(actual.cbPrefix, prefix);
        }
        return hr;
    }
    IMemAllocator* allocator_ = nullptr;
};

TEST_F(Allocator, RefusesBadPropertiesAndChangesWhileCommittedOrInUse) {
    EXPECT_TRUE(hasInterface(allocator_, IID_IMemAllocator));
    EXPECT_TRUE(lacksInterface(allocator_, IID_IMediaSample));
    // An alignment has to be a power of two, which neither 0 nor 3 is.
    EXPECT_EQ(setProperties(1, 100, 0), VFW_E_BADALIGN);
    EXPECT_EQ(setProperties(1, 100, 3), VFW_E_BADALIGN);
    EXPECT_EQ(setProperties(1, -1), E_INVALIDARG);
    // The refused requests above must not have left a size behind, so there is still nothing to
    // commit.
    EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);

    ASSERT_EQ(setProperties(0, 100), S_OK);  // at least one buffer
    ASSERT_EQ(allocator_->Commit(), S_OK);
    EXPECT_EQ(setProperties(2, 100), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    IMediaSample* second = nullptr;
    // The only buffer is out. Without AM_GBF_NOWAIT this call would wait forever, as the sample is
    // held by the same thread.
    EXPECT_EQ(allocator_->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    // Decommitted, but the sample still points into the old memory, so the buffers cannot be
    // replaced yet.
    EXPECT_EQ(setProperties(2, 100), VFW_E_BUFFERS_OUTSTANDING);
    // The sample out keeps its buffer usable until it comes back.
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // Writes the last of the 100 bytes.
    data[99] = 1;
    // The returning sample completes the decommit, which is why the same request now succeeds.
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(setProperties(2, 100), S_OK);
}

TEST_F(Allocator, BuffersAreAlignedAfterTheirPrefixAndZeroed) {
    ASSERT_EQ(setProperties(3, 1000, 64, 8), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* samples[3] = {};
    for (IMediaSample*& sample : samples) {
        ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        EXPECT_EQ(sample->GetSize(), 1000);
        // The alignment applies to the start of the prefix, not to the data: with a prefix of 8
        // the pointer lies 8 bytes past a multiple of 64.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(data) - 8) % 64, 0u);
        // The 8 prefix bytes and the 1000 data bytes all have to be zero.
        EXPECT_EQ(std::count(data - 8, data + 1000, 0), 1008);
        // Filling each buffer before the next one is taken also shows overlaps: a shared byte
        // would no longer be zero in the next round.
        std::fill(data - 8, data + 1000, BYTE{0xA5});  // the prefix belongs to the holder too
    }
    EXPECT_NE(samples[0], samples[1]);
    EXPECT_NE(samples[1], samples[2]);
    // Samples in use keep the allocator alive.
    EXPECT_EQ(refCount(allocator_), 4u);
    for (IMediaSample* sample : samples)
        EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(refCount(allocator_), 1u);
    EXPECT_EQ(allocator_->Decommit(), S_OK);
}

TEST_F(Allocator, AWaitingGetBufferTakesTheNextReturnedSampleOrGivesUpAtDecommit) {
    ASSERT_EQ(setProperties(1, 16), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    // A value GetBuffer is not expected to return, so a result that was never written would show.
    // The main thread reads it after join, which orders the accesses.
    HRESULT waited = E_PENDING;
    IMediaSample* got = nullptr;
    std::thread waiter([&] { waited = allocator_->GetBuffer(&got, nullptr, nullptr, 0); });
    held->Release();  // the waiting thread takes it, whenever it started waiting
    waiter.join();
    ASSERT_EQ(waited, S_OK);
    // There is a single buffer, so the waiter must receive the very sample just returned. held is
    // compared as an address here, no longer used as a reference.
    ASSERT_EQ(got, held);

    // got now holds the only sample, so this call cannot succeed and has to end through the
    // decommit.
    std::thread blocked([&] { waited = allocator_->GetBuffer(&held, nullptr, nullptr, 0); });
    // Decommit wakes it whether it waits already or comes later.
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    blocked.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    // A sample may come back after the decommit; it has to be in before the allocator is committed
    // again below.
    EXPECT_EQ(got->Release(), 0u);
    // Committed again, the same buffers serve.
    ASSERT_EQ(allocator_->Commit(), S_OK);
    ASSERT_EQ(allocator_->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    held->Release();
    EXPECT_EQ(allocator_->Decommit(), S_OK);
}

TEST_F(Allocator, SampleCarriesItsPropertiesUntilItComesBack) {
    ASSERT_EQ(setProperties(1, 64), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_TRUE(hasInterface(sample, IID_IMediaSample));

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME setStart = 100;
    REFERENCE_TIME setStop = 200;
    // Without a stop time GetTime still succeeds, with a code of its own, and reports a stop one
    // unit after the start: 100 gives 101.
    EXPECT_EQ(sample->SetTime(&setStart, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 101);
    EXPECT_EQ(sample->SetTime(&setStart, &setStop), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 200);

    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    LONGLONG frame = 5;
    LONGLONG next = 6;
    EXPECT_EQ(sample->SetMediaTime(&frame, &next), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(mediaStart, 5);
    EXPECT_EQ(mediaStop, 6);

    // The buffer has 64 bytes, so 64 is the largest length accepted; a negative length is refused
    // with the same code.
    EXPECT_EQ(sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 64);
    // Pairs each setter with its getter as member pointers, so the three flags go through the same
    // steps. The getters answer S_OK or S_FALSE, which both count as success, so the codes are
    // compared directly.
    for (auto [set, is] :
         {std::pair{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
          std::pair{&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
          std::pair{&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}}) {
        EXPECT_EQ((sample->*is)(), S_FALSE);
        EXPECT_EQ((sample->*set)(TRUE), S_OK);
        EXPECT_EQ((sample->*is)(), S_OK);
    }

    // Starts from a non-null pointer that is never followed, to show that GetMediaType clears it
    // when no type is set.
    AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    platform::MediaType announced;
    announced.majortype = MEDIATYPE_Video;
    announced.subtype = MEDIASUBTYPE_RGB24;
    // Marks the first format byte, so that the comparison covers the contents of the format block
    // and not just its size.
    announced.allocFormat(88)[0] = 42;
    EXPECT_EQ(sample->SetMediaType(&announced), S_OK);
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    EXPECT_TRUE(announced == *type);
    EXPECT_NE(type->pbFormat, announced.pbFormat);  // a copy for the caller
    platform::deleteMediaType(type);

    // Back and out again: a sample without properties.
    EXPECT_EQ(sample->Release(), 0u);
    // With one buffer the same sample goes out again, so a property left over from the first
    // holder would show here.
    ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(sample->GetActualDataLength(), 0);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(allocator_->Decommit(), S_OK);
}

// Uses the system's own allocator as the source of a sample that this allocator did not make.
TEST_F(Allocator, ForeignSamplesAreRefusedAndTheModuleStaysLoadedWhileHeld) {
    IMemAllocator* system = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IMemAllocator, reinterpret_cast<void**>(&system)),
              S_OK);
    ALLOCATOR_PROPERTIES request = {1, 16, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(system->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(system->Commit(), S_OK);
    IMediaSample* foreign = nullptr;
    ASSERT_EQ(system->GetBuffer(&foreign, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(setProperties(1, 16), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    // The refusal must leave the sample untouched: its reference still belongs to the test, which
    // releases it next.
    EXPECT_EQ(allocator_->ReleaseBuffer(foreign), E_INVALIDARG);
    foreign->Release();
    system->Decommit();
    // The sample went back first, so this is the last reference to the system allocator.
    EXPECT_EQ(system->Release(), 0u);

    // The allocator is an object of the module that made it.
    EXPECT_EQ(platform::canUnloadNow(), S_FALSE);
    // canUnloadNow answers S_OK once no object of the module is left, so the allocator is released
    // here and not in TearDown, which the null pointer then tells to skip it.
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    EXPECT_EQ(allocator_->Release(), 0u);
    allocator_ = nullptr;
    EXPECT_EQ(platform::canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vobx::test
