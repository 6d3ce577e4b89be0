#pragma once

// A copy of some bytes that ends right before a page with no access, so a SIMD load or store
// past the end of a buffer faults in every build, on Linux and under Windows alike.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vobx::test {

class PageEndBytes {
  public:
    explicit PageEndBytes(const std::vector<std::uint8_t>& bytes);
    PageEndBytes(const PageEndBytes&) = delete;
    PageEndBytes& operator=(const PageEndBytes&) = delete;
    ~PageEndBytes();

    // False when the pages could not be mapped or protected.
    bool valid() const { return base_ != nullptr; }
    std::uint8_t* data() { return base_ + mapped_ - page_ - size_; }
    std::vector<std::uint8_t> bytes() { return {data(), data() + size_}; }

  private:
    std::size_t size_;
    std::size_t page_;
    std::size_t mapped_ = 0;
    std::uint8_t* base_ = nullptr;
};

}  // namespace vobx::test
