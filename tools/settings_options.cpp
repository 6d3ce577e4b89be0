#include "tools/settings_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

#include "conversion/pixel_format.h"
#include "tools/read_file.h"
#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

// The two accepted sizes of a tone table file; the size alone tells which form it is. The help and
// error texts spell out 256 and 268, so they must change together with these.
constexpr std::size_t kRawToneBytes = 256;
constexpr std::size_t kFullToneBytes = sizeof(ToneTable);

// text is the whole value as typed, even when why speaks of one list element: --white 1,x,1 gives
// "--white '1,x,1': 'x' is not a number".
[[noreturn]] void malformed(const std::string& flag, const std::string& text,
                            const std::string& why) {
    throw UsageError(flag + " '" + text + "': " + why);
}

// The number in a value or list element: without surrounding spaces or a leading '+'.
std::string_view trimmed(std::string_view text) {
    // isspace needs the value of an unsigned char, so a plain char, which may be negative, is cast
    // first.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    // std::from_chars refuses a leading '+', so one is dropped here. Before a second sign it
    // stays: "+-5" is then refused as a whole, where dropping the '+' would let -5 through.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

// The whole of part as a decimal integer, or nothing.
std::optional<long long> integerOf(std::string_view part) {
    part = trimmed(part);
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // On overflow from_chars still moves end past all the digits, so this test catches only text
    // that is not wholly an integer, such as "12x", "1.5" or an empty element.
    if (part.empty() || error == std::errc::invalid_argument || end != part.data() + part.size()) {
        return std::nullopt;
    }
    // Too many digits saturate instead of failing, so that integerIn reports a number outside its
    // range and not text that is no integer: 99999999999999999999 becomes the largest long long.
    if (error == std::errc::result_out_of_range) {
        return part.front() == '-' ? std::numeric_limits<long long>::min()
                                   : std::numeric_limits<long long>::max();
    }
    return value;
}

// Empty elements are kept, so n commas give n + 1 parts: "1,,2" has three, the middle one empty,
// and an empty text has one. A gap can therefore pass a count check and is then refused by the
// parser of the element.
std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // After the last comma the length comma - start is larger than what is left, and substr
        // cuts it to the rest of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

std::string countText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " value" : " values");
}

// part is the piece to parse and text the whole value for the message; for a single number they
// are the same. low and high are both allowed values, and range is their wording in the message.
long long integerIn(const std::string& flag, const std::string& text, std::string_view part,
                    long long low, long long high, const std::string& range) {
    const std::optional<long long> value = integerOf(part);
    if (!value) {
        malformed(flag, text, "'" + std::string(part) + "' is not a decimal integer");
    }
    if (*value < low || *value > high) {
        malformed(flag, text, std::string(trimmed(part)) + " is outside " + range);
    }
    return *value;
}

double finiteIn(const std::string& flag, const std::string& text, std::string_view part) {
    const std::string_view number = trimmed(part);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error == std::errc::invalid_argument ||
        end != number.data() + number.size()) {
        malformed(flag, text, "'" + std::string(part) + "' is not a number");
    }
    // from_chars also reads "inf" and "nan", which pass the syntax test above and have to be
    // stopped here.
    if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
        malformed(flag, text, std::string(number) + " is not a finite number");
    }
    return value;
}

// A flag whose value a parser turns into the option's field; a malformed value stops
// the command line parse with the parser's message.
template <typename T>
CLI::Option* addParsed(CLI::App& command, const std::string& flag, const std::string& valueName,
                       std::optional<T>& field,
                       std::function<T(const std::string&, const std::string&)> parse,
                       const std::string& help) {
    // The callback runs during the later parse, after this function has returned. It therefore
    // holds copies of flag and parse, but field by reference, so the options object must stay
    // alive and in place until parsing ends. Callers write T out, because deduction fails on a
    // plain function passed for parse.
    CLI::Option* option = command.add_option_function<std::string>(
        flag,
        [&field, flag, parse](const std::string& text) {
            try {
                field = parse(flag, text);
            } catch (const UsageError& e) {
                throw CLI::ValidationError(e.what());
            }
        },
        help);
    option->type_name(valueName);
    return option;
}

// The colour adjustment flags given, by name.
std::vector<std::string> adjustmentsGiven(const SettingsOptions& o) {
    // Presence counts, not the value: --saturation 1 is listed although 1 means unchanged. The
    // table's order is the order in the messages. An adjustment flag left out of it would neither
    // select a matrix nor be refused where it has no effect.
    std::vector<std::string> names;
    const std::pair<bool, const char*> flags[] = {
        {o.saturation.has_value(), "--saturation"},
        {o.satU.has_value(), "--sat-u"},
        {o.satV.has_value(), "--sat-v"},
        {o.hue.has_value(), "--hue"},
        {o.gain.has_value(), "--gain"},
        {o.wbU.has_value(), "--wb-u"},
        {o.wbV.has_value(), "--wb-v"},
        {o.white.has_value(), "--white"},
    };
    for (const auto& [given, name] : flags) {
        if (given) {
            names.push_back(name);
        }
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The correction matrix index the flags select, checked against what they ask of it.
int chooseMatrixIndex(const SettingsOptions& o, const RawFrameFormat& format) {
    const std::vector<std::string> adjustments = adjustmentsGiven(o);
    // An explicit index wins. Without one, an adjustment such as --hue 30 selects the implied
    // index, since index 0 applies no matrix that could carry it out.
    const int index = o.matrixIndex.value_or(adjustments.empty() ? 0 : kImpliedMatrixIndex);
    // An index other than 0 comes from --matrix-index or from an adjustment, so the message has at
    // least one flag to name. An explicit --matrix-index 0 is accepted for a monochrome frame;
    // with --hue added it passes this test and is refused by the last one below.
    if (format.monochrome && (index != 0 || o.customMatrix)) {
        std::vector<std::string> names = adjustments;
        if (o.matrixIndex.value_or(0) != 0) {
            names.insert(names.begin(), "--matrix-index");
        }
        if (o.customMatrix) {
            names.push_back("--custom-matrix");
        }
        throw UsageError("a monochrome frame has no colours to correct: " + joined(names) +
                         " would have no effect");
    }
    // --custom-matrix alone leaves the index at 0 and is refused with "not 0". The reverse is
    // accepted: index 15 or 16 without --custom-matrix leaves the initial custom matrix of the
    // settings in place.
    if (o.customMatrix && index != 15 && index != 16) {
        throw UsageError(
            "--custom-matrix takes effect only with --matrix-index 15 (adjusted) or 16 "
            "(unchanged), not " +
            std::to_string(index));
    }
    // Index 0 can only be an explicit one here, because the adjustments would otherwise have
    // selected the implied index.
    if (!adjustments.empty() && (index == 0 || index == 16)) {
        throw UsageError(
            "--matrix-index " + std::to_string(index) +
            (index == 0 ? " applies no colour matrix" : " uses the custom matrix unchanged") +
            ": " + joined(adjustments) + " would have no effect");
    }
    return index;
}

void setToneTableFile(ConversionSettings& settings, ToneStore& store, const std::string& path) {
    // One byte more than the longest form is read, so a longer file shows up as 269 bytes and
    // cannot pass for a 268-byte record. Its full size stays unknown, hence "more than" in the
    // message.
    const std::vector<std::uint8_t> bytes = readFile(path, kFullToneBytes + 1);
    if (bytes.size() != kRawToneBytes && bytes.size() != kFullToneBytes) {
        throw UsageError(
            "--tone-table '" + path + "' holds " +
            (bytes.size() > kFullToneBytes ? "more than 268" : std::to_string(bytes.size())) +
            " bytes: a tone table is 256 bytes (the table) or 268 bytes (the "
            "table, then gamma, contrast and brightness)");
    }
    const std::int32_t status = SetToneTable(
        settings, store, bytes.data(), static_cast<std::uint32_t>(bytes.size()), kToneSelector);
    // Lack of memory is no fault of the file, so it is kept apart from the UsageError cases.
    if (status == kOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != kOk) {
        std::int32_t gamma;
        std::memcpy(&gamma, bytes.data() + offsetof(ToneTable, gamma), sizeof gamma);
        throw UsageError("--tone-table '" + path + "': its gamma " + std::to_string(gamma) +
                         " is not above 0");
    }
}

// A tone setter's status: only running out of memory can fail it with parsed values.
void checkToneStatus(const char* flag, std::int32_t value, std::int32_t status) {
    if (status == kOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != kOk) {
        throw UsageError(std::string(flag) + " '" + std::to_string(value) + "' is refused");
    }
}

}  // namespace

// A single number is its own only element, so it serves as both text and part.
int parseMatrixIndex(const std::string& flag, const std::string& text) {
    return static_cast<int>(integerIn(flag, text, text, 0, 16, "0..16"));
}

FixedMatrix parseCustomMatrix(const std::string& flag, const std::string& text) {
    const std::vector<std::string_view> parts = splitList(text);
    // Checked before the loop, which uses the position in the list as the index into the matrix.
    if (parts.size() != 12) {
        malformed(flag, text, countText(parts.size()) + ", 12 needed");
    }
    FixedMatrix matrix{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Elements are the 4.12 integers themselves: 1.0 is written 4096, and "1.0" is refused as
        // no integer. The limits stand for -8.0 and just under 8.0, and they keep the cast from
        // changing a value.
        matrix[i] = static_cast<std::int16_t>(
            integerIn(flag, text, parts[i], std::numeric_limits<std::int16_t>::min(),
                      std::numeric_limits<std::int16_t>::max(), "the 16-bit range -32768..32767"));
    }
    return matrix;
}

// Takes zero, negative and large numbers alike; being finite is the only condition set here.
double parseColourValue(const std::string& flag, const std::string& text) {
    return finiteIn(flag, text, text);
}

// --white 1,1 stops at the count with "2 values, 3 needed (R,G,B)". The components are parsed from
// left to right, so the message names the first bad one.
std::array<double, 3> parseColour(const std::string& flag, const std::string& text) {
    const std::vector<std::string_view> parts = splitList(text);
    if (parts.size() != 3) {
        malformed(flag, text, countText(parts.size()) + ", 3 needed (R,G,B)");
    }
    return {finiteIn(flag, text, parts[0]), finiteIn(flag, text, parts[1]),
            finiteIn(flag, text, parts[2])};
}

// integerIn compares in long long, so 3000000000 is refused before the cast could wrap it to a
// negative number.
std::int32_t parseToneParameter(const std::string& flag, const std::string& text) {
    return static_cast<std::int32_t>(integerIn(
        flag, text, text, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(), "the 32-bit range -2147483648..2147483647"));
}

// Text that is no 32-bit integer already fails in parseToneParameter with its own message; the
// test here adds the sign, so 0 and -100 are refused and 1 is the smallest gamma.
std::int32_t parseGamma(const std::string& flag, const std::string& text) {
    const std::int32_t gamma = parseToneParameter(flag, text);
    if (gamma <= 0) {
        malformed(flag, text, "gamma must be above 0 (in hundredths: 100 is gamma 1.0)");
    }
    return gamma;
}

// The flags write into o by reference, so it must outlive the parse of command. Values are checked
// one by one at this stage. Rules between flags are either excludes, which CLI11 applies in both
// directions, or left to buildSettings. No range is set for --method here.
void addSettingsOptions(CLI::App& command, SettingsOptions& o) {
    command
        .add_option("--method", o.method,
                    "demosaic method: 0 none (mosaic as grey), 1 fast, 2 high quality, 3, 8, 9")
        ->capture_default_str();
    command.add_flag("--flip-x", o.flipX, "mirror every row");
    command.add_flag("--flip-y", o.flipY, "flip the picture vertically");

    const std::string colour = "Colour (colour frames only)";
    addParsed<int>(command, "--matrix-index", "I", o.matrixIndex, parseMatrixIndex,
                   "correction matrix: 0 none (the default), 1..13 a slot of the camera's "
                   "matrix table (this program has no camera, so its table is empty: every "
                   "slot falls back to slot 1 and then to the identity), 14 the identity, 15 "
                   "the custom matrix with the adjustments, 16 the custom matrix unchanged. "
                   "Without it, any colour adjustment below selects 14; with 0 or 16 an "
                   "adjustment is an error, since it would have no effect, and so is any colour "
                   "flag on a monochrome frame")
        ->group(colour);
    addParsed<FixedMatrix>(command, "--custom-matrix", "v0,...,v11", o.customMatrix,
                           parseCustomMatrix,
                           "the custom matrix: 12 signed 16-bit 4.12 values (4096 = 1.0), rows "
                           "blue, green, red, columns blue, green, red, fourth; selects nothing "
                           "by itself: it applies with --matrix-index 15 or 16 only")
        ->group(colour);
    CLI::Option* saturation =
        addParsed<double>(command, "--saturation", "S", o.saturation, parseColourValue,
                          "saturation factor of both U and V (1 unchanged, 0 grey)")
            ->group(colour);
    CLI::Option* satU = addParsed<double>(command, "--sat-u", "S", o.satU, parseColourValue,
                                          "saturation factor of U only")
                            ->group(colour);
    CLI::Option* satV = addParsed<double>(command, "--sat-v", "S", o.satV, parseColourValue,
                                          "saturation factor of V only")
                            ->group(colour);
    // buildSettings lets --saturation override the other two, so a mix would silently drop a
    // value. --sat-u and --sat-v may be given together.
    saturation->excludes(satU)->excludes(satV);
    addParsed<double>(command, "--hue", "DEGREES", o.hue, parseColourValue,
                      "rotation of the colours in degrees, counter-clockwise from U toward V "
                      "(180 swaps the signs of U and V)")
        ->group(colour);
    CLI::Option* gain = addParsed<double>(command, "--gain", "G", o.gain, parseColourValue,
                                          "factor on the luminance Y (1 unchanged)")
                            ->group(colour);
    CLI::Option* wbU = addParsed<double>(command, "--wb-u", "W", o.wbU, parseColourValue,
                                         "white balance: U receives W/2 times Y (0 unchanged)")
                           ->group(colour);
    CLI::Option* wbV = addParsed<double>(command, "--wb-v", "W", o.wbV, parseColourValue,
                                         "white balance: V receives W/2 times Y (0 unchanged)")
                           ->group(colour);
    // The gain and both white balance factors are derived from this colour, so separate values for
    // them would be lost. Those three flags are registered first because excludes needs their
    // options.
    addParsed<std::array<double, 3>>(command, "--white", "R,G,B", o.white, parseColour,
                                     "white balance and gain from the colour a neutral white "
                                     "becomes (1,1,1 neutral); needs both saturations above "
                                     "0.05")
        ->group(colour)
        ->excludes(gain)
        ->excludes(wbU)
        ->excludes(wbV);

    const std::string tone = "Tone (every frame, before demosaicing)";
    CLI::Option* gamma =
        addParsed<std::int32_t>(command, "--gamma", "HUNDREDTHS", o.gamma, parseGamma,
                                "gamma in hundredths, above 0 (100 = 1.0; 200 "
                                "brightens the mid-tones, 50 darkens them)")
            ->group(tone);
    CLI::Option* contrast =
        addParsed<std::int32_t>(command, "--contrast", "HUNDREDTHS", o.contrast, parseToneParameter,
                                "contrast in hundredths around the middle level (100 unchanged)")
            ->group(tone);
    CLI::Option* brightness =
        addParsed<std::int32_t>(command, "--brightness", "TEN-THOUSANDTHS", o.brightness,
                                parseToneParameter,
                                "brightness in ten-thousandths of full scale, added before the "
                                "contrast (10000 = +256 levels at 8 bits; 0 unchanged)")
            ->group(tone);
    // The three tone setters run after the file is loaded in buildSettings and would alter what it
    // brought, so the command line admits either the file or the single flags.
    command
        .add_option("--tone-table", o.toneTableFile,
                    "tone table file: 256 bytes (output level of each 8-bit input level, "
                    "interpolated for 16-bit input) or a 268-byte tone record (the table, then "
                    "gamma, contrast and brightness as 32-bit little-endian integers)")
        ->type_name("FILE")
        ->group(tone)
        ->excludes(gamma)
        ->excludes(contrast)
        ->excludes(brightness);
}

BuiltSettings buildSettings(const SettingsOptions& o, const RawFrameFormat& format) {
    BuiltSettings built;
    ConversionSettings& s = built.settings;
    s.correctionMatrix = chooseMatrixIndex(o, format);
    s.demosaicMethod = o.method;
    s.flipX = o.flipX ? 1 : 0;
    s.flipY = o.flipY ? 1 : 0;
    s.satU = o.saturation.value_or(o.satU.value_or(s.satU));
    s.satV = o.saturation.value_or(o.satV.value_or(s.satV));
    s.hue = o.hue.value_or(s.hue);
    s.gain = o.gain.value_or(s.gain);
    s.wbU = o.wbU.value_or(s.wbU);
    s.wbV = o.wbV.value_or(s.wbV);
    if (o.customMatrix) {
        std::copy(o.customMatrix->begin(), o.customMatrix->end(), s.customMatrix);
    }
    if (o.white && !WhiteBalanceFromColor(s, (*o.white)[0], (*o.white)[1], (*o.white)[2])) {
        std::ostringstream message;
        message << "--white needs both saturations above 0.05, not U " << s.satU << " and V "
                << s.satV;
        throw UsageError(message.str());
    }
    // The program has no camera: its correction matrix table is empty.
    RebuildColorMatrix(s, CorrectionMatrixTable{});

    ToneStore& store = *built.tones;
    if (!o.toneTableFile.empty()) {
        setToneTableFile(s, store, o.toneTableFile);
    }
    if (o.gamma) {
        checkToneStatus("--gamma", *o.gamma, SetGamma(s, store, *o.gamma, kToneSelector));
    }
    if (o.contrast) {
        checkToneStatus("--contrast", *o.contrast,
                        SetContrast(s, store, *o.contrast, kToneSelector));
    }
    if (o.brightness) {
        checkToneStatus("--brightness", *o.brightness,
                        SetBrightness(s, store, *o.brightness, kToneSelector));
    }
    if (isSixteenBit(format.pixelFormat) &&
        !PrepareToneTable16(s, store, isLittleEndian(format.pixelFormat))) {
        throw std::bad_alloc();  // the record's gamma was checked, so only memory is short
    }
    return built;
}

}  // namespace vobx::tools
