/*
 * Turns an untyped caller pointer into a bounded span by matching its leading size word against
 * accepted sizes.
 */
#include "conversion/caller_block.h"

#include <algorithm>

namespace vobx {

std::uint32_t readLe32(const std::uint8_t* bytes) {
    // Widening first keeps a high top byte out of int's sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::span<const std::uint8_t> declaredBlock(const void* block,
                                            std::span<const std::uint32_t> sizes) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // Precedes any check, so `block` must be non-null with four readable bytes.
    const std::uint32_t size = readLe32(bytes);
    const bool listed = std::find(sizes.begin(), sizes.end(), size) != sizes.end();
    return {bytes, listed ? size : 4u};
}

}  // namespace vobx
