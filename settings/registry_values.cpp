/*
 * Turns raw registry reads into settings values and settings into raw registry writes; the caller
 * does the actual queries and writes. On load, a camera's values are first checked for size, then
 * decoded into a SettingsRecord, which the caller applies separately, so a bad value stops the
 * load before any setting changes. Model defaults take a shorter path and go straight into the
 * settings, value by value. On save, the byte layout comes from encodeCameraRecord, whose output
 * is cut into the matrix and tone values.
 */
#include "settings/registry_values.h"

#include <algorithm>
#include <cstdio>

#include "conversion/method_sets.h"
#include "settings/byte_order.h"
#include "settings/camera_payloads.h"

namespace vobx::settings {
namespace {

// The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and comes back as -1 through the
// opposite cast on load.
std::vector<std::uint8_t> dwordBytes(std::int32_t value) {
    std::vector<std::uint8_t> bytes(4);
    writeLe32(bytes.data(), static_cast<std::uint32_t>(value));
    return bytes;
}

std::vector<std::uint8_t> doubleBytes(double value) {
    std::vector<std::uint8_t> bytes(8);
    writeLeDouble(bytes.data(), value);
    return bytes;
}

// The status of a value queried with a buffer of exactly `size` bytes.
std::int32_t exactSizeStatus(const RegistryRead& read, std::size_t size) {
    // A value too long for the buffer gets the same status as one that is too short, so callers
    // see a single code for any wrong size. Other query errors pass through unchanged.
    if (read.status == kStatusMoreData) {
        return kStatusBadLength;
    }
    if (read.status != kStatusOk) {
        return read.status;
    }
    return read.data.size() == size ? kStatusOk : kStatusBadLength;
}

}  // namespace

std::string modelKeyName(std::uint32_t model) {
    char name[8];
    // The mask keeps the result at four digits, which fit the buffer with the terminator: 0x1234A
    // gives "234A".
    std::snprintf(name, sizeof name, "%04X", static_cast<unsigned>(model & 0xFFFFu));
    return name;
}

std::string serialKeyName(std::uint32_t serial) {
    char name[12];
    // The modulo keeps the name at eight digits, so serials that differ by a multiple of 100000000
    // share a key: 123456789 gives "23456789", and 42 gives "00000042".
    std::snprintf(name, sizeof name, "%08u", static_cast<unsigned>(serial % 100000000u));
    return name;
}

std::string cameraKeyPath(std::uint32_t model, std::uint32_t serial) {
    return modelKeyName(model) + "\\" + serialKeyName(serial) + "\\Vobx";
}

std::string matricesKeyPath(std::uint32_t model) {
    return "Matrices\\" + modelKeyName(model);
}

std::string defaultsKeyPath(std::uint32_t model) {
    return "Defaults\\" + modelKeyName(model);
}

std::optional<std::uint32_t> decodeDword(const RegistryRead& read) {
    // The size test must pass before readLe32 runs, because that call takes four bytes from a bare
    // pointer.
    if (read.status != kStatusOk || read.type != kRegDword || read.data.size() != 4) {
        return std::nullopt;
    }
    return readLe32(read.data.data());
}

std::optional<double> decodeDouble(const RegistryRead& read) {
    if (read.status != kStatusOk || read.type != kRegBinary || read.data.size() != 8) {
        return std::nullopt;
    }
    return readLeDouble(read.data.data());
}

std::optional<bool> decodeSwitch(const RegistryRead& read) {
    const auto value = decodeDword(read);
    if (!value) {
        return std::nullopt;
    }
    return *value != 0;
}

std::optional<int> matrixSlotOfName(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    // The rest of the name is ignored, so "A" and "a2" both mean slot 10, and the second of them
    // to arrive counts as a duplicate.
    const char c = name.front();
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

bool ModelMatricesLoad::take(std::string_view name, std::span<const std::uint8_t> data) {
    const auto slot = matrixSlotOfName(name);
    // A refused value leaves the table as it was, including the slots filled by earlier calls.
    if (!slot || table_.slots[*slot]) {
        return false;
    }
    table_.slots[*slot] =
        matrixFromCoefficients(data.first(std::min(data.size(), kMatrixValueBytes)));
    return true;
}

void applyModelDefaults(const ModelDefaultReads& reads, ConversionSettings& settings) {
    // Tested once, before "CM" is stored, so the colour values still apply after "CM" has replaced
    // the -1. Without a usable "CM" the index stays -1, yet colours that were found are taken.
    if (settings.correctionMatrix == -1) {
        if (const auto cm = decodeDword(reads.cm)) {
            settings.correctionMatrix = static_cast<std::int32_t>(*cm);
            settings.matrixDirty = 1;
        }
        // The order must match kDefaultColourNames, since reads are paired with fields by index
        // alone. It differs from the order used for a camera's key, where SatU comes first.
        double* fields[6] = {&settings.hue,  &settings.satU, &settings.satV,
                             &settings.gain, &settings.wbU,  &settings.wbV};
        for (std::size_t i = 0; i < reads.colour.size(); ++i) {
            if (const auto value = decodeDouble(reads.colour[i])) {
                *fields[i] = *value;
                settings.matrixDirty = 1;
            }
        }
    }
    if (settings.demosaicMethod == -1) {
        if (const auto dm = decodeDword(reads.dm)) {
            settings.demosaicMethod = static_cast<std::int32_t>(*dm);
        }
    }
}

CameraSettingsLoad decodeCameraSettings(std::span<const RegistryRead, 11> values,
                                        const RegistryRead& lut8) {
    CameraSettingsLoad load;
    // Every size is checked before anything is decoded, which lets the reads below index the data
    // without further tests. The first failure in load order decides the status, and no record is
    // returned.
    for (std::size_t i = 0; i < values.size(); ++i) {
        load.status = exactSizeStatus(values[i], kCameraLoadOrder[i].size);
        if (load.status != kStatusOk) {
            return load;
        }
    }
    // The indices here and below are positions in kCameraLoadOrder: 0 to 3 are the DWORDs, 4 to 9
    // the doubles and 10 the matrix. Reordering that table means changing them too.
    auto dword = [&](std::size_t i) {
        return static_cast<std::int32_t>(readLe32(values[i].data.data()));
    };
    SettingsRecord record;
    SettingsHead& head = record.head;
    head.flipX = dword(0);
    head.flipY = dword(1);
    head.demosaicMethod = dword(2);
    head.correctionMatrix = dword(3);
    double* colour[6] = {&head.satU, &head.satV, &head.hue, &head.wbU, &head.wbV, &head.gain};
    for (std::size_t i = 0; i < 6; ++i) {
        *colour[i] = readLeDouble(values[4 + i].data.data());
    }
    for (std::size_t i = 0; i < head.customMatrix.size(); ++i) {
        head.customMatrix[i] = static_cast<std::int16_t>(readLe16(values[10].data.data() + 2 * i));
    }
    // Stricter than decodeCameraRecord: a -1 for the method or the index is refused here, while a
    // record from the camera may carry it.
    if (!methodIn(kSelectableMethods, head.demosaicMethod) || head.correctionMatrix < 0 ||
        head.correctionMatrix > 16) {
        load.status = kStatusInvalidData;
        return load;
    }

    // "Lut8": below 256 bytes no table, 257..267 the table alone, 256 and 268 as stored.
    if (lut8.status != kStatusOk || lut8.data.size() > kToneRecordBytes) {
        // A failed "Lut8" read does not discard the head: the record is still returned, with
        // toneSize 0 and a non-zero status. Callers must therefore test the record, not the
        // status, to know whether there is something to apply.
        load.status = lut8.status != kStatusOk ? lut8.status : kStatusMoreData;
    } else {
        const std::size_t n = lut8.data.size();
        record.toneSize = n < kRawToneBytes ? 0 : n < kToneRecordBytes ? kRawToneBytes : n;
        std::copy_n(lut8.data.begin(), record.toneSize, record.tone.begin());
    }
    load.record = record;
    return load;
}

std::vector<RegistryWrite> encodeCameraSettings(const ConversionSettings& settings) {
    std::vector<RegistryWrite> writes;
    // The DWORDs go out in a different order from kCameraLoadOrder; values are matched by name in
    // the key, so the two orders need not agree.
    writes.push_back({"DemosaicingMethod", kRegDword, dwordBytes(settings.demosaicMethod)});
    writes.push_back({"CorrectionMatrix", kRegDword, dwordBytes(settings.correctionMatrix)});
    writes.push_back({"FlipX", kRegDword, dwordBytes(settings.flipX)});
    writes.push_back({"FlipY", kRegDword, dwordBytes(settings.flipY)});
    const std::pair<const char*, double> colour[6] = {
        {"SatU", settings.satU}, {"SatV", settings.satV}, {"Hue", settings.hue},
        {"WbU", settings.wbU},   {"WbV", settings.wbV},   {"Gain", settings.gain}};
    for (const auto& [name, value] : colour) {
        writes.push_back({name, kRegBinary, doubleBytes(value)});
    }
    // The record's head ends with customMatrix; its tail is the tone bytes.
    const std::vector<std::uint8_t> record = encodeCameraRecord(settings);
    // Bytes 64 to 87 of the record, 24 in all, which is the exact size the load demands for this
    // value.
    writes.push_back({"CustomMatrix", kRegBinary,
                      std::vector<std::uint8_t>(record.begin() + kCustomMatrixOffset,
                                                record.begin() + kHeadBytes)});
    // Without a tone table the range is empty, and a value of zero bytes is still written, so it
    // replaces a table saved earlier.
    writes.push_back({kLut8Value, kRegBinary,
                      std::vector<std::uint8_t>(record.begin() + kHeadBytes, record.end())});
    return writes;
}

}  // namespace vobx::settings
