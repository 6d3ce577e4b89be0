/*
 * Reads the command line, runs the chosen subcommand and turns every outcome it catches into an
 * exit code. runCli owns the option structs, and the CLI11 options are bound to their fields, so
 * parsing fills them in place before runConvert or runCalibrate reads them. Parsing and running
 * have separate try blocks: the first deals with CLI11's own exceptions, the second with those of
 * the tools. Messages of the second kind go to err behind the name of the subcommand.
 */
#include "tools/cli.h"

#include <vobx/parallel.h>
#include <CLI/CLI.hpp>

#include <new>
#include <string>
#include <system_error>

#include "tools/calibrate_command.h"
#include "tools/convert_command.h"
#include "tools/tool_errors.h"
#include "tools/version.h"

namespace vobx::tools {
namespace {

// Numbers are decimal or 0x hexadecimal; a leading zero would otherwise mean octal.
const CLI::Validator kNoOctal(
    [](std::string& text) -> std::string {
        // One leading minus is skipped, so "-010" is refused like "010". A lone "0" is too short
        // to match, and "0x1F" passes because the character after the zero is no digit. An empty
        // result means the text is accepted.
        const std::size_t sign = text.rfind('-', 0) == 0 ? 1 : 0;
        if (text.size() > sign + 1 && text[sign] == '0' && text[sign + 1] >= '0' &&
            text[sign + 1] <= '9') {
            return "'" + text + "': write numbers in decimal or as 0x hexadecimal";
        }
        return {};
    },
    "", "");

// The options and the callback keep references into o, so o must stay alive and in place until
// parsing is over.
CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& o) {
    CLI::App* convert = app.add_subcommand(
        "convert",
        "Convert one raw frame. INPUT is a raw file holding at least one frame of the given "
        "geometry and pixel format, or a binary PGM (.pgm: maxval 255 gives 8-bit samples, "
        "65535 16-bit big-endian, the geometry is the header's). Without INPUT the built-in "
        "test chart is generated at the given geometry, mosaiced into the code and pixel "
        "format (--bottom-up stores it bottom row first, so the picture stays upright). "
        "OUTPUT's extension picks the file: .png (top-down picture), .bmp (the bottom-up "
        "image as it is), .raw (the output buffer, rows padded to 4 bytes).");
    convert->add_option("INPUT", o.input, "raw frame file or .pgm; none: the test chart");
    convert->add_option("-o,--output", o.output, "output file: .png, .bmp or .raw")->required();
    CLI::Option* width =
        convert->add_option("--width", o.width, "samples per row")->check(kNoOctal);
    CLI::Option* height = convert->add_option("--height", o.height, "rows")->check(kNoOctal);
    // The default shown in the help is the field's value at the time of this call, so a field must
    // have its default before it.
    width->capture_default_str();
    height->capture_default_str();
    convert
        ->add_option("--code", o.code,
                     "mosaic code: RGGB GRBG BGGR GBRG, two fields RGRG GRGR BGBG GBGB, "
                     "complementary MYYC YMCY CYYM YCMY MYMY YMYM CYCY YCYC, monochrome MONO, "
                     "monochrome two fields Intr")
        ->capture_default_str();
    CLI::Option* pixelFormat =
        convert
            ->add_option("--pixel-format", o.pixelFormat,
                         "input samples: 8, 16be, 16le (16-bit, most or least significant byte "
                         "first) or 12p (12-bit, two samples packed in three bytes)")
            ->capture_default_str();
    convert->add_option("--depth", o.depth, "output bits per pixel")
        ->check(CLI::IsMember({8, 24, 32, 48}))
        ->capture_default_str();
    convert->add_flag("--bottom-up", o.bottomUp, "the input rows are stored bottom row first");
    convert->add_flag("--force", o.force,
                      "replace OUTPUT even when it is read-only (it keeps its mode, as every "
                      "replaced output does)");
    convert
        ->add_option("--prefill", o.prefill,
                     "value of every output byte before the conversion, so what it leaves "
                     "untouched shows")
        ->check(kNoOctal)
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    // Set before the option is declared, so that capture_default_str below records this machine's
    // count and a run without --threads uses it.
    o.threads = defaultThreadCount();
    convert
        ->add_option("--threads", o.threads,
                     "workers that share the frame (1: one thread, the reference road); frames "
                     "below " +
                         std::to_string(ParallelConverter::kMinPixels) +
                         " pixels convert on one thread")
        ->check(kNoOctal)
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    addSettingsOptions(*convert, o.settings);
    // Runs once the subcommand has been parsed. The count tells a value the user typed from an
    // untouched default, even when the two are equal, which the fields alone cannot show. The
    // option pointers are copied into the lambda, as the local variables are gone by then; the
    // options themselves belong to the app.
    convert->callback([&o, width, height, pixelFormat] {
        o.widthGiven = width->count() > 0;
        o.heightGiven = height->count() > 0;
        o.pixelFormatGiven = pixelFormat->count() > 0;
    });
    return convert;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("vobx: raw camera frames to pictures", "vobx");
    // Exactly one subcommand has to be given, which is why a test of calibrate alone settles below
    // which one runs.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vobx ") + kVersion);
    ConvertOptions options;
    CLI::App* convert = addConvertCommand(app, options);
    CalibrateOptions calibrateOptions;
    CLI::App* calibrate = addCalibrateCommand(app, calibrateOptions);
    // CLI11 reports requests for help and version by exception too, and those types derive from
    // ParseError. Their handlers must stand before the ParseError one, or asking for help would
    // end in kExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints. Its return value is dropped so that CLI11's own error
        // numbers do not mix with the exit codes of this tool.
        app.exit(e, out, err);
        return kExitUsage;
    }
    const bool calibrating = calibrate->parsed();
    // Gives "vobx convert: " or "vobx calibrate: " if the subcommands bear those names; it is
    // built before the try block so that each handler can use it.
    const std::string prefix = "vobx " + (calibrating ? calibrate : convert)->get_name() + ": ";
    try {
        if (calibrating) {
            runCalibrate(calibrateOptions, out, err);
        } else {
            runConvert(options);
        }
    } catch (const UsageError& e) {
        err << prefix << e.what() << "\n";
        return kExitUsage;
    } catch (const RefusedError& e) {
        err << prefix << e.what() << "\n";
        return kExitRefused;
    } catch (const OutputError& e) {
        err << prefix << e.what() << "\n";
        return kExitOutputFailed;
    } catch (const std::bad_alloc&) {
        // The what() of bad_alloc says nothing useful to a user, so a fixed text takes its place.
        err << prefix << "not enough memory for a frame of this size\n";
        return kExitOutputFailed;
    } catch (const std::system_error& e) {
        err << prefix << "cannot start the workers of --threads " << options.threads << ": "
            << e.what() << "\n";
        return kExitOutputFailed;
    }
    // Reached only when the command returned without throwing, for a calibration as well as a
    // conversion.
    return kExitConverted;
}

}  // namespace vobx::tools
