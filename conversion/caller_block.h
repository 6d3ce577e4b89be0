#pragma once

// Blocks a caller hands to a per-call conversion carry their size in their first four bytes
// and nothing else says how long they are.

#include <cstdint>
#include <span>

namespace vobx {

// The little-endian 32-bit word at `bytes`.
std::uint32_t readLe32(const std::uint8_t* bytes);

// The caller's block: all of it when its size field is one of `sizes`, else only the size
// field (which every parser then refuses). So no more bytes are read than the caller
// declared, and never more than a valid block holds.
std::span<const std::uint8_t> declaredBlock(const void* block,
                                            std::span<const std::uint32_t> sizes);

}  // namespace vobx
