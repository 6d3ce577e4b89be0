#pragma once

// `vobx calibrate`: the correction matrix of a preset slot, fitted to a photographed 24-patch
// colour chart for the method and tone settings it will run with, and the forms the registry,
// the camera and the GStreamer element take it in.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/calibrate_fit.h"
#include "tools/calibrate_inputs.h"
#include "tools/chart_geometry.h"
#include "tools/colour_science.h"
#include "tools/convert_command.h"

namespace CLI {
class App;
}

namespace vobx::tools {

struct CalibrateOptions {
    ConvertOptions frame;  // the input as convert reads it, with the method and tone flags
    std::optional<std::array<Point, 4>> corners;
    std::string reference = "2005";  // 2005, 2014 or a file of 24 L* a* b* lines
    int slot = 1;
    std::optional<std::uint32_t> model;
    std::string registryFile;
    std::string jsonFile;
    std::string reportFile;
    std::string outputFile;  // the conversion through the fitted slot
};

// The reference values an option names: "2005", "2014", or a file as parseReference reads it.
// Throws UsageError.
std::array<Lab, kChartPatches> loadReference(const std::string& name);

// Everything a calibration finds.
struct Calibration {
    OutputEncoding encoding = OutputEncoding::kLinear;
    int depth = 24;
    std::array<Quad, kChartPatches> windows{};
    std::array<PatchStats, kChartPatches> patches{};  // without a matrix
    Matrix3 leastSquares{};
    Matrix3 fitted{};
    FixedMatrix slotValues{};
    FixedMatrix customMatrix{};
    std::array<double, kChartPatches> before{};      // white balance only (modelled)
    std::array<double, kChartPatches> after{};       // measured through the slot's conversion
    std::array<Vec3, kChartPatches> beforeOutput{};  // the patches' output values
    std::array<Vec3, kChartPatches> afterOutput{};
    double leaveOneOutMean = 0;
    double pedestal = 0;
    std::vector<std::uint8_t> output;  // the conversion through the slot
    int width = 0;
    int height = 0;
};

// Fits the slot to one frame. Throws UsageError when the frame or the chart's place cannot
// give a sound matrix (the message names the patch or the option), RefusedError when the
// conversion refuses the combination.
Calibration calibrateFrame(const std::vector<std::uint8_t>& bytes, const RawFrameFormat& format,
                           const SettingsOptions& settings, const std::array<Point, 4>& corners,
                           const std::array<Lab, kChartPatches>& reference, int slot);

CLI::App* addCalibrateCommand(CLI::App& app, CalibrateOptions& options);

// Runs the command: the figures to out, warnings to err, the files asked for. Nothing is
// written when it throws for a refusal.
void runCalibrate(const CalibrateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vobx::tools
