/*
 * Translates the element's settings into the record the conversion reads: colour fields,
 * fixed-point matrices, tone tables and a table that widens samples to 16 bits. setColourFields is
 * the common start. The white balance functions run it on a temporary record and copy back only
 * the gain and white balance, while StreamSettings::rebuild runs it on the stream's own record.
 * There the order matters: tone comes first, then its 16-bit table, then the widening table that
 * absorbs it. The record can end up pointing into widening_, so that table must live as long as
 * the record is used.
 */
#include "gstreamer/element_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vobx::gstreamer {
namespace {

// Fixed point with 12 fraction bits, cut toward zero and held to the 16-bit range: 1.5 gives 6144,
// while 8.0 would be 32768 and gives 32767.
std::int16_t fixedValue(double v) {
    const double scaled = std::trunc(v * 4096.0);
    // The negated test is true for NaN, whose conversion to an integer would be undefined.
    if (!(scaled >= std::numeric_limits<std::int16_t>::min())) {
        return std::numeric_limits<std::int16_t>::min();  // NaN too
    }
    return static_cast<std::int16_t>(
        std::min<double>(scaled, std::numeric_limits<std::int16_t>::max()));
}

// Tone parameters as the tone record stores them: hundredths, and ten-thousandths of
// full scale for the brightness.
std::int32_t toneUnits(double value, double scale) {
    // Rounding matters because a decimal setting can land just under its step: 0.29 * 100 is
    // slightly below 29 in doubles and would truncate to 28.
    return static_cast<std::int32_t>(std::lround(value * scale));
}

void copyColour(const ConversionSettings& from, ElementSettings& to) {
    to.gain = from.gain;
    to.wbU = from.wbU;
    to.wbV = from.wbV;
}

void checkTone(std::int32_t status) {
    if (status != kOk) {
        throw std::bad_alloc();  // the values were range-checked, so only memory is short
    }
}

}  // namespace

FixedMatrix toFixed(const Matrix3& m) {
    FixedMatrix f{};
    // Fixed rows are blue, green, red and so are their first three columns.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Both axes are reversed, so f[0] comes from m[8] and f[8] from m[2]. The fourth
            // column keeps the zeros it was initialised with.
            f[static_cast<std::size_t>(4 * r + c)] =
                fixedValue(m[static_cast<std::size_t>(3 * (2 - r) + (2 - c))]);
        }
    }
    return f;
}

int effectiveCorrectionMatrix(const ElementSettings& settings) {
    // The comparisons are exact, so any departure from neutral counts. Saturation 1.2 with matrix
    // 0 selects the implied matrix, but an explicit selection is kept.
    const bool adjusted = settings.satU != 1.0 || settings.satV != 1.0 || settings.hue != 0.0 ||
                          settings.gain != 1.0 || settings.wbU != 0.0 || settings.wbV != 0.0;
    return settings.correctionMatrix == 0 && adjusted ? kImpliedCorrectionMatrix
                                                      : settings.correctionMatrix;
}

void setColourFields(const ElementSettings& settings, ConversionSettings& record) {
    record.correctionMatrix = effectiveCorrectionMatrix(settings);
    record.satU = settings.satU;
    record.satV = settings.satV;
    record.hue = settings.hue;
    record.gain = settings.gain;
    record.wbU = settings.wbU;
    record.wbV = settings.wbV;
    const FixedMatrix custom = toFixed(settings.customMatrix);
    std::copy(custom.begin(), custom.end(), record.customMatrix);
    record.matrixDirty = 1;
}

ConversionSettings colourRecord(const ElementSettings& settings) {
    ConversionSettings record;
    setColourFields(settings, record);
    return record;
}

CorrectionMatrixTable correctionTable(const ElementSettings& settings) {
    CorrectionMatrixTable table;
    for (int i = 0; i < kCorrectionSlots; ++i) {
        if (const auto& slot = settings.slots[static_cast<std::size_t>(i)]) {
            // Element slots count from 0 and table slots from 1, so the first lands in table slot
            // 1. Unset slots stay empty.
            table.slots[static_cast<std::size_t>(i + 1)] = toFixed(*slot);
        }
    }
    return table;
}

std::array<double, 3> whiteBalanceColour(const ElementSettings& settings) {
    return WhiteBalanceToColor(colourRecord(settings));
}

bool setWhiteBalanceColour(ElementSettings& settings, const std::array<double, 3>& colour) {
    // Working on a copy leaves the settings untouched when the colour is refused.
    ConversionSettings record = colourRecord(settings);
    if (!WhiteBalanceFromColor(record, colour[0], colour[1], colour[2])) {
        return false;
    }
    copyColour(record, settings);
    return true;
}

bool onePushWhiteBalance(ElementSettings& settings, const std::array<double, 3>& colour) {
    ConversionSettings record = colourRecord(settings);
    // colourRecord has already replaced 0 if any adjustment was set, so this is reached with
    // neutral settings. The choice is not copied back; effectiveCorrectionMatrix makes it again
    // once the new values differ from neutral.
    if (record.correctionMatrix == 0) {
        record.correctionMatrix = kImpliedCorrectionMatrix;  // the white balance selects it
    }
    if (!OnePushWhiteBalance(record, correctionTable(settings), colour[0], colour[1], colour[2])) {
        return false;
    }
    copyColour(record, settings);
    return true;
}

void StreamSettings::rebuild(const ElementSettings& settings, const InputLayout& input,
                             Widening widening) {
    setColourFields(settings, record_);
    record_.demosaicMethod = settings.method;
    record_.flipX = settings.flipX ? 1 : 0;
    record_.flipY = settings.flipY ? 1 : 0;
    interlaced_ = settings.interlaced;
    RebuildColorMatrix(record_, correctionTable(settings));

    const bool neutralTone =
        settings.gamma == 1.0 && settings.contrast == 1.0 && settings.brightness == 0.0;
    // A table given by the user wins over gamma, contrast and brightness, which are then ignored.
    if (!settings.toneTable.empty()) {
        checkTone(SetToneTable(record_, tones_, settings.toneTable.data(),
                               static_cast<std::uint32_t>(settings.toneTable.size()),
                               kToneSelector));
    } else if (!neutralTone) {
        checkTone(SetGamma(record_, tones_, toneUnits(settings.gamma, 100), kToneSelector));
        checkTone(SetContrast(record_, tones_, toneUnits(settings.contrast, 100), kToneSelector));
        checkTone(
            SetBrightness(record_, tones_, toneUnits(settings.brightness, 10000), kToneSelector));
    } else {
        // Size 0 is what switches tone off; pointers from an earlier rebuild may remain, so the
        // code below tests the size before using the table.
        record_.toneTableSize = 0;
    }
    const std::int32_t pixelFormat = conversionPixelFormat(input);
    const bool words = pixelFormat == kPixel16BigEndian || pixelFormat == kPixel16LittleEndian;
    const bool little = pixelFormat == kPixel16LittleEndian;
    if (words && !PrepareToneTable16(record_, tones_, little)) {
        throw std::bad_alloc();
    }
    // Packed layouts other than MIPI are unpacked to words already widened.
    const bool storedAsWords =
        input.layout == SampleLayout::k16Little || input.layout == SampleLayout::k16Big;
    // No table is needed for samples not stored as 16-bit words, for those already filling the
    // word, or when the rows are widened during staging.
    if (!storedAsWords || input.bits == 16 || widening != Widening::kByTable) {
        return;
    }
    // Tables are indexed by a sample's two bytes read as a little-endian word.
    auto index = [little](unsigned word) {
        // Big-endian bytes 12 34 (hex) read as the little-endian word 0x3412, which the swap turns
        // into 0x1234. The swap is its own inverse, so it converts both from entry number to
        // sample and from sample to entry number.
        return little ? word : (word >> 8 | (word & 0xff) << 8);
    };
    if (!widening_) {
        widening_.reset(new std::uint16_t[kToneTable16Entries]);
    }
    // This must be read before the record is pointed at the widening table below.
    const std::uint16_t* tone = record_.toneTableSize != 0 ? record_.toneTable16 : nullptr;
    const unsigned mask = (1u << input.bits) - 1;
    for (unsigned i = 0; i < kToneTable16Entries; ++i) {
        // Bits above the sample's depth are dropped: for 12 bits the mask is 0xfff. The widened
        // value goes through index again because the tone table is also indexed in stored byte
        // order, so one lookup does both widening and tone.
        const std::uint16_t wide = widenedSample(index(i) & mask, input.bits);
        widening_[i] = tone ? tone[index(wide)] : wide;
    }
    record_.toneTable16 = widening_.get();
    if (record_.toneTableSize == 0) {
        record_.toneTableSize = 256;  // any size but 0 makes the conversion use the table
    }
}

}  // namespace vobx::gstreamer
