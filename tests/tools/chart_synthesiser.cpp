/*
 * Draws raw mosaic frames of a colour chart as a camera with a known response would record them,
 * and gives the matrix that undoes that camera. patchSignals turns reference colours into sensor
 * signals, and exposureFor calls it at exposure 1 to find the scale that leaves headroom above
 * white. synthesiseChart uses both, maps each pixel back to the chart's plane, then adds pedestal
 * and noise and quantises. idealCorrection inverts the same response and light, so it matches a
 * frame only for the same exposure. Nothing is kept between calls: equal arguments give equal
 * frames.
 */
#include "chart_synthesiser.h"

#include <algorithm>
#include <cmath>

#include "tools/raw_samples.h"
#include "tools/test_chart.h"

namespace vobx::tools::synth {
namespace {

constexpr double kFullWell = 10000;        // electrons at full scale
constexpr double kReadNoise = 2.0 / 4095;  // two steps of a 12-bit converter
constexpr double kChartFrame = 0.03;       // linear grey of the chart between patches
constexpr double kSurround = 0.25;         // linear grey around the chart

// A hash of the arguments to 0..1, so that every pixel's noise is fixed by the seed.
double uniform(std::uint32_t seed, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Unsigned 64-bit arithmetic, where overflow wraps by definition and is part of the mixing.
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ (a + 0x632BE59BD9B4E019ull);
    for (const std::uint32_t v : {a, b, c}) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result can be 0 but never
    // 1.
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

// Standard normal from two uniforms (Box-Muller).
double gaussian(std::uint32_t seed, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // 2c and 2c + 1 give each c its own pair of uniforms. The floor keeps the logarithm finite and
    // limits the result to about 7.4.
    const double u1 = std::max(1e-12, uniform(seed, a, b, 2 * c));
    const double u2 = uniform(seed, a, b, 2 * c + 1);
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.141592653589793 * u2);
}

}  // namespace

SynthCamera typicalCamera() {
    // The inverse of a correction matrix of the kind sensors need, rows summing to 1.
    const Matrix3 correction = {{{1.60, -0.42, -0.18}, {-0.28, 1.52, -0.24}, {0.02, -0.55, 1.53}}};
    SynthCamera camera;
    invert(correction, camera.response);
    return camera;
}

Vec3 daylight() {
    return {1, 1, 1};
}
Vec3 tungsten() {
    return {1.0, 0.62, 0.38};
}

std::array<Vec3, kChartPatches> patchSignals(const SynthCamera& camera, ChartEdition edition,
                                             double exposure) {
    std::array<Vec3, kChartPatches> signals{};
    const auto& reference = chartReference(edition);
    for (int i = 0; i < kChartPatches; ++i) {
        // The patch's light moved by patchError of its length in a direction fixed per
        // patch: what a sensor whose curves are no mix of the eye's sees differently.
        Vec3 light = linearSrgbFromLab(reference[i]);
        Vec3 direction{};
        double length = 0;
        for (int c = 0; c < 3; ++c) {
            // The constant seed, 7, is separate from the frame's, so a patch has the same error in
            // each frame.
            direction[c] =
                gaussian(7, static_cast<std::uint32_t>(i), 0, static_cast<std::uint32_t>(c));
            length += light[c] * light[c];
        }
        // Scales the direction to patchError times the light's length; at 0 the light is
        // unchanged.
        const double scale = camera.patchError * std::sqrt(length) /
                             std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        for (int c = 0; c < 3; ++c) {
            light[c] += scale * direction[c];
        }
        const Vec3 seen = multiply(camera.response, light);
        for (int c = 0; c < 3; ++c) {
            signals[i][c] = exposure * camera.light[c] * seen[c];
        }
    }
    return signals;
}

double exposureFor(const SynthCamera& camera, ChartEdition edition) {
    const Vec3 white = patchSignals(camera, edition, 1.0)[18];
    // Index 18 is the white patch. Its strongest channel goes to 0.8 of full scale.
    return 0.8 / *std::max_element(white.begin(), white.end());
}

Matrix3 idealCorrection(const SynthCamera& camera, double exposure) {
    Matrix3 seen = camera.response;
    for (int r = 0; r < 3; ++r) {
        for (double& v : seen[r]) {
            // Row scaling matches patchSignals, which applies light and exposure after the
            // response.
            v *= exposure * camera.light[r];
        }
    }
    Matrix3 inverse{};
    invert(seen, inverse);
    return inverse;
}

std::vector<std::uint8_t> synthesiseChart(const RawFrameFormat& format,
                                          const std::array<Point, 4>& corners,
                                          const SynthCamera& camera, ChartEdition edition,
                                          std::uint32_t seed) {
    const double exposure = exposureFor(camera, edition) * camera.overExposure;
    const std::array<Vec3, kChartPatches> signals = patchSignals(camera, edition, exposure);
    // Picture to plane, so every pixel finds its own colour. No three corners may lie on one line.
    const auto pictureToPlane = *Homography::fromPoints(corners, chartCornersInPlane());
    const Point extent = chartCornersInPlane()[2];
    const int levels = (1 << camera.converterBits) - 1;
    const auto value = [&](int x, int y, int channel) {
        const Point p = pictureToPlane.map({x + 0.5, y + 0.5});
        double v = kSurround;
        const double margin = 1 - kPatchSide;
        if (p.x >= -margin && p.y >= -margin && p.x < extent.x + margin &&
            p.y < extent.y + margin) {
            v = kChartFrame;
            const double col = std::floor(p.x), row = std::floor(p.y);
            // Patches start at whole numbers in the plane and fill kPatchSide of each cell; the
            // rest is frame.
            if (p.x >= 0 && p.y >= 0 && col < kChartColumns && row < kChartRows &&
                p.x - col < kPatchSide && p.y - row < kPatchSide) {
                v = signals[static_cast<int>(row) * kChartColumns + static_cast<int>(col)][channel];
            }
        }
        v += camera.pedestal;
        if (camera.noise) {
            // Photon noise grows with the signal: at 0.8 sigma is about 0.009, at 0 only the read
            // noise of 0.0005 remains. Signals below 0 count as 0 under the root.
            const double sigma = std::sqrt(std::max(0.0, v) / kFullWell + kReadNoise * kReadNoise);
            v +=
                sigma * gaussian(seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                 static_cast<std::uint32_t>(channel));
        }
        // Clamping follows the noise, so clipped patches sit at full scale as in a real converter.
        const long code = std::lround(std::clamp(v, 0.0, 1.0) * levels);
        // The converter's code in the upper bits of a 16-bit sample.
        return static_cast<std::uint16_t>(code << (16 - camera.converterBits));
    };
    const std::vector<std::uint16_t> samples = mosaicPicture(format, [&](int x, int y) {
        return Rgb16{value(x, y, 0), value(x, y, 1), value(x, y, 2)};
    });
    return packSamples(samples, format.width, format.height, format.pixelFormat);
}

}  // namespace vobx::tools::synth
