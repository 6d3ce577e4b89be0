#pragma once

// Random frames and tables for property tests; fixed seeds keep every run the same.

#include <cstdint>
#include <random>
#include <vector>

namespace vobx::test {

inline std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return v;
}

inline std::vector<std::uint16_t> randomWords(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> word(0, 65535);
    std::vector<std::uint16_t> v(n);
    for (auto& w : v) {
        w = static_cast<std::uint16_t>(word(rng));
    }
    return v;
}

}  // namespace vobx::test
