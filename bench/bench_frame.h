#pragma once

// The frame every benchmark case converts: 1280 x 1024 samples of noise, shared by the
// vobx cases, the peer libraries and the memory bounds so that all of them read the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vobx::bench {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 1024;
inline constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed = 42) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

// Raw input for every case: enough bytes for a 16-bit frame, so the 8-bit cases read
// its first half.
inline const std::uint8_t* rawFrame() {
    static const std::vector<std::uint8_t> frame = noise(2 * kPixels);
    return frame.data();
}

}  // namespace vobx::bench
