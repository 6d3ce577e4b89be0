// ConvertRawFrame and the parallel converter allocate nothing per frame: every road the dispatch
// serves (each method row, monochrome frames, every input class, both field layouts, every output
// depth, with and without tone table, with and without a correction matrix) runs with
// the global allocation operators counting. The per-call conversion allocates its own
// 16-bit tone table, and a failure of that allocation is made here too.
//
// The operators below replace the global ones for the whole test binary. They count only
// while a conversion is being measured, and they allocate with malloc and release with
// free in every form, so under AddressSanitizer (which intercepts malloc and free) new
// and delete stay paired. Windows has no aligned_alloc: there the aligned forms use the C
// runtime's aligned allocation and its own release.

#ifdef _WIN32
#include <malloc.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/convert.h>
#include <vobx/convert_frame.h>
#include <vobx/parallel.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include "tests/support/random_frame.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> releases{0};
// While non-zero, every allocation of exactly this many bytes fails.
std::atomic<std::size_t> failingSize{0};

void* allocate(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (n != 0 && n == failingSize.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return std::malloc(n == 0 ? 1 : n);
}

void* allocateAligned(std::size_t n, std::align_val_t align) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    const std::size_t a = static_cast<std::size_t>(align);
#ifdef _WIN32
    return _aligned_malloc(n == 0 ? 1 : n, a);
#else
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(a, (n + a - 1) / a * a);
#endif
}

void countRelease(void* p) noexcept {
    if (p && counting.load(std::memory_order_relaxed)) {
        releases.fetch_add(1, std::memory_order_relaxed);
    }
}

void release(void* p) noexcept {
    countRelease(p);
    std::free(p);
}

void releaseAligned(void* p) noexcept {
    countRelease(p);
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* allocateOrThrow(std::size_t n) {
    void* p = allocate(n);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void* allocateAlignedOrThrow(std::size_t n, std::align_val_t align) {
    void* p = allocateAligned(n, align);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t n) {
    return allocateOrThrow(n);
}
void* operator new[](std::size_t n) {
    return allocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocateAlignedOrThrow(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocateAlignedOrThrow(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n, a);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(p);
}

namespace vobx {
namespace {

struct Counted {
    int result;
    int allocations;
    int releases;
};

// Only the conversion itself runs while the operators count: ConvertRawFrame, or a
// parallel converter's split road, whose workers were started before.
Counted convertCounted(ParallelConverter* parallel, void* out, const void* in, int depth,
                       const RawFrameFormat& format, const ConversionSettings& settings) {
    allocations = 0;
    releases = 0;
    counting = true;
    const int result = parallel ? parallel->Convert(out, in, depth, format, settings)
                                : ConvertRawFrame(out, in, depth, format, settings);
    counting = false;
    return {result, allocations.load(), releases.load()};
}

// A direct call of the operators, which the compiler may not leave out as it may a
// new-expression, shows that the counters see what happens inside the section.
TEST(Allocation, TheCountersSeeTheMeasuredSection) {
    allocations = 0;
    releases = 0;
    counting = true;
    void* p = ::operator new(24);
    ::operator delete(p);
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
    EXPECT_EQ(releases.load(), 1);
    void* q = ::operator new(24);
    ::operator delete(q);
    EXPECT_EQ(allocations.load(), 1);
    EXPECT_EQ(releases.load(), 1);
}

TEST(Allocation, NoConversionAllocates) {
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    const std::vector<std::uint8_t> input = test::randomBytes(2 * kWidth * kHeight, 3);
    std::vector<std::uint8_t> output(outputStride(kWidth, 48) * kHeight);
    ToneTable tone{};
    for (int i = 0; i < 256; ++i) {
        tone.table[i] = static_cast<std::uint8_t>(255 - i);
    }
    std::vector<std::uint16_t> table16 = test::randomWords(65536, 4);

    ParallelConverter team(4, 0);
    int converted = 0;
    for (ParallelConverter* parallel : {static_cast<ParallelConverter*>(nullptr), &team}) {
        for (const int monochrome : {0, 1}) {
            for (const int method : {0, 1, 2, 3, 8, 9}) {
                if (monochrome && method != 0) {
                    continue;  // monochrome frames ignore the method
                }
                for (int pixelFormat = kPixel8; pixelFormat <= kPixel12Packed; ++pixelFormat) {
                    for (const int interlaced : {0, 1}) {
                        for (const int depth : {8, 24, 32, 48}) {
                            for (const int withTable : {0, 1}) {
                                for (const int matrix : {0, 1}) {
                                    RawFrameFormat format{};
                                    format.width = kWidth;
                                    format.height = kHeight;
                                    format.firstPixelGreen = 1;
                                    format.monochrome = monochrome;
                                    format.interlaced = interlaced;
                                    format.pixelFormat = pixelFormat;
                                    ConversionSettings settings;
                                    settings.demosaicMethod = method;
                                    settings.correctionMatrix = matrix;
                                    settings.matrixDirty = 0;
                                    settings.flipX = 1;
                                    if (withTable) {
                                        settings.toneTable8 = &tone;
                                        settings.toneTableSize = sizeof(ToneTable);
                                        settings.toneTable16 = table16.data();
                                    }
                                    const Counted c =
                                        convertCounted(parallel, output.data(), input.data(), depth,
                                                       format, settings);
                                    converted += c.result;
                                    EXPECT_EQ(c.allocations, 0)
                                        << "monochrome " << monochrome << " method " << method
                                        << " pixelFormat " << pixelFormat << " interlaced "
                                        << interlaced << " depth " << depth << " table "
                                        << withTable << " matrix " << matrix << " split "
                                        << (parallel != nullptr);
                                    EXPECT_EQ(c.releases, 0);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Methods 0 and 1 alone convert all eight input layouts at 24 and 32 bits and the
    // four 16-bit ones at 48, each with and without table, on both roads: fewer
    // conversions would mean the loop measured refusals.
    EXPECT_GE(converted, 2 * 2 * (8 * 2 + 4) * 2);
}

// The call's own 16-bit tone table cannot be allocated: no frame without its tone curve, the
// call reports the failure and writes nothing. With the allocation working, the same call
// converts and takes the table's memory once and gives it back.
TEST(Allocation, ConvertFrameWithoutItsToneTableConvertsNothing) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 4;
    RawFrameFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.pixelFormat = kPixel16LittleEndian;
    ConversionSettings settings;
    settings.demosaicMethod = 1;
    settings.correctionMatrix = 0;
    ToneTable tone{};
    tone.gamma = 150;
    tone.contrast = 100;
    ASSERT_TRUE(BuildToneTable8(tone));
    settings.toneTable8 = &tone;
    settings.toneTableSize = sizeof(ToneTable);
    const CorrectionMatrixTable table;
    const std::vector<std::uint8_t> input = test::randomBytes(2 * kWidth * kHeight, 5);
    const std::vector<std::uint8_t> before =
        test::randomBytes(outputStride(kWidth, 24) * kHeight, 6);
    constexpr std::size_t kTableBytes = kToneTable16Entries * sizeof(std::uint16_t);

    std::vector<std::uint8_t> output = before;
    failingSize = kTableBytes;
    const std::int32_t failed =
        convertFrame(output.data(), input.data(), 24, format, settings, table, nullptr, nullptr);
    failingSize = 0;
    EXPECT_EQ(failed, kOutOfMemory);
    EXPECT_EQ(output, before);

    allocations = 0;
    releases = 0;
    counting = true;
    const std::int32_t converted =
        convertFrame(output.data(), input.data(), 24, format, settings, table, nullptr, nullptr);
    counting = false;
    EXPECT_EQ(converted, kOk);
    EXPECT_NE(output, before);
    EXPECT_EQ(allocations.load(), 1);  // index 0 composes nothing: only the table
    EXPECT_EQ(releases.load(), 1);
}

}  // namespace
}  // namespace vobx
