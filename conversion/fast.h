#pragma once

// Fast demosaic: every missing colour of a pixel is copied from one neighbour inside a
// 2 x 2 window, with no arithmetic on sample values.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

void Fast8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table);
void Fast8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table);
// Input stays a byte pointer for 16-bit samples, so bigEndian has to say how each byte pair forms
// a value. The table's element type follows the sample depth, not the output depth.
void Fast16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table);
void Fast16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table);
// Unlike the direct kernels above, the two-pass ones accept interlaced input.
void FastTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table);
void FastTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table);
// The flags are adjacent ints, so swapping interlaced and bigEndian still compiles.
void FastTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table);
void FastTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table);
void FastTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table);
void FastTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table);
void FastTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table);

// With no flip arguments, blueRow and green must describe the pattern as it lies in the buffer.
// Mirroring a row of width 4 puts sample 3 in column 0, so a row that began with green no longer
// does.
void FastFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void FastFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void FastFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green);

}  // namespace vobx

namespace vobx::detail {

// The fast kernels that have SIMD forms, with their forms.
std::span<const KernelForm> fastForms();

// Forms of the 24- and 32-bit direct kernels of the same names whose writers apply the colour
// matrix of the call (KernelCall::matrix) to every pixel, as the colour pass after them would; for
// calls without a tone table. Only the AVX-512 rows have such writers: the other forms write
// every pixel through the plain per-pixel matrix.
std::span<const KernelForm> fastMatrixForms();

}  // namespace vobx::detail
