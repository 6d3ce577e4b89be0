#pragma once

// Adapters from the uniform KernelCall to each kernel's own argument list. The kernel
// shapes differ in arity or table type, so overload resolution picks the right one.

#include <cstdint>

#include "conversion/kernel_table.h"

namespace vobx::detail {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Single-pass and field grey kernels.
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, const u8*), const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.table8);
}
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, const u16*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.bigEndian, c.table16);
}
// Two-pass grey kernels.
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, const u8*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced, c.table8);
}
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, int, const u16*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
}
// Demosaic kernels without a field flag.
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, int, const u8*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV,
      c.table8);
}
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, int, int, const u16*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV,
      c.bigEndian, c.table16);
}
// Demosaic kernels and placements with a field flag.
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, int, int, const u8*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV,
      c.interlaced, c.table8);
}
inline void invoke(void (*f)(u8*, const u8*, int, int, int, int, int, int, int, int, const u16*),
                   const KernelCall& c) {
    f(c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV,
      c.interlaced, c.bigEndian, c.table16);
}
// Fill passes: the phase of the buffer travels in the phase fields.
inline void invoke(void (*f)(u8*, int, int, int, int), const KernelCall& c) {
    f(c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
}

template <auto kFn>
void adapt(const KernelCall& c) {
    invoke(kFn, c);
}

}  // namespace vobx::detail
