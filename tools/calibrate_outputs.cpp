/*
 * Writes one fitted matrix slot out in the layouts its consumers read. storedCoefficients picks
 * the nine stored values, matricesValueData turns them into bytes, and both the matrix-list record
 * and the Registry Editor text are built on those bytes, so the two agree on order and byte order.
 * elementProperty goes back to the slot itself, because it needs the reverse order and decimal
 * fractions. The functions share no state and can be called in any order.
 */
#include "tools/calibrate_outputs.h"

#include <charconv>
#include <cstdio>

#include "settings/registry_values.h"

namespace vobx::tools {
namespace {

// Indices 3, 7 and 11 are left out: they are the fourth column of the fixed layout.
constexpr std::array<std::size_t, 9> kStoredElements = {0, 1, 2, 4, 5, 6, 8, 9, 10};

// Going through uint16_t keeps the two's complement bits and makes the shift free of sign
// extension: -2 becomes fffe and is stored as fe ff.
void putLittleEndian(std::vector<std::uint8_t>& out, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

std::string shortest(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::string("0");
}

}  // namespace

std::array<std::int16_t, 9> storedCoefficients(const FixedMatrix& slot) {
    std::array<std::int16_t, 9> c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        c[i] = slot[kStoredElements[i]];
    }
    return c;
}

std::vector<std::uint8_t> matricesValueData(const FixedMatrix& slot) {
    std::vector<std::uint8_t> data;
    for (const std::int16_t v : storedCoefficients(slot)) {
        putLittleEndian(data, v);
    }
    return data;
}

std::vector<std::uint8_t> matrixListRecord(const FixedMatrix& slot, int slotIndex) {
    std::vector<std::uint8_t> record;
    // The slot number takes two bytes like a coefficient, so slot 1 begins the record with 01 00.
    putLittleEndian(record, static_cast<std::int16_t>(slotIndex));
    const std::vector<std::uint8_t> data = matricesValueData(slot);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

std::string registryFile(const FixedMatrix& slot, int slotIndex, std::uint32_t model) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The value name is a single digit, so slotIndex must lie in 0..15; slot 10 gives "A".
    const std::string name(1, kDigits[slotIndex]);
    std::string data;
    for (const std::uint8_t b : matricesValueData(slot)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        if (!data.empty()) {
            data += ',';
        }
        data += hex;
    }
    // The filter reads the key in the 64-bit view from either bitness; a 32-bit Registry
    // Editor would write it under WOW6432Node instead. A value whose name starts with no
    // hexadecimal digit, or with the digit of a slot already read, ends the filter's load.
    const std::string lines[] = {
        "Windows Registry Editor Version 5.00",
        "",
        "; Correction matrix slot " + std::to_string(slotIndex) + " for camera model " +
            std::to_string(model) + ", fitted by vobx calibrate.",
        "; Import into the 64-bit view: reg import FILE /reg:64, or the 64-bit regedit.",
        "; Every value name in this key must begin with its slot's hexadecimal digit, one",
        "; value per slot.",
        "",
        "[HKEY_LOCAL_MACHINE\\" + std::string(settings::kBaseKey) + "\\" +
            settings::matricesKeyPath(model) + "]",
        "\"" + name + "\"=hex:" + data,
        "",
    };
    // Each line, the last empty one included, ends in CR LF.
    std::string file;
    for (const std::string& line : lines) {
        file += line + "\r\n";
    }
    return file;
}

std::string elementProperty(const FixedMatrix& slot, int slotIndex) {
    // The element's slots are in RGB order: red from red, green, blue first.
    static constexpr std::array<std::size_t, 9> kRgbElements = {10, 9, 8, 6, 5, 4, 2, 1, 0};
    std::string text = "correction-matrices=\"<";
    // Slots before this one get an empty entry to hold their place. For slot 3 the loop runs twice
    // and the text starts with <<>,<>,< before the nine numbers.
    for (int i = kFirstCalibratedSlot; i < slotIndex; ++i) {
        text += "<>,";
    }
    text += "<";
    for (std::size_t i = 0; i < kRgbElements.size(); ++i) {
        if (i) {
            text += ',';
        }
        // One unit of 4.12 is 1/4096, so 6144 is written as 1.5. Dividing by a power of two is
        // exact in a double, so no rounding is added.
        text += shortest(slot[kRgbElements[i]] / 4096.0);
    }
    return text + ">>\"";
}

// The space goes in before each byte but the first, so the text has none at its end.
std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

}  // namespace vobx::tools
