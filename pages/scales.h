#pragma once
// The trackbar scales of the colour and tone pages: which position shows a value, which value a
// position sends, and the integers the filter takes. Portable: the values come from the filter
// (any double, any 32-bit integer), so every conversion to an integer is defined for NaN,
// infinities and out-of-range results, and no product overflows.

#include <cstdint>

namespace vobx::pages {

// x truncated toward zero, limited to the 32-bit range; NaN gives 0.
int32_t truncateToInt(double x);

// Colour page: saturation and gain 0 to 200, T(v x 100); hue 0 to 360, T(v) + 180; white
// balance 0 to 200, 100 + T(v x 100).
inline constexpr int kColourRangeMax = 200;
inline constexpr int kHueRangeMax = 360;
int32_t percentPosition(double value);
double percentValue(int32_t position);
int32_t huePosition(double degrees);
double hueValue(int32_t position);
int32_t whiteBalancePosition(double value);
double whiteBalanceValue(int32_t position);

// Tone page: all three trackbars run from 0 to 200.
inline constexpr int kToneRangeMax = 200;

// The filter's tone parameters (hundredths; brightness in units where 10000 is 256 levels) as the
// page's values and back.
double toneFactorFromFilter(int32_t hundredths);
int32_t toneFactorToFilter(double factor);
int32_t brightnessFromFilter(int32_t filterBrightness);
int32_t brightnessToFilter(int32_t levels);

// Gamma: position T((log10(gamma) + 1) x 100), 0 when negative; a position p gives
// 10^((p - 100) x 0.01), from 0.1 to 10.
int32_t gammaPosition(double gamma);
double gammaFromPosition(int32_t position);

// Contrast through d = (contrast - 1) x 6.666666666666667 in single precision, 0 when negative:
// position T(log10(d + 1) x 100), 0 when negative. A position p gives d = 10^(p x 0.01) - 1 and
// contrast d x 0.15 + 1.
double contrastReadout(double contrast);
int32_t contrastPosition(double contrast);
double contrastReadoutFromPosition(int32_t position);
double contrastFromReadout(double d);

// Brightness: position h + 100 with h = (levels x 100) / 256; a position p gives a = p - 100 and
// levels (a x 256) / 100. Integer arithmetic truncating toward zero.
int32_t brightnessReadout(int32_t levels);
int32_t brightnessFromPosition(int32_t position);

}  // namespace vobx::pages
