#pragma once
// The demosaic method codes, as the sets that take them. They differ on purpose: method 3 is
// converted but never chosen through the setter or the registry, and only a camera's stored
// record may say that no method has been chosen yet.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace vobx {

// Every method the conversion has kernels for.
inline constexpr std::array<std::int32_t, 6> kConvertedMethods = {0, 1, 2, 3, 8, 9};
// What the control interface's setter and the registry take: method 3 is reached only through a
// stored record.
inline constexpr std::array<std::int32_t, 5> kSelectableMethods = {0, 1, 2, 8, 9};
// What a camera's stored record may hold: the converted methods and -1, not yet chosen.
inline constexpr std::array<std::int32_t, 7> kRecordedMethods = {-1, 0, 1, 2, 3, 8, 9};

constexpr bool methodIn(std::span<const std::int32_t> set, std::int32_t method) {
    return std::find(set.begin(), set.end(), method) != set.end();
}

}  // namespace vobx
