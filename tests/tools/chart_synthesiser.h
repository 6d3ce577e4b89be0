#pragma once

// Raw frames of a photographed 24-patch chart: the reference colours through a known camera
// and light, a per-patch error no 3 x 3 matrix undoes, shot and read noise and a 12-bit
// converter, placed anywhere in the frame under any perspective.

#include <vobx/records.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tools/chart_geometry.h"
#include "tools/colour_science.h"

namespace vobx::tools::synth {

struct SynthCamera {
    // Camera response to linear sRGB scene light (rows: the camera's red, green, blue).
    Matrix3 response{};
    Vec3 light{1, 1, 1};    // the light's weight on each camera channel
    double patchError = 0;  // each patch's light moved by this share of its length
    bool noise = false;     // shot noise (10000 electrons at full scale) and read noise
    int converterBits = 16;
    double overExposure = 1;  // on top of the exposure that puts white at 80%
    double pedestal = 0;      // black level added to every sample, in full-scale units
};

// A camera with a colour response as strong as common sensors' (its inverse has diagonal
// terms near 1.6); daylight and a tungsten light on it.
SynthCamera typicalCamera();
Vec3 daylight();
Vec3 tungsten();

// The exposure that puts the white patch's strongest channel at 80% of full scale.
double exposureFor(const SynthCamera& camera, ChartEdition edition);

// The linear camera signal of each patch (0..1 of full scale) at that exposure.
std::array<Vec3, kChartPatches> patchSignals(const SynthCamera& camera, ChartEdition edition,
                                             double exposure);

// The raw frame of the chart with its outer corners (patches 1, 6, 24, 19) at `corners` of
// the top-down picture, in the frame's mosaic and pixel format.
std::vector<std::uint8_t> synthesiseChart(const RawFrameFormat& format,
                                          const std::array<Point, 4>& corners,
                                          const SynthCamera& camera, ChartEdition edition,
                                          std::uint32_t seed);

// The matrix that undoes the camera at that exposure: linear sRGB from the camera signal.
Matrix3 idealCorrection(const SynthCamera& camera, double exposure);

}  // namespace vobx::tools::synth
