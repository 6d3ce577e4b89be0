/*
 * Converts between the filter's integers, the page's units and trackbar positions. Floating-point
 * results become integers through truncateToInt, and integer arithmetic is done in 64 bits before
 * it is narrowed, so results beyond the range saturate. Truncation means that a round trip can
 * lose a step.
 */
#include "pages/scales.h"

#include <cmath>
#include <limits>

namespace vobx::pages {
namespace {

int32_t clampToInt(int64_t x) {
    if (x < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (x > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}

// A position offset from a truncated value, without overflow at the ends of the range.
int32_t offsetPosition(double x, int32_t offset) {
    // Truncating before the offset matters below zero: -0.5 degrees gives 0 + 180 = 180, while
    // truncating 179.5 would give 179.
    return clampToInt(static_cast<int64_t>(truncateToInt(x)) + offset);
}

int32_t nonNegative(int32_t x) {
    return x < 0 ? 0 : x;
}

}  // namespace

int32_t truncateToInt(double x) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}

int32_t percentPosition(double value) {
    return truncateToInt(value * 100);
}

double percentValue(int32_t position) {
    return position * 0.01;
}

int32_t huePosition(double degrees) {
    return offsetPosition(degrees, 180);
}

double hueValue(int32_t position) {
    return static_cast<double>(position) - 180;
}

int32_t whiteBalancePosition(double value) {
    return offsetPosition(value * 100, 100);
}

double whiteBalanceValue(int32_t position) {
    return (static_cast<double>(position) - 100) * 0.01;
}

double toneFactorFromFilter(int32_t hundredths) {
    return hundredths * 0.01;
}

int32_t toneFactorToFilter(double factor) {
    return truncateToInt(factor * 100);
}

int32_t brightnessFromFilter(int32_t filterBrightness) {
    // Needs no clamp, since the result is smaller in magnitude than the input; the opposite
    // direction multiplies by about 39 and does.
    return static_cast<int32_t>(static_cast<int64_t>(filterBrightness) * 256 / 10000);
}

int32_t brightnessToFilter(int32_t levels) {
    return clampToInt(static_cast<int64_t>(levels) * 10000 / 256);
}

int32_t gammaPosition(double gamma) {
    // Gamma 1 gives 100. Gamma 0 gives minus infinity, which saturates and then becomes 0; a
    // negative gamma gives NaN, also 0.
    return nonNegative(truncateToInt((std::log10(gamma) + 1) * 100));
}

double gammaFromPosition(int32_t position) {
    return std::pow(10.0, (static_cast<double>(position) - 100) * 0.01);
}

double contrastReadout(double contrast) {
    const float d = static_cast<float>(contrast - 1) * 6.666666666666667f;
    return d < 0 ? 0.0 : d;
}

int32_t contrastPosition(double contrast) {
    // The read-out is never negative, so the logarithm's argument is at least 1: contrast 1.15
    // gives d near 1 and position 30.
    return nonNegative(truncateToInt(std::log10(contrastReadout(contrast) + 1) * 100));
}

double contrastReadoutFromPosition(int32_t position) {
    return std::pow(10.0, position * 0.01) - 1;
}

double contrastFromReadout(double d) {
    return d * 0.15 + 1;
}

int32_t brightnessReadout(int32_t levels) {
    return static_cast<int32_t>(static_cast<int64_t>(levels) * 100 / 256);
}

int32_t brightnessFromPosition(int32_t position) {
    // Position 101 gives 256 / 100 = 2 levels, which brightnessReadout turns into 0, not 1.
    return clampToInt((static_cast<int64_t>(position) - 100) * 256 / 100);
}

}  // namespace vobx::pages
