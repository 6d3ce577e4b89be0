/*
 * Fits a colour correction matrix to a photographed 24-patch chart and reports how well it works.
 * The command's options are bound to a CalibrateOptions; runCalibrate then loads the reference and
 * the raw frame, hands them to calibrateFrame, composes the requested files from the resulting
 * Calibration, writes them and prints a summary. calibrateFrame converts the frame twice through
 * the same patch windows: once without a matrix to obtain the samples for the fit, and once
 * through the filled slot to measure the result. Input that cannot be calibrated is refused by
 * exception before any file is written.
 */
#include "tools/calibrate_command.h"

#include <vobx/vobx.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "settings/registry_values.h"
#include "tools/calibrate_inputs.h"
#include "tools/calibrate_outputs.h"
#include "tools/calibrate_report.h"
#include "tools/image_files.h"
#include "tools/output_file.h"
#include "tools/read_file.h"
#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

// A patch window whose spread lies this far above the typical one straddles two patches; so
// does one above kSpreadLimit of full scale, far above a sensor's noise on a flat patch,
// which catches corners so wrong that every window straddles.
constexpr double kSpreadFactor = 6.0;
// Added to the scaled typical spread so that a nearly noiseless chart, whose typical spread is
// close to zero, does not have ordinary patches refused.
constexpr double kSpreadFloor = 0.02;
constexpr double kSpreadLimit = 0.08;
// Clipping of a few isolated pixels is noise; more than this share is a clipped patch.
constexpr double kClippedShare = 0.01;
// A window of 4 pixels is still accepted; 3 are refused.
constexpr int kFewestPixels = 4;
// A neutral offset above this share of full scale is a black level left in the frame.
constexpr double kPedestalWarning = 0.02;

// Takes a zero-based index and prints the one-based chart number, so index 0 reads "patch 1".
std::string patchLabel(int i) {
    return "patch " + std::to_string(i + 1) + " (" + std::string(patchName(i)) + ")";
}

// Output longer than 63 characters is cut off by snprintf rather than overrunning the buffer; the
// values printed here are far shorter.
std::string fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Summary of one Delta E value per patch, used for both the state before and the state after the
// matrix.
struct Figures {
    double mean = 0;
    double median = 0;
    double max = 0;
};

// Sorts a copy, since the caller's array is indexed by patch number. The median is the mean of the
// two middle values, and the fixed positions 11 and 12 hold for 24 patches: they must change if
// kChartPatches does.
Figures figures(const std::array<double, kChartPatches>& e) {
    std::array<double, kChartPatches> sorted = e;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : e) {
        sum += v;
    }
    return {sum / kChartPatches, (sorted[11] + sorted[12]) / 2, sorted.back()};
}

// Cyan counts as zero in the sum and is left out of the divisor. With 23 patches at 1.0 and cyan
// at 12.0 the plain mean is 35 / 24 = 1.46, while this one is 23 / 23 = 1.0.
double meanWithoutCyan(const std::array<double, kChartPatches>& e) {
    double sum = 0;
    for (int i = 0; i < kChartPatches; ++i) {
        sum += i == kCyanPatch ? 0 : e[i];
    }
    return sum / (kChartPatches - 1);
}

// Tests whether a flag was given, not its value, so a flag set explicitly to its neutral value is
// refused too. The first one in table order is named in the message. Tone flags are absent from
// the table on purpose: they are allowed and decide the output encoding through toneGiven.
void refuseColourFlags(const SettingsOptions& s) {
    const std::pair<bool, const char*> flags[] = {
        {s.matrixIndex.has_value(), "--matrix-index"},
        {s.customMatrix.has_value(), "--custom-matrix"},
        {s.saturation.has_value(), "--saturation"},
        {s.satU.has_value(), "--sat-u"},
        {s.satV.has_value(), "--sat-v"},
        {s.hue.has_value(), "--hue"},
        {s.gain.has_value(), "--gain"},
        {s.wbU.has_value(), "--wb-u"},
        {s.wbV.has_value(), "--wb-v"},
        {s.white.has_value(), "--white"},
    };
    for (const auto& [given, name] : flags) {
        if (given) {
            throw UsageError(std::string(name) +
                             ": the matrix is fitted for the colour adjustments at rest");
        }
    }
}

// Decides how converted pixels are interpreted: with any of these settings calibrateFrame reads
// the output as sRGB, with none of them as linear. A new tone setting has to be added here, or its
// output would be compared with the reference under the wrong encoding.
bool toneGiven(const SettingsOptions& s) {
    return s.gamma || s.contrast || s.brightness || !s.toneTableFile.empty();
}

// Shared by both conversions of calibrateFrame, so that they differ in their settings alone. The
// buffer is sized by the output stride rather than by width times pixel size. The method is passed
// separately for the error message; the conversion itself takes it from the settings.
std::vector<std::uint8_t> convert(const std::vector<std::uint8_t>& bytes,
                                  const RawFrameFormat& format, int depth,
                                  const ConversionSettings& settings, int method) {
    std::vector<std::uint8_t> out(outputStride(format.width, depth) *
                                  static_cast<std::size_t>(format.height));
    if (!ConvertRawFrame(out.data(), bytes.data(), depth, format, settings)) {
        throw RefusedError("the conversion refuses method " + std::to_string(method) +
                           " at depth " + std::to_string(depth) + " for this frame");
    }
    return out;
}

// The index must be 0 to 2 and is not checked. The same order, red first, applies to the
// per-channel statistics and to the rows and columns of the matrix.
std::string channelName(int c) {
    static constexpr const char* kNames[] = {"red", "green", "blue"};
    return kNames[c];
}

// The patches of a frame without a matrix, refused when a window cannot be trusted.
std::array<PatchStats, kChartPatches> samplePatches(
    const OutputImage& image, const std::array<Quad, kChartPatches>& windows) {
    // Runs from geometry to content: a window must lie on the picture before it is sampled, and
    // must hold enough pixels before its clipping share means anything. The spread test needs all
    // patches, so it follows in a second pass.
    std::array<PatchStats, kChartPatches> stats{};
    for (int i = 0; i < kChartPatches; ++i) {
        if (!onPicture(windows[i], image.width, image.height)) {
            throw UsageError("--corners put " + patchLabel(i) + " outside the " +
                             std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " picture");
        }
        stats[i] = samplePatch(image, windows[i]);
        if (stats[i].pixels < kFewestPixels) {
            throw UsageError("--corners make " + patchLabel(i) + " too small to sample (" +
                             std::to_string(stats[i].pixels) + " pixels)");
        }
        // One clipped channel is enough to refuse the patch, because a clipped mean no longer
        // follows the light and would bend the fit. In a window of 400 pixels, 3 at full scale
        // (0.75%) pass and 5 (1.25%) do not.
        for (int c = 0; c < 3; ++c) {
            if (stats[i].clipped[c] > kClippedShare) {
                throw UsageError(patchLabel(i) + " is clipped: " +
                                 fixed(100 * stats[i].clipped[c], 0) + "% of its pixels reach " +
                                 "full scale in " + channelName(c) + "; expose the chart darker");
            }
        }
    }
    // The worst channel stands for the patch: two neighbouring patches may differ clearly in one
    // channel and hardly in the others.
    std::array<double, kChartPatches> spreads{};
    for (int i = 0; i < kChartPatches; ++i) {
        spreads[i] = *std::max_element(stats[i].spread.begin(), stats[i].spread.end());
    }
    // Sorted separately so that spreads stays in patch order for the messages below.
    std::array<double, kChartPatches> sorted = spreads;
    std::sort(sorted.begin(), sorted.end());
    // The median, unlike a mean, is hardly moved by a few straddling windows, so these cannot
    // raise the limit that is meant to catch them.
    const double typical = (sorted[11] + sorted[12]) / 2;
    for (int i = 0; i < kChartPatches; ++i) {
        // With a typical spread of 0.005 the limit is 6 * 0.005 + 0.02 = 0.05. With 0.02 the sum
        // would be 0.14, and the cap of 0.08 applies instead.
        if (spreads[i] > std::min(kSpreadFactor * typical + kSpreadFloor, kSpreadLimit)) {
            throw UsageError(patchLabel(i) + " varies far above the noise (spread " +
                             fixed(100 * spreads[i], 1) + "% of full scale, typical " +
                             fixed(100 * typical, 1) +
                             "%): its window straddles patches; check --corners");
        }
    }
    // A matrix can only scale and mix channels, so white balance needs a positive level in all
    // three channels of this patch: no gain lifts a mean of zero.
    const PatchStats& white = stats[kWhiteBalancePatch];
    for (int c = 0; c < 3; ++c) {
        if (white.mean[c] <= 0) {
            throw UsageError(patchLabel(kWhiteBalancePatch) + " is black in " + channelName(c) +
                             "; expose the chart brighter");
        }
    }
    return stats;
}

// Joins without spaces, so one helper serves the JSON arrays and the printed flag values. An empty
// range gives an empty string.
std::string list(const auto& values) {
    std::string text;
    for (const auto v : values) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(v);
    }
    return text;
}

// Four decimals set the resolution of the JSON numbers: a pedestal of 0.00004 is written as
// 0.0000.
std::string jsonNumber(double v) {
    return fixed(v, 4);
}

// Leaves the object open on purpose: the caller adds further keys if it has any and must write the
// closing brace itself.
std::string jsonFigures(const Figures& f) {
    return "{\"mean\": " + jsonNumber(f.mean) + ", \"median\": " + jsonNumber(f.median) +
           ", \"max\": " + jsonNumber(f.max);
}

// Assembles the text by hand, without escaping strings, so a new string field must either come
// from a fixed set of plain words or bring its own escaping.
std::string json(const Calibration& c, const CalibrateOptions& o) {
    const Figures after = figures(c.after);
    std::string j = "{\n";
    // A reference file is recorded as the word "file" instead of its path, which keeps characters
    // such as quotes and backslashes from the command line out of the JSON.
    j += "  \"reference\": \"" +
         std::string(o.reference == "2005" || o.reference == "2014" ? o.reference : "file") +
         "\",\n";
    j += "  \"encoding\": \"" +
         std::string(c.encoding == OutputEncoding::kSrgb ? "srgb" : "linear") + "\",\n";
    j += "  \"slot\": " + std::to_string(o.slot) + ",\n";
    j += "  \"slot_values\": [" + list(storedCoefficients(c.slotValues)) + "],\n";
    j += "  \"custom_matrix\": [" + list(c.customMatrix) + "],\n";
    j += "  \"delta_e_2000\": " + jsonFigures(after) +
         ", \"mean_without_cyan\": " + jsonNumber(meanWithoutCyan(c.after)) +
         ", \"cyan\": " + jsonNumber(c.after[kCyanPatch]) +
         ", \"leave_one_out_mean\": " + jsonNumber(c.leaveOneOutMean) + "},\n";
    j += "  \"delta_e_2000_before\": " + jsonFigures(figures(c.before)) + "},\n";
    j += "  \"black_pedestal\": " + jsonNumber(c.pedestal) + ",\n";
    j += "  \"patches\": [\n";
    for (int i = 0; i < kChartPatches; ++i) {
        j += "    {\"number\": " + std::to_string(i + 1) + ", \"name\": \"" +
             std::string(patchName(i)) + "\", \"before\": " + jsonNumber(c.before[i]) +
             ", \"after\": " + jsonNumber(c.after[i]) + "}";
        // JSON allows no comma after the last element, so patch 24 ends with a bare newline.
        j += i + 1 < kChartPatches ? ",\n" : "\n";
    }
    j += "  ]\n}\n";
    return j;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// The two edition names take precedence over files: a reference file that is itself called "2005"
// has to be given as a path, such as "./2005".
std::array<Lab, kChartPatches> loadReference(const std::string& name) {
    if (name == "2005") {
        return chartReference(ChartEdition::k2005);
    }
    if (name == "2014") {
        return chartReference(ChartEdition::k2014);
    }
    const std::vector<std::uint8_t> bytes = readFile(name, kLargestReferenceFile);
    // The view points into bytes, which stays alive until the parsed array is returned by value.
    return parseReference(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
}

// The refusals come first, as they need no conversion. The Delta E before is predicted by the
// model from the samples, whereas the one after is measured on a real conversion, so it includes
// the rounding of the coefficients and of the output samples.
Calibration calibrateFrame(const std::vector<std::uint8_t>& bytes, const RawFrameFormat& format,
                           const SettingsOptions& settings, const std::array<Point, 4>& corners,
                           const std::array<Lab, kChartPatches>& reference, int slot) {
    refuseColourFlags(settings);
    if (format.monochrome) {
        throw UsageError("--code: a monochrome frame has no colours to calibrate");
    }
    if (settings.method == 0) {
        throw UsageError("--method 0 shows the mosaic as grey: calibrate needs a demosaic method");
    }
    // Points are paired by position, so the corners must arrive in the order the option asks for:
    // patches 1, 6, 24 and 19. The one mapping then places all windows.
    const auto planeToPicture = Homography::fromPoints(chartCornersInPlane(), corners);
    if (!planeToPicture) {
        throw UsageError("--corners: three of the corners lie on one line");
    }
    Calibration c;
    c.width = format.width;
    c.height = format.height;
    c.encoding = toneGiven(settings) ? OutputEncoding::kSrgb : OutputEncoding::kLinear;
    const bool sixteen =
        format.pixelFormat == kPixel16BigEndian || format.pixelFormat == kPixel16LittleEndian;
    // 16-bit input is converted to 48-bit output to keep its precision; 8-bit and packed 12-bit
    // input goes to 24-bit.
    c.depth = sixteen ? 48 : 24;
    for (int i = 0; i < kChartPatches; ++i) {
        c.windows[i] = patchWindow(*planeToPicture, i);
    }

    // The built settings are kept and reused for the second conversion, so both run with the same
    // method and tone.
    BuiltSettings built = buildSettings(settings, format);  // correction matrix 0: no matrix
    const std::vector<std::uint8_t> plain =
        convert(bytes, format, c.depth, built.settings, settings.method);
    c.patches = samplePatches(OutputImage{plain, format.width, format.height, c.depth}, c.windows);

    FitProblem problem;
    problem.reference = reference;
    problem.encoding = c.encoding;
    for (int i = 0; i < kChartPatches; ++i) {
        problem.samples[i] = c.patches[i].mean;
    }
    c.leastSquares = leastSquaresMatrix(problem);
    c.fitted = fitMatrix(problem);
    // Must precede the conversion to fixed point below, which has no room for larger values. A
    // 4.12 number is a signed 16-bit integer divided by 4096: 1.5 is stored as 6144, and the
    // largest value is 32767 / 4096 = 7.9998. The pair found is the output row and the input
    // column.
    if (const auto at = outOfFixedRange(c.fitted)) {
        const int r = (*at)[0], col = (*at)[1];
        throw UsageError("the fitted matrix needs " + channelName(r) + " from " + channelName(col) +
                         " = " + fixed(c.fitted[r][col], 3) +
                         ", outside the 4.12 range -8 .. 7.999: expose the chart brighter");
    }
    c.customMatrix = roundToFixed(c.fitted);
    c.slotValues = slotValues(c.fitted, slot);
    // White balance alone is the baseline, so the improvement reported is what the matrix adds
    // beyond neutral greys.
    const Matrix3 whiteOnly = whiteBalanceMatrix(problem);
    c.before = modelDeltaE(problem, whiteOnly);
    for (int i = 0; i < kChartPatches; ++i) {
        c.beforeOutput[i] = multiply(whiteOnly, problem.samples[i]);
    }
    c.leaveOneOutMean = leaveOneOutMean(problem);
    c.pedestal = blackPedestal(problem);

    // The slot as the filter and the element use it: through the library's composition.
    CorrectionMatrixTable table;
    // The slot indexes the table directly, so it must be in range on entry; for the command, the
    // range check on --slot sees to that.
    table.slots[static_cast<std::size_t>(slot)] = c.slotValues;
    // The slot is selected and the matrix marked dirty before the rebuild, and the rebuild comes
    // before the conversion, which would otherwise still run with the settings of the first pass.
    built.settings.correctionMatrix = slot;
    built.settings.matrixDirty = 1;
    RebuildColorMatrix(built.settings, table);
    c.output = convert(bytes, format, c.depth, built.settings, settings.method);
    const OutputImage corrected{c.output, format.width, format.height, c.depth};
    // Calls samplePatch directly: the windows have already passed the checks of samplePatches, and
    // a patch that the matrix pushes to full scale should show up as a Delta E, not as a refusal.
    for (int i = 0; i < kChartPatches; ++i) {
        c.afterOutput[i] = samplePatch(corrected, c.windows[i]).mean;
        c.after[i] = deltaE2000(reference[i], labOfOutput(c.afterOutput[i], c.encoding));
    }
    return c;
}

// The options are bound by reference, so o must outlive the parsing of app. Checks that involve
// two options, such as --reg with --model, are left to runCalibrate.
CLI::App* addCalibrateCommand(CLI::App& app, CalibrateOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "calibrate",
        "Fit the correction matrix of a slot to a photographed 24-patch colour chart. INPUT is "
        "read as convert reads it; give the method and tone flags the matrix will run with. "
        "Prints the slot's values, the custom matrix, Delta E 2000 before and after per patch, "
        "the camera's matrix-list record and the GStreamer element's property.");
    ConvertOptions& f = o.frame;
    cmd->add_option("INPUT", f.input, "raw frame file or .pgm")->required();
    CLI::Option* width = cmd->add_option("--width", f.width, "samples per row");
    CLI::Option* height = cmd->add_option("--height", f.height, "rows");
    width->capture_default_str();
    height->capture_default_str();
    cmd->add_option("--code", f.code, "mosaic code, as convert takes it")->capture_default_str();
    CLI::Option* pixelFormat =
        cmd->add_option("--pixel-format", f.pixelFormat, "input samples: 8, 16be, 16le or 12p")
            ->capture_default_str();
    cmd->add_flag("--bottom-up", f.bottomUp, "the input rows are stored bottom row first");
    addSettingsOptions(*cmd, f.settings);
    cmd->add_option_function<std::string>(
           "--corners",
           [&o](const std::string& text) {
               // Translates the error into CLI11's own type, so that malformed corners are
               // reported like any other bad argument of the parser.
               try {
                   o.corners = parseCorners("--corners", text);
               } catch (const UsageError& e) {
                   throw CLI::ValidationError(e.what());
               }
           },
           "outer corners of patches 1 (dark skin), 6 (bluish green), 24 (black) and 19 "
           "(white), in that order, in pixels of the picture convert -o x.png writes")
        ->type_name("X1,Y1,X2,Y2,X3,Y3,X4,Y4")
        ->required();
    cmd->add_option("--reference", o.reference,
                    "reference L*a*b* (D50): 2005 (the default), 2014 (charts made after 2014) "
                    "or a file of 24 lines 'L a b'")
        ->capture_default_str();
    cmd->add_option("--slot", o.slot, "the correction matrix slot to fill")
        ->check(CLI::Range(kFirstCalibratedSlot, kLastCalibratedSlot))
        ->capture_default_str();
    cmd->add_option("--model", o.model, "camera model number for --reg (0..65535)")
        ->check(CLI::Range(0u, settings::kLargestKeyedModel));
    CLI::Option* reg = cmd->add_option("--reg", o.registryFile,
                                       "write a Registry Editor file filling the slot for --model");
    reg->type_name("FILE");
    cmd->add_option("--json", o.jsonFile, "write the results as JSON")->type_name("FILE");
    cmd->add_option("--report", o.reportFile,
                    "write a PNG report: the chart with its sampling windows, each patch as "
                    "reference, before and after, and a bar per patch for its Delta E")
        ->type_name("FILE.png");
    cmd->add_option("-o,--output", o.outputFile,
                    "write the frame converted through the fitted slot: .png, .bmp or .raw, as "
                    "convert writes them")
        ->type_name("FILE");
    // Runs once the command has been parsed. The bound variables hold their defaults when a flag
    // is absent, so the count is what tells an explicit value from a default. The option pointers
    // are captured by value because the local variables are gone by then; the options themselves
    // belong to cmd.
    cmd->callback([&o, width, height, pixelFormat] {
        o.frame.widthGiven = width->count() > 0;
        o.frame.heightGiven = height->count() > 0;
        o.frame.pixelFormatGiven = pixelFormat->count() > 0;
    });
    return cmd;
}

// Expects o.corners to be set, which the required --corners option ensures. Contradictory flags
// are refused before the reference and the frame are read.
void runCalibrate(const CalibrateOptions& o, std::ostream& out, std::ostream& err) {
    if (!o.registryFile.empty() && !o.model) {
        throw UsageError("--reg needs --model: the Matrices key is per camera model");
    }
    if (!o.reportFile.empty() && imageFileKind(o.reportFile) != ImageFileKind::kPng) {
        throw UsageError("--report '" + o.reportFile + "': the report is a .png file");
    }
    const bool writeOutput = !o.outputFile.empty();
    // Without an output file the raw kind is a mere filler: it is used only where writeOutput is
    // true.
    const ImageFileKind outputKind =
        writeOutput ? imageFileKind(o.outputFile) : ImageFileKind::kRaw;
    const std::array<Lab, kChartPatches> reference = loadReference(o.reference);
    // A copy, so that the caller's options keep their own depth.
    ConvertOptions frame = o.frame;
    frame.depth = 48;  // the largest output the calibration converts to, for the size checks
    const RawInput in = loadRawInput(frame);
    const Calibration c =
        calibrateFrame(in.bytes, in.format, o.frame.settings, *o.corners, reference, o.slot);
    // This check has to wait for the calibration, since the depth follows from the pixel format of
    // the loaded input. It still comes ahead of all writing.
    if (writeOutput) {
        checkImageFileDepth(outputKind, c.depth);
    }

    // Every file is composed before the first one is written.
    const std::string jsonText = json(c, o);
    const std::string regText =
        o.registryFile.empty() ? std::string() : registryFile(c.slotValues, o.slot, *o.model);
    const std::vector<std::uint8_t> report =
        o.reportFile.empty() ? std::vector<std::uint8_t>() : reportPng(c, reference);
    const std::vector<std::uint8_t> converted =
        writeOutput ? encodeImage(OutputImage{c.output, c.width, c.height, c.depth}, outputKind)
                    : std::vector<std::uint8_t>();
    // The files are replaced one after another, not as a group: when one write fails, those before
    // it have already taken effect.
    if (!o.jsonFile.empty()) {
        writeFileAtomically(o.jsonFile, bytesOf(jsonText));
    }
    if (!o.registryFile.empty()) {
        writeFileAtomically(o.registryFile, bytesOf(regText));
    }
    if (!o.reportFile.empty()) {
        writeFileAtomically(o.reportFile, report);
    }
    if (writeOutput) {
        writeFileAtomically(o.outputFile, converted);
    }

    // A warning and not a refusal: the results are already written and are printed all the same. A
    // pedestal of 0.035 reads "3.5%", while exactly 0.02 stays silent.
    if (c.pedestal > kPedestalWarning) {
        err << "vobx calibrate: warning: the neutral patches sit " << fixed(100 * c.pedestal, 1)
            << "% of full scale above black; the matrix has no offset: subtract the black "
               "level before calibrating\n";
    }
    const Figures before = figures(c.before);
    const Figures after = figures(c.after);
    out << "slot " << o.slot
        << " (registry and camera order): " << list(storedCoefficients(c.slotValues)) << "\n";
    // Printed in the form the flags take, so the fit can be tried without storing it in a slot.
    out << "custom matrix (--matrix-index 16 --custom-matrix): " << list(c.customMatrix) << "\n";
    out << "camera matrix-list record: " << hexBytes(matrixListRecord(c.slotValues, o.slot))
        << "\n";
    out << "element: " << elementProperty(c.slotValues, o.slot) << " correction-matrix=" << o.slot
        << "\n";
    out << "output read as " << (c.encoding == OutputEncoding::kSrgb ? "sRGB" : "linear") << ", "
        << c.depth << "-bit\n";
    out << "Delta E 2000        mean  median     max\n";
    out << "before (white)  " << fixed(before.mean, 2) << "  " << fixed(before.median, 2) << "  "
        << fixed(before.max, 2) << "\n";
    out << "after           " << fixed(after.mean, 2) << "  " << fixed(after.median, 2) << "  "
        << fixed(after.max, 2) << "\n";
    out << "after without cyan: " << fixed(meanWithoutCyan(c.after), 2)
        << "; cyan (outside sRGB): " << fixed(c.after[kCyanPatch], 2)
        << "; leave-one-out mean: " << fixed(c.leaveOneOutMean, 2) << "\n";
    out << "patch                  before   after\n";
    for (int i = 0; i < kChartPatches; ++i) {
        char line[96];
        // The name is wrapped in a std::string to give %s a terminated text; the temporary lives
        // until the call returns. Names shorter than 18 characters are padded so that the columns
        // line up with the heading.
        std::snprintf(line, sizeof line, "%2d %-18s %7.2f %7.2f\n", i + 1,
                      std::string(patchName(i)).c_str(), c.before[i], c.after[i]);
        out << line;
    }
}

}  // namespace vobx::tools
