#pragma once

// The conversion settings a command line chooses: the flags that set them, the parsing
// of their values, and the one place where they become a ConversionSettings record with
// its composed colour matrix and its tone tables.

#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace vobx::tools {

// Index that colour adjustments imply when no --matrix-index is given: the identity base.
inline constexpr int kImpliedMatrixIndex = 14;

struct SettingsOptions {
    int method = 1;
    bool flipX = false;
    bool flipY = false;
    std::optional<int> matrixIndex;
    std::optional<FixedMatrix> customMatrix;
    // The colour values as the control interface takes them: factors, degrees, and the
    // white balance as the share of Y added to U and V, times 2.
    std::optional<double> saturation;  // both U and V
    std::optional<double> satU;
    std::optional<double> satV;
    std::optional<double> hue;
    std::optional<double> gain;
    std::optional<double> wbU;
    std::optional<double> wbV;
    std::optional<std::array<double, 3>> white;
    // Tone parameters: gamma and contrast in hundredths, brightness in ten-thousandths of
    // full scale.
    std::optional<std::int32_t> gamma;
    std::optional<std::int32_t> contrast;
    std::optional<std::int32_t> brightness;
    std::string toneTableFile;
};

// Value parsers of the flags. Each throws UsageError naming the flag and the text.
int parseMatrixIndex(const std::string& flag, const std::string& text);
FixedMatrix parseCustomMatrix(const std::string& flag, const std::string& text);
double parseColourValue(const std::string& flag, const std::string& text);            // finite
std::array<double, 3> parseColour(const std::string& flag, const std::string& text);  // R,G,B
std::int32_t parseToneParameter(const std::string& flag, const std::string& text);    // 32-bit
std::int32_t parseGamma(const std::string& flag, const std::string& text);  // also above 0

// Adds the settings flags to a command; they fill options when it is parsed. A
// malformed value is a CLI::ValidationError.
void addSettingsOptions(CLI::App& command, SettingsOptions& options);

// A settings record with the tone tables it refers to. Movable: the tables stay where
// they are, and a moved record points into its new home for the matrix.
struct BuiltSettings {
    std::unique_ptr<ToneStore> tones = std::make_unique<ToneStore>();
    ConversionSettings settings;
};

// The record for converting frames of `format`: the matrix composed, the tone record set
// and, for 16-bit input, the 16-bit table built. Throws UsageError for flags that
// contradict each other or would have no effect, and for an unusable tone table file.
BuiltSettings buildSettings(const SettingsOptions& options, const RawFrameFormat& format);

}  // namespace vobx::tools
