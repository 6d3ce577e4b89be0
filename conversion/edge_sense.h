#pragma once

// Edge-sensing bilinear demosaic: red and blue are bilinear means of their neighbours,
// green at a red or blue site follows the direction of the smaller gradient.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

// Without a table, green at a blue corner halves each neighbour before adding: 101 and 101 give 50
// + 50 = 100. A table switches to the fill's rounding, which gives 101. The output must not
// overlap the input, which is still read after pixels are written.
void EdgeSense8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table);
void EdgeSense8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table);
// Without a table only the most significant byte of each sample is used, byte 0 when bigEndian is
// set and byte 1 otherwise.
void EdgeSense16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table);
void EdgeSense16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table);
// Without a table this runs in one pass over the rows in output order, yet keeps the fill's phase
// and corner rounding.
void EdgeSenseTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table);
void EdgeSenseTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table);
void EdgeSenseTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table);
void EdgeSenseTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table);
// Always places and then fills, keeping 16-bit channels; its rows have no SIMD form.
void EdgeSenseTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table);
void EdgeSenseTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table);
void EdgeSenseTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table);

// Works in place, so blueRow and green describe the buffer's first row after any flip, not the
// source's.
void EdgeSenseFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void EdgeSenseFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void EdgeSenseFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green);

}  // namespace vobx

namespace vobx::detail {

// The edge-sensing kernels that have SIMD forms, with their forms.
std::span<const KernelForm> edgeSenseForms();

// Forms of the 24-bit kernels of the same names whose writers apply the colour matrix of the
// call (KernelCall::matrix) to every pixel they finish, as the colour pass after them would;
// for calls without a tone table.
std::span<const KernelForm> edgeSenseMatrixForms();

}  // namespace vobx::detail
