/*
 * Packs the settings into one flat byte record and unpacks such a record again. Encoding gathers
 * the head fields, writes them at fixed offsets and appends the tone bytes. Decoding checks size,
 * method and matrix index first and yields a SettingsRecord that is independent of the live
 * settings. applySettingsRecord is the one step that changes the settings, and it obtains tone
 * storage before touching them.
 */
#include "settings/settings_record.h"

#include <algorithm>

#include "conversion/method_sets.h"
#include "settings/byte_order.h"

namespace vobx::settings {
namespace {

// Writes 88 bytes at p, which the caller must provide: four 32-bit integers at 0 to 15, six
// doubles at 16 to 63 and twelve 16-bit coefficients from 64. decodeHead mirrors these offsets and
// the colour order, so both must change together.
void encodeHead(const SettingsHead& head, std::uint8_t* p) {
    writeLe32(p, static_cast<std::uint32_t>(head.correctionMatrix));
    writeLe32(p + 4, static_cast<std::uint32_t>(head.demosaicMethod));
    writeLe32(p + 8, static_cast<std::uint32_t>(head.flipX));
    writeLe32(p + 12, static_cast<std::uint32_t>(head.flipY));
    const double colour[6] = {head.satU, head.satV, head.hue, head.wbU, head.wbV, head.gain};
    for (int i = 0; i < 6; ++i) {
        writeLeDouble(p + 16 + 8 * i, colour[i]);
    }
    for (int i = 0; i < 12; ++i) {
        writeLe16(p + kCustomMatrixOffset + 2 * i,
                  static_cast<std::uint16_t>(head.customMatrix[i]));
    }
}

SettingsHead decodeHead(const std::uint8_t* p) {
    SettingsHead head;
    head.correctionMatrix = static_cast<std::int32_t>(readLe32(p));
    head.demosaicMethod = static_cast<std::int32_t>(readLe32(p + 4));
    head.flipX = static_cast<std::int32_t>(readLe32(p + 8));
    head.flipY = static_cast<std::int32_t>(readLe32(p + 12));
    double* colour[6] = {&head.satU, &head.satV, &head.hue, &head.wbU, &head.wbV, &head.gain};
    for (int i = 0; i < 6; ++i) {
        *colour[i] = readLeDouble(p + 16 + 8 * i);
    }
    for (int i = 0; i < 12; ++i) {
        head.customMatrix[i] = static_cast<std::int16_t>(readLe16(p + kCustomMatrixOffset + 2 * i));
    }
    return head;
}

// The kept tail of a record: 0, 256 or 268 bytes, nullopt for any other tail.
std::optional<std::size_t> keptToneSize(std::size_t tail) {
    // Capping first makes any longer tail count as a full tone record: 300 becomes 268 and is
    // kept, while 260 stays 260 and is refused.
    const std::size_t n = std::min(tail, kToneRecordBytes);
    if (n != 0 && n != kRawToneBytes && n != kToneRecordBytes) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

SettingsHead headOf(const ConversionSettings& settings) {
    SettingsHead head;
    head.correctionMatrix = settings.correctionMatrix;
    head.demosaicMethod = settings.demosaicMethod;
    head.flipX = settings.flipX;
    head.flipY = settings.flipY;
    head.satU = settings.satU;
    head.satV = settings.satV;
    head.hue = settings.hue;
    head.wbU = settings.wbU;
    head.wbV = settings.wbV;
    head.gain = settings.gain;
    std::copy_n(settings.customMatrix, 12, head.customMatrix.begin());
    return head;
}

// The integers are written one by one after the 256 table bytes, so the stored form is
// little-endian whatever the host's byte order: gamma at 256, contrast at 260, brightness at 264.
std::array<std::uint8_t, kToneRecordBytes> toneBytes(const ToneTable& tone) {
    std::array<std::uint8_t, kToneRecordBytes> bytes{};
    std::copy_n(tone.table, kRawToneBytes, bytes.begin());
    writeLe32(bytes.data() + 256, static_cast<std::uint32_t>(tone.gamma));
    writeLe32(bytes.data() + 260, static_cast<std::uint32_t>(tone.contrast));
    writeLe32(bytes.data() + 264, static_cast<std::uint32_t>(tone.brightness));
    return bytes;
}

std::vector<std::uint8_t> encodeCameraRecord(const ConversionSettings& settings) {
    // The clamp keeps the copy below inside the 268 bytes of toneBytes: a negative size gives 0
    // and 400 gives 268. A missing table gives 0 whatever toneTableSize says.
    const std::size_t tone =
        settings.toneTable8 ? static_cast<std::size_t>(std::clamp(
                                  settings.toneTableSize, 0, static_cast<int>(kToneRecordBytes)))
                            : 0;
    std::vector<std::uint8_t> bytes(kHeadBytes + tone);
    encodeHead(headOf(settings), bytes.data());
    if (tone != 0) {
        const auto stored = toneBytes(*settings.toneTable8);
        std::copy_n(stored.begin(), tone, bytes.begin() + kHeadBytes);
    }
    return bytes;
}

bool cameraRecordSizeAccepted(std::size_t size) {
    // The first test must come first, as the unsigned subtraction would wrap for a size below 88.
    // Sizes 88, 344 and 356 pass; 87 and 188 do not.
    return size >= kHeadBytes && keptToneSize(size - kHeadBytes).has_value();
}

std::optional<SettingsRecord> decodeCameraRecord(std::span<const std::uint8_t> bytes) {
    if (!cameraRecordSizeAccepted(bytes.size())) {
        return std::nullopt;
    }
    SettingsRecord record;
    record.head = decodeHead(bytes.data());
    // An index or method of -1 is allowed here; it is the value that applyModelDefaults later
    // treats as not chosen yet.
    if (!methodIn(kRecordedMethods, record.head.demosaicMethod) ||
        record.head.correctionMatrix < -1 || record.head.correctionMatrix > 16) {
        return std::nullopt;
    }
    // The size check at the top has already ruled out nullopt, so the dereference holds.
    record.toneSize = *keptToneSize(bytes.size() - kHeadBytes);
    std::copy_n(bytes.begin() + kHeadBytes, record.toneSize, record.tone.begin());
    return record;
}

bool applySettingsRecord(const SettingsRecord& record, ConversionSettings& settings,
                         ToneStore& store) {
    ToneTable* tone = nullptr;
    // Allocation is the only step that reports failure, so it runs before the first assignment;
    // moved further down, a failure would leave the settings half changed.
    if (record.toneSize != 0) {
        tone = store.ensureRecord();
        if (!tone) {
            return false;
        }
    }
    const SettingsHead& head = record.head;
    settings.correctionMatrix = head.correctionMatrix;
    settings.demosaicMethod = head.demosaicMethod;
    settings.flipX = head.flipX;
    settings.flipY = head.flipY;
    settings.satU = head.satU;
    settings.satV = head.satV;
    settings.hue = head.hue;
    settings.wbU = head.wbU;
    settings.wbV = head.wbV;
    settings.gain = head.gain;
    std::copy(head.customMatrix.begin(), head.customMatrix.end(), settings.customMatrix);
    if (!tone) {
        store.release(settings);
    } else {
        // The 16-bit table was derived from the previous tone bytes, so it goes before the new
        // ones are copied in.
        store.freeTable16(settings);
        const std::uint8_t* p = record.tone.data();
        std::copy_n(p, std::min(record.toneSize, kRawToneBytes), tone->table);
        // A 256-byte tail carries no gamma, contrast or brightness, so those three keep whatever
        // the tone record already held.
        if (record.toneSize == kToneRecordBytes) {
            tone->gamma = static_cast<std::int32_t>(readLe32(p + 256));
            tone->contrast = static_cast<std::int32_t>(readLe32(p + 260));
            tone->brightness = static_cast<std::int32_t>(readLe32(p + 264));
        }
        // The settings receive the pointer from ensureRecord, not a copy of the table, and the
        // size decides how many bytes a later encodeCameraRecord writes out.
        settings.toneTable8 = tone;
        settings.toneTableSize = static_cast<std::int32_t>(record.toneSize);
    }
    // Set on both paths, even when the new head equals the old one.
    settings.matrixDirty = 1;
    return true;
}

}  // namespace vobx::settings
