#pragma once

// The first pass of every two-pass kernel: each raw sample goes into the channel of its
// own colour in its own output pixel, after the tone table, the reduction to the output's
// channel width, the field interleave and both flips. The other channels, the fourth byte
// of 32-bit pixels and the row padding are left as they were.

#include <cstdint>

namespace vobx {

void PlaceSamples8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamples8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamples16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamples16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamples16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table);
void PlaceSamplesPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);
void PlaceSamplesPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced, const std::uint8_t* table);

}  // namespace vobx
