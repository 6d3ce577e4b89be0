#pragma once
// The settings the capture example gives the filter, and the colour block of its ConvertFrame
// call: in one place so that what the example's pictures must show can be worked out from them.

#include <windows.h>

#include <vobx/bayer_to_rgb.h>

namespace capture {

constexpr LONG kMethod = 2;              // "High quality"
constexpr LONG kCustomMatrixIndex = 15;  // the custom matrix, with the adjustments below
// A mild correction in 4.12 fixed point: rows blue, green, red; columns blue, green, red, fourth.
constexpr SHORT kCustomMatrix[12] = {4506, -205, -205, 0,  //
                                     -123, 4342, -123, 0,  //
                                     -287, -164, 4547, 0};
constexpr double kSaturation = 1.25;
constexpr LONG kGamma = 140;     // hundredths
constexpr LONG kContrast = 110;  // hundredths
constexpr LONG kOutputDepth = 24;

// ConvertFrame of one held frame: method "Fast", identity matrix with a warmer white and the
// picture mirrored, into 24-bit RGB.
inline BayerToRgbColourBlock heldFrameColour() {
    BayerToRgbColourBlock block = {};
    block.size = sizeof block;
    block.demosaicMethod = 1;
    block.correctionMatrix = 14;
    block.flipX = 1;
    block.flipY = 0;
    block.hue = 0.0f;
    block.saturation = 1.0f;
    block.whiteColour = 0;
    block.redOrGain = 1.1f;
    block.greenOrWbU = -6.0f;  // hundredths
    block.blueOrWbV = 8.0f;
    return block;
}

}  // namespace capture
