#pragma once

// Four-plane bilinear demosaic: the mosaic is read as four planes (blue, green of the blue
// rows, red, green of the red rows), and every 32-bit output pixel receives all four,
// byte k holding plane k, each interpolated bilinearly from the neighbours that carry it.
// Serves 8-bit input and 32-bit output only.

#include <cstdint>
#include <span>

#include "conversion/placement.h"

namespace vobx {

void FourPlaneDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table);

// Writes every sample (or its table entry) into the byte of its plane in its output pixel,
// after the field interleave and both flips; the other three bytes are left alone.
void PlaceFourPlanes8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                          int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                          int interlaced, const std::uint8_t* table);

// Completes the three missing planes of every pixel of a placed buffer whose pixel (0, 0)
// has the blue-row flag blueRow and the green flag green.
void FourPlaneFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green);

}  // namespace vobx

namespace vobx::detail {

// The four-plane kernel, placement and fill pass with their forms, in the order of their
// names above; a form chooses the row bodies of the placement and the fill.
std::span<const KernelForm> fourPlaneForms();

}  // namespace vobx::detail
