/*
 * Declares the kernels that give a pixel the grey of its own raw sample, for 8-bit, 16-bit and
 * packed input. One group writes finished pixels in a single pass, with separate forms for
 * interlaced frames. The two-pass group first places the samples in the output buffer, then
 * completes the pixels there, and the fill kernels do that second step alone on a buffer already
 * placed.
 */
#pragma once

// Grey conversion: every raw sample becomes a grey pixel. Serves monochrome frames and
// the method "None", which shows a colour mosaic as its raw samples.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

// No colour phase is passed, so the red, green and blue sites of a mosaic are treated alike.
void Grey8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
              int flipV, const std::uint8_t* table);
void Grey8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table);
void Grey8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table);
// 16-bit input adds a byte-order flag, and its table has 16-bit entries even where the output is 8
// bits deep.
void Grey16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, int bigEndian, const std::uint16_t* table);
void Grey16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table);
void Grey16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table);
void GreyPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                   int flipV, const std::uint8_t* table);
// The field forms take no interlaced flag: choosing one of them already says that the frame is
// interlaced.
void GreyFields8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                    int flipV, const std::uint8_t* table);
void GreyFields16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                     int flipV, int bigEndian, const std::uint16_t* table);
void GreyFieldsPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                         int flipX, int flipV, const std::uint8_t* table);

// Here interlacing is an argument, so one function serves both frame layouts.
void GreyTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table);
void GreyTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table);
void GreyTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table);
void GreyTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table);
void GreyTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table);
void GreyTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table);
void GreyTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table);

// blueRow and green describe row 0 and pixel 0 of the buffer, not of the source. If placement
// reversed 4 rows, buffer row 0 holds source row 3, whose blue-row flag is the opposite of source
// row 0's.
void GreyFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void GreyFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void GreyFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green);

}  // namespace vobx

namespace vobx::detail {

// The grey kernels that have SIMD forms, with their forms.
std::span<const KernelForm> greyForms();

}  // namespace vobx::detail
