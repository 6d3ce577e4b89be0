/*
 * Reads one frame, converts it and writes the picture to a file. The mosaic code and the options
 * fill a frame format first; the input name then selects the PGM reader, the raw reader or, when
 * empty, the generated chart, and the result carries the bytes, the place of the samples and the
 * format that finally holds. Geometry has to pass its check before frame-sized memory is
 * requested, because later steps use the computed sizes without testing them. The output is opened
 * after the conversion has succeeded and committed as the last step. Failures travel as exceptions
 * whose type tells bad usage, a refused conversion and an output problem apart.
 */
#include "tools/convert_command.h"

#include <vobx/vobx.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "tools/image_files.h"
#include "tools/output_file.h"
#include "tools/pgm.h"
#include "tools/raw_samples.h"
#include "tools/read_file.h"
#include "tools/test_chart.h"
#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string geometry(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string frameName(int width, int height, int pixelFormat) {
    return geometry(width, height) + " frame of " +
           std::string(pixelFormatDescription(pixelFormat)) + " samples";
}

const MosaicCode& lookUpCode(const std::string& name) {
    if (const MosaicCode* code = findMosaicCode(name)) {
        return *code;
    }
    // Reached for an unknown name. The list is gathered from mosaicCodes(), so the message follows
    // that table without an edit here.
    std::string known;
    for (const MosaicCode& c : mosaicCodes()) {
        if (!known.empty()) {
            known += ' ';
        }
        known += c.name;
    }
    throw UsageError("unknown mosaic code '" + name + "' (known codes: " + known + ")");
}

int lookUpPixelFormat(const std::string& name) {
    if (const auto format = pixelFormatFromName(name)) {
        return *format;
    }
    // The accepted names are spelled out by hand here, so this text must be kept in step with
    // pixelFormatFromName.
    throw UsageError("unknown pixel format '" + name + "' (use 8, 16be, 16le or 12p)");
}

// Sizes the program allocates and writes must stay within 32-bit sample and file sizes.
void checkGeometry(int width, int height, int pixelFormat, int depth) {
    // Tested first, so that a zero or negative size is reported as such and not as an overflow.
    if (width <= 0 || height <= 0) {
        throw UsageError("geometry " + geometry(width, height) +
                         ": width and height must be positive");
    }
    const std::string limit = std::to_string(std::numeric_limits<std::int32_t>::max());
    // frameBytes and imageBytes give an empty result for a size beyond the limit. Code further
    // down dereferences them untested, which is valid only for values that went through this
    // function.
    if (!frameBytes(width, height, pixelFormat)) {
        throw UsageError("geometry " + geometry(width, height) + " overflows: a frame of " +
                         std::string(pixelFormatDescription(pixelFormat)) +
                         " samples would exceed " + limit + " bytes");
    }
    if (!imageBytes(width, height, depth)) {
        throw UsageError("geometry " + geometry(width, height) + " overflows: a " +
                         std::to_string(depth) + "-bit image would exceed " + limit + " bytes");
    }
}

bool isPgmName(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        // tolower is undefined for negative values other than EOF, which a plain char can hold for
        // non-ASCII bytes; hence the detour through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".pgm";
}

// The format here is the one to convert with; for a PGM its size and sample type come from the
// header, not from the options.
struct Input {
    Bytes bytes;
    std::size_t samplesAt = 0;  // where the samples start in bytes
    RawFrameFormat format{};
};

// Expects a format that has passed checkGeometry. The size of one frame is also the read limit, so
// a longer file is accepted and its first frame used.
Input readRaw(const ConvertOptions& options, RawFrameFormat format) {
    const std::size_t needed = *frameBytes(format.width, format.height, format.pixelFormat);
    Input in{readFile(options.input, needed), 0, format};
    if (in.bytes.size() < needed) {
        throw UsageError("'" + options.input + "' holds " + std::to_string(in.bytes.size()) +
                         " bytes, shorter than one " +
                         frameName(format.width, format.height, format.pixelFormat) + " (" +
                         std::to_string(needed) + " bytes)");
    }
    return in;
}

// A PGM brings its own geometry and sample size; flags that say otherwise are errors.
Input readPgm(const ConvertOptions& options, RawFrameFormat format) {
    // The header is looked for in the first MiB, so that only one frame of a long file
    // is ever loaded.
    PgmHeader header;
    const Bytes start = readFile(options.input, 1 << 20);
    try {
        header = parsePgmHeader(start);
    } catch (const UsageError& e) {
        // The parser sees bytes and not a path, so the file name is added to its message here.
        throw UsageError("'" + options.input + "': " + e.what());
    }
    // Two-byte PGM samples are stored with the high byte first, hence the big-endian format for a
    // maxval other than 255.
    const int pixelFormat = header.maxval == 255 ? kPixel8 : kPixel16BigEndian;
    // Width and height hold defaults when no flag was given. Without the test of widthGiven, a 640
    // x 480 file and no flags would be refused for not being 1280 wide.
    const bool widthDiffers = options.widthGiven && options.width != header.width;
    const bool heightDiffers = options.heightGiven && options.height != header.height;
    if (widthDiffers || heightDiffers) {
        // Name only what the user wrote: an option left at its default said nothing.
        std::string given;
        if (options.widthGiven && options.heightGiven) {
            given = geometry(options.width, options.height) + " given by --width and --height";
        } else if (options.widthGiven) {
            given = "width " + std::to_string(options.width) + " given by --width";
        } else {
            // Reached with the height flag alone, since one of the two differences must have been
            // found to get here.
            given = "height " + std::to_string(options.height) + " given by --height";
        }
        throw UsageError("'" + options.input + "' is " + geometry(header.width, header.height) +
                         ", not the " + given);
    }
    // Compares the resolved formats, not the spelling of the names.
    if (options.pixelFormatGiven && lookUpPixelFormat(options.pixelFormat) != pixelFormat) {
        throw UsageError("'" + options.input + "' holds " +
                         std::string(pixelFormatDescription(pixelFormat)) +
                         " samples (PGM maxval " + std::to_string(header.maxval) +
                         "), not --pixel-format " + options.pixelFormat);
    }
    format.width = header.width;
    format.height = header.height;
    format.pixelFormat = pixelFormat;
    // loadInput leaves PGM input unchecked because the header may replace its geometry, so the
    // check happens here on the final values.
    checkGeometry(format.width, format.height, pixelFormat, options.depth);
    const std::size_t needed = *frameBytes(format.width, format.height, pixelFormat);
    // The samples stay where they were read, behind the header.
    Input in{readFile(options.input, header.dataOffset + needed), header.dataOffset, format};
    // Without the min, a second read that returned fewer bytes than the header would wrap the
    // unsigned difference round to a huge count and pass the test below. With 10 bytes read and a
    // 15-byte header, present is 0.
    const std::size_t present = in.bytes.size() - std::min(in.bytes.size(), header.dataOffset);
    if (present < needed) {
        throw UsageError("'" + options.input + "' holds " + std::to_string(present) +
                         " bytes of samples, shorter than one " +
                         frameName(format.width, format.height, pixelFormat) + " (" +
                         std::to_string(needed) + " bytes)");
    }
    return in;
}

Input loadInput(const ConvertOptions& options) {
    const MosaicCode& code = lookUpCode(options.code);
    RawFrameFormat format{};
    format.width = options.width;
    format.height = options.height;
    format.firstRowBlue = code.firstRowBlue;
    format.firstPixelGreen = code.firstPixelGreen;
    format.monochrome = code.monochrome;
    format.interlaced = code.interlaced;
    format.complementaryMosaic = code.complementaryMosaic;
    format.bottomUp = options.bottomUp ? 1 : 0;
    // Looked up before the kind of input is known, so an unknown name is an error for a PGM too,
    // even though readPgm then sets the format from the header.
    format.pixelFormat = lookUpPixelFormat(options.pixelFormat);
    if (!options.input.empty() && isPgmName(options.input)) {
        return readPgm(options, format);
    }
    checkGeometry(format.width, format.height, format.pixelFormat, options.depth);
    if (!options.input.empty()) {
        return readRaw(options, format);
    }
    // No input name: the chart is generated for this geometry and mosaic, and its samples start at
    // offset 0.
    return {chartFrame(format), 0, format};
}

// Pixel format and geometry are taken from the frame format, because a PGM may have replaced what
// the options say.
std::string combination(const ConvertOptions& options, const RawFrameFormat& format) {
    return "code " + options.code + ", pixel format " +
           std::string(pixelFormatName(format.pixelFormat)) + ", method " +
           std::to_string(options.settings.method) + ", depth " + std::to_string(options.depth) +
           ", " + geometry(format.width, format.height);
}

}  // namespace

RawInput loadRawInput(const ConvertOptions& options) {
    Input in = loadInput(options);
    return {std::move(in.bytes), in.format};
}

void runConvert(const ConvertOptions& options) {
    // These two checks need the options alone, so a wrong output name or depth fails before the
    // input is read.
    const ImageFileKind kind = imageFileKind(options.output);
    checkImageFileDepth(kind, options.depth);
    Input in = loadInput(options);
    // Needs the format as loaded, so it cannot move ahead of loadInput.
    const BuiltSettings built = buildSettings(options.settings, in.format);
    // The one image buffer: the conversion writes it and the encoder reads it.
    Bytes out(*imageBytes(in.format.width, in.format.height, options.depth),
              static_cast<std::uint8_t>(options.prefill));
    {
        // The workers end before the output is opened, so a signal during the write
        // reaches this thread alone.
        ParallelConverter converter(options.threads);
        // samplesAt steps over a PGM header. A refusal throws before the output file is opened.
        if (!converter.Convert(out.data(), in.bytes.data() + in.samplesAt, options.depth, in.format,
                               built.settings)) {
            throw RefusedError("the conversion refuses this combination: " +
                               combination(options, in.format));
        }
    }
    // Move-assigning an empty vector gives up the frame's memory before encoding starts; clear()
    // would keep the capacity.
    in.bytes = Bytes();
    // The optional lets the file be constructed inside the try block and still live after it.
    std::optional<OutputFile> opened;
    try {
        opened.emplace(options.output, OutputFileOptions{.replaceReadOnly = options.force});
    } catch (const ReadOnlyOutputError& e) {
        throw OutputError(std::string(e.what()) + " (--force replaces it)");
    }
    OutputFile& file = *opened;
    const OutputImage image{out, in.format.width, in.format.height, options.depth};
    writeImage(image, kind, [&file](std::span<const std::uint8_t> bytes) { file.write(bytes); });
    // Comes after the last byte has been written: an exception from the encoder or from a write
    // skips the commit.
    file.commit();
}

}  // namespace vobx::tools
