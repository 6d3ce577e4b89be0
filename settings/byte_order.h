/*
 * Values are put together from single bytes by shifts, or split the same way, so no pointer is
 * cast to a wider type and p needs no alignment. The 64-bit and double forms build on the 32-bit
 * ones, low word first. No length is checked: the caller must supply as many bytes as the type is
 * wide.
 */
#pragma once
// Little-endian reads and writes of registry and camera payloads, independent of the
// processor's own byte order.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vobx::settings {

inline std::uint16_t readLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
    // Each byte is widened before its shift; left as int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t readLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(readLe32(p)) | static_cast<std::uint64_t>(readLe32(p + 4))
                                                         << 32;
}
inline double readLeDouble(const std::uint8_t* p) {
    return std::bit_cast<double>(readLe64(p));
}

inline void writeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline void writeLeDouble(std::uint8_t* p, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    writeLe32(p, static_cast<std::uint32_t>(bits));
    writeLe32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

}  // namespace vobx::settings
