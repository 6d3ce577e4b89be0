#pragma once

// The demosaic element's settings as its properties hold them, and the conversion record
// built from them for one stream. Portable: no GStreamer call is made here.

#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gstreamer/frame_layout.h"

namespace vobx::gstreamer {

// A 3 x 3 colour matrix, rows red, green, blue producing, columns red, green, blue read.
using Matrix3 = std::array<double, 9>;

// Slots the correction-matrix indices 1 .. 13 select.
inline constexpr int kCorrectionSlots = 13;

// The index (the identity) that colour adjustments select when correction-matrix is 0, as
// the command-line program's do when no index is given.
inline constexpr int kImpliedCorrectionMatrix = 14;

// The property values. Colour values in the conversion's own units (saturation factors,
// hue in degrees, white balance as the share of Y added to U and V times 2, gain on Y);
// tone values as factors, turned into the tone record's hundredths and ten-thousandths of
// full scale when applied.
struct ElementSettings {
    int method = 2;
    int correctionMatrix = 0;
    std::array<std::optional<Matrix3>, kCorrectionSlots> slots;
    Matrix3 customMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double satU = 1.0;
    double satV = 1.0;
    double hue = 0.0;
    double gain = 1.0;
    double wbU = 0.0;
    double wbV = 0.0;
    double gamma = 1.0;
    double contrast = 1.0;
    double brightness = 0.0;
    std::vector<std::uint8_t> toneTable;  // empty, or 256 output levels
    bool flipX = false;
    bool flipY = false;
    bool interlaced = false;
    unsigned threads = 0;  // 0: the machine's cores, at most 8
};

// The fixed 4.12 form of a 3 x 3 matrix (blue, green, red order, fourth column 0), each
// value truncated toward zero and kept within the 16-bit range.
FixedMatrix toFixed(const Matrix3& m);

// The index the conversion uses: correction-matrix, or the identity (14) when it is 0 and a
// saturation, the hue, the gain or a white balance is not neutral.
int effectiveCorrectionMatrix(const ElementSettings& settings);

// The conversion's colour fields (index, custom matrix, adjustments) of `settings`, and a
// record with them and defaults elsewhere.
void setColourFields(const ElementSettings& settings, ConversionSettings& record);
ConversionSettings colourRecord(const ElementSettings& settings);
CorrectionMatrixTable correctionTable(const ElementSettings& settings);

// The colour a neutral white becomes, and the gain and white balance that make white
// become (r, g, b); false, nothing changed, unless both saturations are above 0.05.
std::array<double, 3> whiteBalanceColour(const ElementSettings& settings);
bool setWhiteBalanceColour(ElementSettings& settings, const std::array<double, 3>& colour);

// One-push white balance from the colour (r, g, b) a grey object has before colour
// correction, at correction matrix 0 as at the identity it then selects: false, nothing
// changed, for correction matrix 16 or a black colour.
bool onePushWhiteBalance(ElementSettings& settings, const std::array<double, 3>& colour);

// The record one stream converts with, and the tone storage it refers to.
class StreamSettings {
  public:
    // Rebuilds the record for frames of `input`: flips, method and interlacing copied, the
    // matrix composed, the tone table built (the 16-bit table for word input). N-bit words
    // widened by table get a 16-bit table that widens them and then applies the tone
    // table, if any. Lets std::bad_alloc through.
    void rebuild(const ElementSettings& settings, const InputLayout& input, Widening widening);

    const ConversionSettings& record() const { return record_; }
    bool interlaced() const { return interlaced_; }

  private:
    ToneStore tones_;
    std::unique_ptr<std::uint16_t[]> widening_;
    bool interlaced_ = false;
    ConversionSettings record_;
};

}  // namespace vobx::gstreamer
