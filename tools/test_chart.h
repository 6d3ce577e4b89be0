#pragma once

// The built-in test chart and the mosaic that turns a picture into a raw frame.

#include <vobx/records.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vobx::tools {

// A full-scale colour: 0 to 65535 per channel.
struct Rgb16 {
    std::uint16_t r;
    std::uint16_t g;
    std::uint16_t b;
    bool operator==(const Rgb16&) const = default;
};

// The colour of picture pixel (x, y), y counted from the top, of a chart of that size.
// Top quarter: colour patches (bars, then two rows of natural colours). Then a smooth
// and a stepped grey ramp, then red, green, blue and hue ramps. Bottom half: line
// gratings of periods 2 to 8 pixels, a pixel checkerboard, diagonal, colour stripes and
// a slanted edge on the left; on the right a grey zone plate whose frequency rises from
// the centre to half the sampling rate at the middle of each side, where every
// demosaic method must show false colour and moire.
Rgb16 chartColour(int x, int y, int width, int height);

// A top-down picture: the colour of pixel (x, y).
using Picture = std::function<Rgb16(int x, int y)>;

// Samples the picture the way a sensor with the frame's mosaic would: one 16-bit value
// per site, the channel of the site's colour, or the luminance on a monochrome frame.
// The result lies in input buffer order: bottom row first when the frame is bottom-up,
// the even frame rows and then the odd ones when it is stored as two fields.
std::vector<std::uint16_t> mosaicPicture(const RawFrameFormat& format, const Picture& picture);

// The raw bytes of the chart for that frame in its pixel format.
std::vector<std::uint8_t> chartFrame(const RawFrameFormat& format);

}  // namespace vobx::tools
