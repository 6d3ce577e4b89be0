#pragma once

// `vobx convert`: one raw frame (a raw file, a PGM or the built-in chart) through
// ConvertRawFrame, or a parallel converter with the same bytes, into a PNG, a bitmap or
// the raw output buffer.

#include <vobx/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/settings_options.h"

namespace vobx::tools {

struct ConvertOptions {
    std::string input;  // empty: the built-in test chart
    std::string output;
    int width = 1280;
    int height = 1024;
    bool widthGiven = false;
    bool heightGiven = false;
    std::string code = "GRBG";
    std::string pixelFormat = "8";
    bool pixelFormatGiven = false;
    int depth = 24;
    bool bottomUp = false;
    int prefill = 0;     // every output byte before the conversion
    int threads = 1;     // workers of the conversion; 1 converts with ConvertRawFrame alone
    bool force = false;  // replace a read-only output file
    SettingsOptions settings;
};

// The input frame as runConvert reads it: a raw file, a PGM or the built-in chart.
struct RawInput {
    std::vector<std::uint8_t> bytes;
    RawFrameFormat format{};
};
// Throws UsageError for a bad argument or input.
RawInput loadRawInput(const ConvertOptions& options);

// Converts and writes the output. Throws UsageError for a bad argument or input,
// RefusedError when the conversion refuses, OutputError when the file cannot be written;
// the output file is then left as it was.
void runConvert(const ConvertOptions& options);

}  // namespace vobx::tools
