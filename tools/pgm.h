#pragma once

// The header of a binary greymap (PGM, magic "P5"): its geometry, its maxval and where
// its samples begin. Samples of maxval 65535 are 16 bits, most significant byte first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vobx::tools {

struct PgmHeader {
    int width = 0;
    int height = 0;
    int maxval = 0;  // 255 or 65535; no other value is accepted
    std::size_t dataOffset = 0;
};

// Parses the header at the start of bytes; throws UsageError naming what is wrong.
PgmHeader parsePgmHeader(std::span<const std::uint8_t> bytes);

}  // namespace vobx::tools
