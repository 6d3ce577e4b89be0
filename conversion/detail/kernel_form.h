#pragma once

// A named kernel run with the SIMD form the caller chooses. The named entries run
// simd::bestIsa(); the tests run every form against the plain one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"

namespace vobx::detail {

struct KernelForm {
    std::string_view name;
    void (*run)(simd::Isa isa, const KernelCall& call);
};

// Room for the matrix forms of every method in the conversion's road table, which is fixed
// because conversions never allocate; a test holds the forms to it, since a form beyond it would
// be dropped without a sign (the pass behind the kernel would then run instead).
inline constexpr std::size_t kMatrixFormRoom = 24;

// The uniform call of a demosaic kernel's leading arguments; the named entries add
// the field flag, byte order and table they take.
inline KernelCall demosaicCall(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV) {
    KernelCall c;
    c.out = out;
    c.in = in;
    c.width = width;
    c.height = height;
    c.firstRowBlue = firstRowBlue;
    c.firstPixelGreen = firstPixelGreen;
    c.flipX = flipX;
    c.flipV = flipV;
    return c;
}

// The same with the trailing arguments of each kernel shape.
inline KernelCall demosaicCall(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               const std::uint8_t* table) {
    KernelCall c =
        demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV);
    c.table8 = table;
    return c;
}
inline KernelCall demosaicCall(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int bigEndian, const std::uint16_t* table) {
    KernelCall c =
        demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV);
    c.bigEndian = bigEndian;
    c.table16 = table;
    return c;
}
inline KernelCall demosaicCall(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table) {
    KernelCall c =
        demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV, table);
    c.interlaced = interlaced;
    return c;
}
inline KernelCall demosaicCall(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, int bigEndian, const std::uint16_t* table) {
    KernelCall c = demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                                bigEndian, table);
    c.interlaced = interlaced;
    return c;
}

}  // namespace vobx::detail
