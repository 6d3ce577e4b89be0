// Tone tables. The parameter curve adds the brightness, scales around the middle level by
// the contrast, clips to the full scale and raises the result to the power 1 / gamma,
// normalised so that full scale stays full scale. The 16-bit table is either the same
// curve at 16 bits or a linear interpolation of the 256-byte table.

#include <vobx/tone.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vobx {
namespace {

// These two lengths also serve as the state of a tone table: toneTableSize is 256 for bare curve
// bytes, 268 when gamma, contrast and brightness are valid too, and 0 when the table is switched
// off. The size decides whether the parameters are read at all.
constexpr std::uint32_t kRawSize = 256;
constexpr std::uint32_t kFullSize = 268;

struct Curve {
    double p;      // power: 1 / gamma
    double c;      // full scale to the power (1 - p)
    double b;      // brightness in levels
    double k;      // contrast factor
    double pivot;  // middle level
    double full;   // full scale
};

// Both depths share this. Brightness is scaled so that it shifts by the same fraction of the
// range: 1000 adds 25.6 levels at 8 bits and 6553.6 at 16. Gamma must be above 0, which the
// builders check first, because it is a divisor here. Gamma 100 gives p = 1 and c = 1, a straight
// line.
Curve curveOf(const ToneTable& tone, double full, double pivot, double levelsPerUnit) {
    Curve curve;
    curve.p = 1 / (tone.gamma * 0.01);
    curve.c = std::pow(full, 1 - curve.p);
    curve.b = tone.brightness * levelsPerUnit;
    curve.k = tone.contrast;
    curve.pivot = pivot;
    curve.full = full;
    return curve;
}

// The curve at input level i. Contrast pivots on the middle level after the brightness
// is added; levels are cut toward zero. Powers that overflow (gammas near 0) give an
// infinite or NaN product; such values are kept inside the scale.
int level(const Curve& curve, int i) {
    // The cut happens before the pivot is added back, so it pulls levels toward the middle from
    // both sides: at contrast 50, input 127 gives -0.5, cut to 0, and lands on 128.
    const double v = std::trunc((i + curve.b - curve.pivot) * curve.k * 0.01) + curve.pivot;
    if (v > curve.full) {
        return static_cast<int>(curve.full);
    }
    if (v < 0) {
        return 0;
    }
    // With gamma 200 and the other two neutral, 8-bit level 64 becomes 8 * 15.97 = 127.7, cut to
    // 127.
    const double out = std::trunc(std::pow(v, curve.p) * curve.c);
    // The negated test also catches NaN, which must not reach the integer cast. At 16 bits gamma 1
    // can produce it: the power overflows while c underflows to 0.
    if (!(out >= 0)) {
        return 0;
    }
    return static_cast<int>(std::min(out, curve.full));
}

// Turns 0x1234 into 0x3412. It is applied to the index of a table entry, not to its value, so a
// sample whose bytes are in the other order can look itself up unswapped.
std::uint16_t byteSwapped(int i) {
    return static_cast<std::uint16_t>((i >> 8) | ((i & 0xff) << 8));
}

// Entry h * 256 + l lies l / 256 of the way from t[h] to t[h + 1], scaled by 256. The other byte
// order only exchanges the roles of h and l in the index.
void interpolate(std::uint16_t* table, const std::uint8_t* t, bool littleEndian) {
    for (int h = 0; h < 256; ++h) {
        const int y0 = t[h];
        int y1;
        if (h < 255) {
            y1 = t[h + 1];
        } else {
            // The last segment continues the slope of the one before, within 0..256.
            y1 = 2 * t[255] - t[254];
            // A limit of 256 keeps the sum within 16 bits: t[255] = 255 with y1 = 256 ends at 255
            // * 1 + 256 * 255 = 65535.
            if (y1 < 0 || y1 > 256) {
                y1 = t[254] < t[255] ? 256 : 0;
            }
        }
        for (int l = 0; l < 256; ++l) {
            const auto value = static_cast<std::uint16_t>(y0 * (256 - l) + y1 * l);
            table[littleEndian ? h * 256 + l : l * 256 + h] = value;
        }
    }
}

// Shared body of the three setters; the member pointer picks the field. The 8-bit curve is rebuilt
// at once, but a 16-bit table keeps its old contents until it is prepared or refreshed.
std::int32_t setParameter(ConversionSettings& settings, ToneStore& store, std::int32_t selector,
                          std::int32_t ToneTable::*field, std::int32_t value) {
    if (selector != kToneSelector) {
        return kSelectorNotSupported;
    }
    // Must be read before ensureRecord, which creates the record and would hide that it is new.
    const bool existed = store.record() != nullptr;
    ToneTable* tone = store.ensureRecord();
    if (!tone) {
        return kOutOfMemory;
    }
    // Parameters of a raw table (or of none) are not valid: the other two start neutral.
    if (!existed || settings.toneTableSize < static_cast<std::int32_t>(kFullSize)) {
        tone->gamma = 100;
        tone->contrast = 100;
        tone->brightness = 0;
    }
    tone->*field = value;
    settings.toneTable8 = tone;
    settings.toneTableSize = kFullSize;
    BuildToneTable8(*tone);
    return kOk;
}

// Reports the neutral value, not an error, when the current table is raw, switched off or absent.
std::int32_t getParameter(const ConversionSettings& settings, std::int32_t* out,
                          std::int32_t ToneTable::*field, std::int32_t neutral) {
    if (!out) {
        return kInvalidArg;
    }
    const bool valid =
        settings.toneTable8 && settings.toneTableSize == static_cast<std::int32_t>(kFullSize);
    *out = valid ? settings.toneTable8->*field : neutral;
    return kOk;
}

bool hasTable(const ConversionSettings& settings) {
    return settings.toneTable8 && settings.toneTableSize >= static_cast<std::int32_t>(kRawSize);
}

}  // namespace

ToneStore::ToneStore() = default;
ToneStore::~ToneStore() = default;

// The record keeps its address until release, so settings may point to it across later changes.
// Null means the allocation failed.
ToneTable* ToneStore::ensureRecord() {
    if (!record_) {
        record_.reset(new (std::nothrow) ToneTable{});
    }
    return record_.get();
}

std::uint16_t* ToneStore::ensureTable16() {
    if (!table16_) {
        table16_.reset(new (std::nothrow) std::uint16_t[kToneTable16Entries]());
    }
    return table16_.get();
}

// Exchanges the stored table for the given one and hands the old one back, so it lives as long as
// the caller keeps the result. Passing null uninstalls the table.
std::unique_ptr<std::uint16_t[]> ToneStore::installTable16(ConversionSettings& settings,
                                                           std::unique_ptr<std::uint16_t[]> table) {
    std::swap(table, table16_);
    settings.toneTable16 = table16_.get();
    return table;
}

void ToneStore::freeTable16(ConversionSettings& settings) {
    // Settings may point to a table the store does not own; that pointer is left alone. The
    // comparison has to come before the reset.
    if (settings.toneTable16 == table16_.get()) {
        settings.toneTable16 = nullptr;
    }
    table16_.reset();
}

void ToneStore::release(ConversionSettings& settings) {
    freeTable16(settings);
    if (settings.toneTable8 == record_.get()) {
        settings.toneTable8 = nullptr;
        settings.toneTableSize = 0;
    }
    record_.reset();
}

bool BuildToneTable8(ToneTable& tone) {
    if (tone.gamma <= 0) {
        return false;
    }
    const Curve curve = curveOf(tone, 255, 128, 0.0256);
    for (int i = 0; i < 256; ++i) {
        tone.table[i] = static_cast<std::uint8_t>(level(curve, i));
    }
    return true;
}

// The table needs room for 65536 entries. Gamma is checked before the first write, so a false
// return leaves the old contents intact.
bool BuildToneTable16(std::uint16_t* table, const ToneTable& tone, std::int32_t size,
                      bool littleEndian) {
    if (size != static_cast<std::int32_t>(kFullSize)) {
        interpolate(table, tone.table, littleEndian);
        return true;
    }
    if (tone.gamma <= 0) {
        return false;
    }
    const Curve curve = curveOf(tone, 65535, 32768, 6.5536);
    for (int i = 0; i < 65536; ++i) {
        table[littleEndian ? i : byteSwapped(i)] = static_cast<std::uint16_t>(level(curve, i));
    }
    return true;
}

// Brings the 16-bit table in line with the settings: without a tone table the old one is dropped,
// which counts as success, and a failed build drops it too.
bool PrepareToneTable16(ConversionSettings& settings, ToneStore& store, bool littleEndian) {
    if (hasTable(settings)) {
        std::uint16_t* table = store.ensureTable16();
        if (table &&
            BuildToneTable16(table, *settings.toneTable8, settings.toneTableSize, littleEndian)) {
            settings.toneTable16 = table;
            return true;
        }
        store.freeTable16(settings);
        return false;
    }
    store.freeTable16(settings);
    return true;
}

// Unlike PrepareToneTable16, this keeps an existing 16-bit table both when there is no tone table
// and when the build fails.
bool RefreshToneTable16(ConversionSettings& settings, ToneStore& store, bool littleEndian) {
    if (!hasTable(settings)) {
        return true;
    }
    const bool existed = store.table16() != nullptr;
    std::uint16_t* table = store.ensureTable16();
    if (!table) {
        return false;
    }
    if (!BuildToneTable16(table, *settings.toneTable8, settings.toneTableSize, littleEndian)) {
        // A table created by this call holds only zeros, so it is not left in the store.
        if (!existed) {
            store.freeTable16(settings);
        }
        return false;
    }
    settings.toneTable16 = table;
    return true;
}

std::int32_t SetToneTable(ConversionSettings& settings, ToneStore& store, const std::uint8_t* data,
                          std::uint32_t length, std::int32_t selector) {
    if (selector != kToneSelector) {
        return kSelectorNotSupported;
    }
    if (length == 0) {
        settings.toneTableSize = 0;  // the storage and its old bytes stay
        return kOk;
    }
    // Accepts exactly 256 bytes, or 268 and more, of which the first 268 are used; 257 to 267
    // would cut the parameters short.
    if (length < kRawSize || (length > kRawSize && length < kFullSize) || !data) {
        return kInvalidArg;
    }
    const std::uint32_t n = std::min(length, kFullSize);
    if (n == kFullSize) {
        std::int32_t gamma;
        // Copied out because the caller's bytes may not be aligned for an integer. Checking before
        // the record is touched leaves the current table unchanged on rejection.
        std::memcpy(&gamma, data + offsetof(ToneTable, gamma), sizeof gamma);
        if (gamma <= 0) {
            return kInvalidArg;  // parameters without a curve
        }
    }
    ToneTable* tone = store.ensureRecord();
    if (!tone) {
        return kOutOfMemory;
    }
    // The curve bytes are taken as given, not recomputed from the parameters. A 256-byte load
    // leaves older parameters in the record, and the size stored below marks them invalid.
    std::memcpy(tone, data, n);
    settings.toneTable8 = tone;
    settings.toneTableSize = static_cast<std::int32_t>(n);
    return kOk;
}

// A length of 0 on entry asks only for the size. A short buffer is filled as far as it goes, yet
// the full size is reported: 100 on entry with a raw table copies 100 bytes and returns 256.
std::int32_t GetToneTable(const ConversionSettings& settings, std::uint8_t* buffer,
                          std::uint32_t* length) {
    if (!length) {
        return kInvalidArg;
    }
    const auto size = static_cast<std::uint32_t>(settings.toneTable8 ? settings.toneTableSize : 0);
    if (*length == 0) {
        *length = size;
        return kLengthOnly;
    }
    if (!buffer) {
        return kInvalidArg;
    }
    // Without a record there is no source at all, not even for zero bytes.
    if (const std::uint32_t n = std::min(*length, size); n != 0) {
        std::memcpy(buffer, settings.toneTable8, n);
    }
    *length = size;
    return kOk;
}

std::int32_t GetGamma(const ConversionSettings& settings, std::int32_t* gamma) {
    return getParameter(settings, gamma, &ToneTable::gamma, 100);
}

std::int32_t GetContrast(const ConversionSettings& settings, std::int32_t* contrast) {
    return getParameter(settings, contrast, &ToneTable::contrast, 100);
}

std::int32_t GetBrightness(const ConversionSettings& settings, std::int32_t* brightness) {
    return getParameter(settings, brightness, &ToneTable::brightness, 0);
}

std::int32_t SetGamma(ConversionSettings& settings, ToneStore& store, std::int32_t gamma,
                      std::int32_t selector) {
    // The selector is tested here as well so that a wrong one is reported as unsupported, even
    // when gamma is also invalid.
    if (selector == kToneSelector && gamma <= 0) {
        return kInvalidArg;
    }
    return setParameter(settings, store, selector, &ToneTable::gamma, gamma);
}

// No range check is needed, since level() clips the result: 0 flattens the curve to the middle
// level, and a negative contrast inverts it.
std::int32_t SetContrast(ConversionSettings& settings, ToneStore& store, std::int32_t contrast,
                         std::int32_t selector) {
    return setParameter(settings, store, selector, &ToneTable::contrast, contrast);
}

std::int32_t SetBrightness(ConversionSettings& settings, ToneStore& store, std::int32_t brightness,
                           std::int32_t selector) {
    return setParameter(settings, store, selector, &ToneTable::brightness, brightness);
}

}  // namespace vobx
