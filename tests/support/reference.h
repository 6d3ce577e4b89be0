#pragma once

// A plain per-pixel model of the conversions, written for clarity rather than speed, to
// check the kernels against. Values are ints; colours and phases are computed by parity.

#include <array>
#include <cstdint>
#include <vector>

#include "conversion/kernel_table.h"

namespace vobx::test {

// Colour of site (x, y) of a mosaic whose site (0, 0) has the blue-row flag F and the
// green flag A: 0 blue, 1 green, 2 red (the channel it is stored in).
int siteColour(int F, int A, int x, int y);

// A grid of values, or of blue-green-red triples.
template <class T>
struct Grid {
    int width = 0;
    int height = 0;
    std::vector<T> v;
    Grid(int w, int h) : width(w), height(h), v(static_cast<std::size_t>(w) * h) {}
    T& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
    const T& at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};
using Values = Grid<int>;
using Pixels = Grid<std::array<int, 3>>;
using Planes = Grid<std::array<int, 4>>;

// How a kernel reads a sample.
enum class Reading {
    kNarrow,          // 8 bits: the byte, the most significant byte, packed bytes 0 and 1
    kNarrowPacked02,  // packed bytes 0 and 2 (single-pass grey to 8-bit output)
    kWide,            // 16 bits for 48-bit output
};

// Sample values of the frame rows in picture order (fields interleaved), through the
// table the call carries.
Values frameValues(InputKind input, Reading reading, const KernelCall& call);

// The frame placed into buffer coordinates: frame site (j, i) lands at column W-1-j when
// mirrored, row H-1-i when the effective vertical flip is 0.
Values placeValues(const Values& frame, int flipX, int flipV);

// The fast rule on a grid with the given phase.
Pixels fastRule(const Values& s, int F, int A);

// The edge-sensing rule on a grid with the given phase; halveBlueCorners is the corner
// rounding of the direct road for 8-bit input.
Pixels edgeSenseRule(const Values& s, int F, int A, bool halveBlueCorners);

// The two-by-two block rule on a grid in output order whose pixel (0, 0) has the phase F, A.
Pixels blockRule(const Values& s, int F, int A);

// Pixels computed in source order, moved to their output places.
Pixels placePixels(const Pixels& source, int flipX, int flipV);

// Every value in all three channels.
Pixels greyPixels(const Values& s);

// The Laplacian-corrected rule on a frame in source order with the phase F, A; results
// are clamped to 0..maxValue.
Pixels laplacianRule(const Values& frame, int F, int A, int maxValue);

// The Laplacian-corrected picture of a frame, moved to its output places.
Pixels laplacianPicture(const Values& frame, int F, int A, int maxValue, int flipX, int flipV);

// Plane of site (x, y): 0 blue, 1 green of a blue row, 2 red, 3 green of a red row.
int fourPlaneOf(int F, int A, int x, int y);

// The four-plane rule on a frame with the phase F, A: every plane of every site.
Planes fourPlaneRule(const Values& frame, int F, int A);

// Writes the four-plane picture of a frame into a copy of a 32-bit buffer at the output
// places, all four bytes of every pixel, or with placeOnly each site's own plane only.
std::vector<std::uint8_t> writeFourPlanes(std::vector<std::uint8_t> buffer, const Values& frame,
                                          int F, int A, int flipX, int flipV, bool placeOnly);

// Writes the triples of a picture into a copy of the buffer (rows at the output stride);
// with allFour the fourth byte of 32-bit pixels receives the green value.
std::vector<std::uint8_t> writePixels(std::vector<std::uint8_t> buffer, int depth,
                                      const Pixels& picture, bool allFour = false);

// Writes each value only into the channel of its site's colour (phase F, A).
std::vector<std::uint8_t> writePlaced(std::vector<std::uint8_t> buffer, int depth,
                                      const Values& placed, int F, int A);

// Expected output buffer of a kernel of the table for the call, starting from the
// buffer's previous content. Fill and flip passes are covered through their kernels.
std::vector<std::uint8_t> expectedOutput(const KernelInfo& kernel, const KernelCall& call,
                                         std::vector<std::uint8_t> before);

// Bytes of one input frame of the kind.
std::size_t inputBytes(InputKind input, int width, int height);

// The input kind of a frame of that pixel format (8-bit, 16-bit either byte order, packed).
inline InputKind inputKindOf(int pixelFormat) {
    return pixelFormat == 0   ? InputKind::k8
           : pixelFormat == 3 ? InputKind::kPacked
                              : InputKind::k16;
}

}  // namespace vobx::test
