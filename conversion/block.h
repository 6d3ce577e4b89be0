/*
 * Turns raw frames with one colour sample per site into BGR pixels, either straight from the
 * source in output order or by placing the samples in the output buffer and completing them there
 * with a fill function. Width and height must be even and at least 2: rows are walked in pixel
 * pairs, and row 0 borrows from row 1.
 */
#pragma once

// Two-by-two block demosaic: every pixel takes blue, red and green from the 2 x 2 block of
// output pixels that ends at the pixel itself.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

// Green is averaged before the table lookup: greens 10 and 13 give table[11]. A null table leaves
// values unchanged.
void BlockDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table);
void BlockDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                        int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                        const std::uint8_t* table);
// A null table gives a single pass over the source. With a table, samples are looked up before
// averaging, so greens 10 and 13 give (table[10] + table[13]) >> 1.
void BlockDemosaicTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table);
void BlockDemosaicTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                               int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                               int interlaced, const std::uint8_t* table);
// Without a table only the high byte of each word counts: byte 0 if bigEndian is set, else byte 1.
void BlockDemosaicTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table);
void BlockDemosaicTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table);
void BlockDemosaicTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, int bigEndian, const std::uint16_t* table);
void BlockDemosaicTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width,
                                    int height, int firstRowBlue, int firstPixelGreen, int flipX,
                                    int flipV, int interlaced, const std::uint8_t* table);
void BlockDemosaicTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width,
                                    int height, int firstRowBlue, int firstPixelGreen, int flipX,
                                    int flipV, int interlaced, const std::uint8_t* table);

// Both phase arguments describe the buffer as placed, flips already applied. Run it once per
// placement, since a second run would average greens that are already means.
void BlockFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void BlockFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void BlockFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green);

}  // namespace vobx

namespace vobx::detail {

// The block kernels that have SIMD forms, with their forms.
std::span<const KernelForm> blockForms();

}  // namespace vobx::detail
