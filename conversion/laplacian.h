#pragma once

// Laplacian-corrected adaptive demosaic: green at red and blue sites follows the
// direction whose gradient, green difference plus the second difference of the site's
// own colour, is smaller, corrected by that second difference; red and blue are then
// interpolated as differences against the finished green plane. Every kernel runs two
// passes over the output buffer: placement with the flips, then the fill, whose rules are
// symmetric under both flips.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

void LaplacianDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table);
void LaplacianDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table);
void LaplacianDemosaic16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table);
void LaplacianDemosaic16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table);
void LaplacianDemosaic16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table);
void LaplacianDemosaicPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table);
void LaplacianDemosaicPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table);

// Fill passes over a working image in source order whose site (0, 0) has the blue-row
// flag blueRow and the green flag green. Width and height are even and at least 4.
void LaplacianFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void LaplacianFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);
void LaplacianFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green);

// Mirrors every row (mirror 1) and/or reverses the row order (vertical 1) in place,
// moving only the three colour channels; the fourth byte of 32-bit pixels stays.
void FlipInPlace24(std::uint8_t* buffer, int width, int height, int mirror, int vertical);
void FlipInPlace32(std::uint8_t* buffer, int width, int height, int mirror, int vertical);
void FlipInPlace48(std::uint8_t* buffer, int width, int height, int mirror, int vertical);

}  // namespace vobx

namespace vobx::detail {

// The Laplacian kernels, fill and flip passes with their forms, in the order of their
// names above; a form chooses the row bodies of the fill and the flip.
std::span<const KernelForm> laplacianForms();

}  // namespace vobx::detail
