/*
 * Builds the guarded buffer behind PageEndBytes: it maps whole pages, removes access to the last
 * one and copies the bytes so that they end where that page begins. The constructor works out the
 * sizes, and data() derives the start address from them. When mapping fails, base_ stays null,
 * which valid() reports and the destructor checks.
 */
#include "tests/support/page_end_bytes.h"

#include <algorithm>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vobx::test {
namespace {

std::size_t pageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Maps `size` bytes, the last `page` of them without access; nullptr on failure.
std::uint8_t* mapGuarded(std::size_t size, std::size_t page) {
#ifdef _WIN32
    void* base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD previous = 0;
    // VirtualProtect needs somewhere to store the old protection, even though it is not used
    // afterwards.
    if (base && !VirtualProtect(static_cast<std::uint8_t*>(base) + size - page, page, PAGE_NOACCESS,
                                &previous)) {
        VirtualFree(base, 0, MEM_RELEASE);
        base = nullptr;
    }
    return static_cast<std::uint8_t*>(base);
#else
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    if (mprotect(static_cast<std::uint8_t*>(base) + size - page, page, PROT_NONE) != 0) {
        munmap(base, size);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(base);
#endif
}

void unmap(std::uint8_t* base, [[maybe_unused]] std::size_t size) {
#ifdef _WIN32
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, so size matters only to
    // munmap.
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, size);
#endif
}

}  // namespace

PageEndBytes::PageEndBytes(const std::vector<std::uint8_t>& bytes)
    : size_(bytes.size()), page_(pageSize()) {
    // Rounds up to whole pages and adds the guard page. With 4096-byte pages, 5000 bytes give 8192
    // + 4096 = 12288, and data() starts at offset 3192. Empty input maps the guard page alone.
    mapped_ = (size_ + page_ - 1) / page_ * page_ + page_;
    base_ = mapGuarded(mapped_, page_);
    if (base_) {
        std::copy(bytes.begin(), bytes.end(), data());
    }
}

PageEndBytes::~PageEndBytes() {
    if (base_) {
        unmap(base_, mapped_);
    }
}

}  // namespace vobx::test
