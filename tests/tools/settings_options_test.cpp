// The settings flags: how each value is parsed and refused, which correction matrix the
// flags select, the composed matrix and the tone tables that reach the conversion.

#include "tools/settings_options.h"

#include <vobx/vobx.h>
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Three rows of four entries in units of 1/4096, so 4096 stands for 1.0.
constexpr FixedMatrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// Parses the flags into options; the error message, or "" when they parse.
std::string parse(const std::vector<std::string>& flags, SettingsOptions& options) {
    // A new parser for each call keeps flags of one case from counting as repeats in the next. It
    // is tied to the caller's options, which receive the values during the parse.
    CLI::App app;
    addSettingsOptions(app, options);
    // The first entry takes the place of the program name, which CLI11 does not read as a flag.
    std::vector<const char*> argv = {"vobx"};
    // The loop variable has to be a reference: argv keeps pointers into these strings, and a copy
    // would be gone before the parse.
    for (const std::string& f : flags) {
        argv.push_back(f.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 reports bad values, repeated flags and excluded combinations alike as a
        // ParseError, so one handler covers the whole table of malformed values.
        return e.what();
    }
    return "";
}

// For flags that are meant to parse. A parse error is recorded as a test failure, but the options
// are still returned, since a gtest ASSERT cannot be used in a function that returns a value.
SettingsOptions parsed(const std::vector<std::string>& flags) {
    SettingsOptions options;
    const std::string error = parse(flags, options);
    EXPECT_EQ(error, "");
    return options;
}

RawFrameFormat frame(int width, int height, int pixelFormat, bool monochrome) {
    // Value initialisation sets the fields not assigned below to zero, so no test depends on
    // leftover memory.
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    f.monochrome = monochrome ? 1 : 0;
    return f;
}

const RawFrameFormat kColour8 = frame(8, 4, kPixel8, false);
const RawFrameFormat kMono8 = frame(8, 4, kPixel8, true);

// Reads through the fixedMatrix pointer and not from fixedBlock, so the tests see the matrix by
// the same route as a user of the pointer.
FixedMatrix fixedOf(const ConversionSettings& s) {
    FixedMatrix m;
    std::memcpy(m.data(), s.fixedMatrix, sizeof m);
    return m;
}

// The flags themselves must parse; only the build is expected to refuse them. An accepted build
// returns "", in which no expected message can be found.
std::string buildError(const std::vector<std::string>& flags, const RawFrameFormat& format) {
    try {
        buildSettings(parsed(flags), format);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

// The options are optionals, so comparing with 0 also proves that the flag was stored: an absent
// value is not equal to 0. Some predicates check in addition that related options stayed empty,
// for example that --saturation does not fill satU and satV at parse time.
TEST(SettingsFlags, GoodValues) {
    struct Case {
        std::vector<std::string> flags;
        std::function<bool(const SettingsOptions&)> holds;
    };
    // Integers are tried at both ends of their ranges. In the lists, a blank after a comma, a
    // leading plus and "-0" are all accepted. The name curve.bin needs no file behind it, because
    // parsing only stores the path.
    const Case cases[] = {
        {{"--matrix-index", "0"}, [](auto& o) { return o.matrixIndex == 0; }},
        {{"--matrix-index", "16"}, [](auto& o) { return o.matrixIndex == 16; }},
        {{"--custom-matrix", "4096,0,0,0,0,4096,0,0,0,0,4096,0"},
         [](auto& o) { return o.customMatrix == kIdentity; }},
        {{"--custom-matrix", "-32768, 32767,1,-1,0,0,0,0,0,0,+7,-0"},
         [](auto& o) {
             return o.customMatrix == FixedMatrix{-32768, 32767, 1, -1, 0, 0, 0, 0, 0, 0, 7, 0};
         }},
        {{"--saturation", "0"}, [](auto& o) { return o.saturation == 0.0 && !o.satU && !o.satV; }},
        {{"--sat-u", "0.25", "--sat-v", "1.5"},
         [](auto& o) { return o.satU == 0.25 && o.satV == 1.5 && !o.saturation; }},
        {{"--hue", "-90.5"}, [](auto& o) { return o.hue == -90.5; }},
        {{"--gain", "1e-1"}, [](auto& o) { return o.gain == 0.1; }},
        {{"--wb-u", "0.2", "--wb-v", "-0.3"},
         [](auto& o) { return o.wbU == 0.2 && o.wbV == -0.3; }},
        {{"--white", "1,0.85,0.6"},
         [](auto& o) {
             return o.white == std::array<double, 3>{1, 0.85, 0.6};
         }},
        {{"--gamma", "200"}, [](auto& o) { return o.gamma == 200; }},
        {{"--gamma", "1"}, [](auto& o) { return o.gamma == 1; }},
        {{"--contrast", "-2147483648"}, [](auto& o) { return o.contrast == INT32_MIN; }},
        {{"--brightness", "2147483647"}, [](auto& o) { return o.brightness == INT32_MAX; }},
        {{"--tone-table", "curve.bin"}, [](auto& o) { return o.toneTableFile == "curve.bin"; }},
        {{}, [](auto& o) { return !o.matrixIndex && !o.saturation && !o.gamma; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        EXPECT_TRUE(c.holds(parsed(c.flags)));
    }
}

// Every malformed value stops the parse with the flag, the value and the reason.
TEST(SettingsFlags, MalformedValues) {
    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    // Holds eleven values and a trailing comma, so whatever is appended becomes the twelfth:
    // "32768" tests the range, and "12,13" makes the count 13.
    const std::string twelve = "1,2,3,4,5,6,7,8,9,10,11,";
    // The number of values is checked before their content: an empty --custom-matrix is one empty
    // piece and is refused for its count, while "1,,3,..." has twelve pieces and is refused for
    // the empty one. An integer too long for 64 bits is still reported as out of range, not as a
    // malformed number, and 1e999 is reported as not finite.
    const Case cases[] = {
        {{"--matrix-index", "17"}, "--matrix-index '17': 17 is outside 0..16"},
        {{"--matrix-index", "-1"}, "--matrix-index '-1': -1 is outside 0..16"},
        {{"--matrix-index", "1.5"}, "--matrix-index '1.5': '1.5' is not a decimal integer"},
        {{"--matrix-index", "x"}, "'x' is not a decimal integer"},
        {{"--matrix-index", "99999999999999999999"}, "is outside 0..16"},
        {{"--custom-matrix", "1,2,3"}, "--custom-matrix '1,2,3': 3 values, 12 needed"},
        {{"--custom-matrix", twelve + "12,13"}, "13 values, 12 needed"},
        {{"--custom-matrix", twelve + "32768"}, "32768 is outside the 16-bit range -32768..32767"},
        {{"--custom-matrix", twelve + "-32769"}, "-32769 is outside the 16-bit range"},
        {{"--custom-matrix", twelve + "0.5"}, "'0.5' is not a decimal integer"},
        {{"--custom-matrix", "1,,3,4,5,6,7,8,9,10,11,12"}, "'' is not a decimal integer"},
        {{"--custom-matrix", ""}, "--custom-matrix '': 1 value, 12 needed"},
        {{"--saturation", "grey"}, "--saturation 'grey': 'grey' is not a number"},
        {{"--saturation", "nan"}, "--saturation 'nan': nan is not a finite number"},
        {{"--sat-u", "inf"}, "--sat-u 'inf': inf is not a finite number"},
        {{"--sat-v", "-inf"}, "--sat-v '-inf': -inf is not a finite number"},
        {{"--hue", "1e999"}, "--hue '1e999': 1e999 is not a finite number"},
        {{"--gain", "1.5x"}, "--gain '1.5x': '1.5x' is not a number"},
        {{"--wb-u", ""}, "--wb-u '': '' is not a number"},
        {{"--wb-v", "0x10"}, "--wb-v '0x10'"},
        {{"--white", "1,1"}, "--white '1,1': 2 values, 3 needed (R,G,B)"},
        {{"--white", "1,1,1,1"}, "4 values, 3 needed"},
        {{"--white", "1,nan,1"}, "--white '1,nan,1': nan is not a finite number"},
        {{"--gamma", "0"}, "--gamma '0': gamma must be above 0"},
        {{"--gamma", "-100"}, "--gamma '-100': gamma must be above 0"},
        {{"--gamma", "1.5"}, "--gamma '1.5': '1.5' is not a decimal integer"},
        {{"--gamma", "2147483648"}, "2147483648 is outside the 32-bit range"},
        {{"--contrast", "-2147483649"}, "--contrast '-2147483649': -2147483649 is outside"},
        {{"--brightness", "bright"}, "--brightness 'bright': 'bright' is not a decimal"},
        {{"--saturation", "1", "--sat-u", "1"}, "excludes"},
        {{"--white", "1,1,1", "--gain", "2"}, "excludes"},
        {{"--white", "1,1,1", "--wb-v", "0"}, "excludes"},
        {{"--tone-table", "t.bin", "--gamma", "200"}, "excludes"},
        {{"--tone-table", "t.bin", "--brightness", "1"}, "excludes"},
        {{"--gamma", "100", "--gamma", "200"}, "--gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        SettingsOptions options;
        const std::string error = parse(c.flags, options);
        // Some rows give the whole message and others just the part that matters, so this is a
        // substring search. A parse that wrongly succeeds returns "" and fails here too.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Which index the flags select, and the combinations refused because a flag would have
// no effect.
TEST(SettingsBuild, MatrixIndexRule) {
    struct Case {
        std::vector<std::string> flags;
        RawFrameFormat format;
        int index;  // -1: refused with message
        std::string message;
    };
    const std::string custom = "4096,0,0,0,0,4096,0,0,0,0,4096,0";
    // A colour flag without --matrix-index selects kImpliedMatrixIndex, which the refusals show as
    // 14; --gamma alone leaves the index at 0. A monochrome frame accepts an explicit index 0,
    // since that asks for no correction, but refuses 14. Refused flags are listed in a fixed
    // order: --hue before --sat-v on the command line still gives "--sat-v, --hue". The saturation
    // limit for --white is exclusive, so exactly 0.05 is refused.
    const Case cases[] = {
        {{}, kColour8, 0, ""},
        {{"--matrix-index", "7"}, kColour8, 7, ""},
        {{"--saturation", "0.5"}, kColour8, kImpliedMatrixIndex, ""},
        {{"--wb-v", "0.1"}, kColour8, kImpliedMatrixIndex, ""},
        {{"--white", "1,1,1"}, kColour8, kImpliedMatrixIndex, ""},
        {{"--hue", "10", "--matrix-index", "3"}, kColour8, 3, ""},
        {{"--custom-matrix", custom, "--matrix-index", "15", "--gain", "2"}, kColour8, 15, ""},
        {{"--custom-matrix", custom, "--matrix-index", "16"}, kColour8, 16, ""},
        {{"--matrix-index", "16"}, kColour8, 16, ""},
        {{"--matrix-index", "0"}, kMono8, 0, ""},
        {{"--gamma", "150"}, kMono8, 0, ""},
        {{"--matrix-index", "0", "--hue", "30", "--sat-v", "2"},
         kColour8,
         -1,
         "--matrix-index 0 applies no colour matrix: --sat-v, --hue would have no effect"},
        {{"--matrix-index", "16", "--gain", "2"},
         kColour8,
         -1,
         "--matrix-index 16 uses the custom matrix unchanged: --gain would have no effect"},
        {{"--custom-matrix", custom},
         kColour8,
         -1,
         "--custom-matrix takes effect only with --matrix-index 15 (adjusted) or 16 "
         "(unchanged), not 0"},
        {{"--custom-matrix", custom, "--saturation", "0"},
         kColour8,
         -1,
         "or 16 (unchanged), not 14"},
        {{"--custom-matrix", custom, "--matrix-index", "14"}, kColour8, -1, "not 14"},
        {{"--saturation", "0"},
         kMono8,
         -1,
         "a monochrome frame has no colours to correct: --saturation would have no effect"},
        {{"--matrix-index", "14"}, kMono8, -1, "--matrix-index would have no effect"},
        {{"--matrix-index", "0", "--custom-matrix", custom}, kMono8, -1, "--custom-matrix would"},
        {{"--white", "1,1,1", "--saturation", "0.05"},
         kColour8,
         -1,
         "--white needs both saturations above 0.05, not U 0.05"},
        {{"--white", "1,1,1", "--sat-u", "1", "--sat-v", "0"}, kColour8, -1, "and V 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        const SettingsOptions options = parsed(c.flags);
        // A negative index marks a refusal: the build has to throw, and there is no index left to
        // compare afterwards.
        if (c.index < 0) {
            try {
                buildSettings(options, c.format);
                ADD_FAILURE() << "not refused";
            } catch (const UsageError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            continue;
        }
        EXPECT_EQ(buildSettings(options, c.format).settings.correctionMatrix, c.index);
    }
}

// The record holds the composed matrix: moved out of buildSettings, it still points at
// its own block.
TEST(SettingsBuild, ComposedMatrix) {
    struct Case {
        std::vector<std::string> flags;
        FixedMatrix fixed;
    };
    // The weights 0.114, 0.587 and 0.299 times 4096, cut toward zero: 466.9, 2404.4 and 1224.7
    // become 466, 2404 and 1224. With no saturation all three rows are equal, so every output
    // channel gets the same grey.
    const FixedMatrix luminance = {466, 2404, 1224, 0, 466, 2404, 1224, 0, 466, 2404, 1224, 0};
    // In the clamped case 12288 is 3.0, and 3 x 3 = 9 would be 36864, beyond 16 bits. The positive
    // side ends at 32763 and the negative side at -32768. The last case shows the same upper end
    // at index 16: 32767 goes in and 32763 comes out, while the other entries are kept.
    const Case cases[] = {
        {{"--saturation", "0"}, luminance},
        {{"--sat-u", "0", "--sat-v", "0", "--matrix-index", "15"}, luminance},
        {{"--matrix-index", "14"}, kIdentity},
        // The program's matrix table is empty: every slot falls back to the identity.
        {{"--matrix-index", "1"}, kIdentity},
        {{"--matrix-index", "13"}, kIdentity},
        // A white of (1, 1, 1) is neutral: gain 1, no white balance.
        {{"--white", "1,1,1"}, kIdentity},
        // Gain and saturation 3 scale the custom matrix by 3: 9 and -9 are clamped.
        {{"--gain", "3", "--saturation", "3", "--custom-matrix", "12288,0,0,0,0,-12288,0,0,0,0,0,0",
          "--matrix-index", "15"},
         {32763, 0, 0, 0, 0, -32768, 0, 0, 0, 0, 0, 0}},
        {{"--custom-matrix", "32767,1,2,3,4,-32768,6,7,8,9,10,11", "--matrix-index", "16"},
         {32763, 1, 2, 3, 4, -32768, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        const BuiltSettings built = buildSettings(parsed(c.flags), kColour8);
        // Checks the address as well as the values: a pointer still aimed at the block of a
        // moved-from record could show the right numbers by chance.
        EXPECT_EQ(built.settings.fixedMatrix, built.settings.fixedBlock);
        EXPECT_EQ(fixedOf(built.settings), c.fixed);
    }
    // Without flags there is neither a matrix nor a tone table, which the conversion tests use as
    // their unchanged baseline.
    const BuiltSettings plain = buildSettings(parsed({}), kColour8);
    EXPECT_EQ(plain.settings.correctionMatrix, 0);
    EXPECT_EQ(plain.settings.toneTableSize, 0);
}

TEST(SettingsBuild, ColourValuesReachTheRecord) {
    // Only the record is kept; the BuiltSettings it came from ends with this statement. The checks
    // on it therefore read plain values and follow no pointers.
    const ConversionSettings s =
        buildSettings(parsed({"--sat-u", "0.5", "--sat-v", "2", "--hue", "-30", "--gain", "1.25",
                              "--wb-u", "0.1", "--wb-v", "-0.2"}),
                      kColour8)
            .settings;
    EXPECT_EQ(s.satU, 0.5);
    EXPECT_EQ(s.satV, 2.0);
    EXPECT_EQ(s.hue, -30.0);
    EXPECT_EQ(s.gain, 1.25);
    EXPECT_EQ(s.wbU, 0.1);
    EXPECT_EQ(s.wbV, -0.2);
    // Expected to be 0 even though all the colour values have just been set.
    EXPECT_EQ(s.matrixDirty, 0);

    // --white sets gain and white balance so that a neutral white becomes that colour.
    const ConversionSettings w =
        buildSettings(parsed({"--white", "1,0.8,0.6", "--saturation", "0.5"}), kColour8).settings;
    // A single --saturation fills both factors of the record.
    EXPECT_EQ(w.satU, 0.5);
    EXPECT_EQ(w.satV, 0.5);
    // Goes the opposite way, from the stored gain and white balance back to a colour, and so
    // checks the two conversions against each other. The tolerance allows for floating-point
    // rounding in both. Saturation 0.5 makes sure that the result does not depend on a saturation
    // of 1.
    const std::array<double, 3> white = WhiteBalanceToColor(w);
    EXPECT_NEAR(white[0], 1.0, 1e-9);
    EXPECT_NEAR(white[1], 0.8, 1e-9);
    EXPECT_NEAR(white[2], 0.6, 1e-9);
}

// Gives each test its own directory, named after the process and the test, so that tests running
// in parallel processes do not touch each other's files.
class ToneFlags : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("vobx_tone_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed skips TearDown, and a later process can get the same id; clearing
        // first keeps its old files out of this test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is closed when the function returns, so the bytes are in the file before the
    // caller can pass the path on. An empty vector still creates a file, which the zero-length
    // case needs.
    std::string write(const std::string& name, const Bytes& bytes) const {
        const fs::path path = dir_ / name;
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
};

// A 4 x 2 grey frame, both rows equal, through the core to 8-bit grey: the levels each
// sample became.
Bytes grey8(const ConversionSettings& settings, const Bytes& row) {
    const RawFrameFormat f = frame(4, 2, kPixel8, true);
    Bytes in = row;
    in.insert(in.end(), row.begin(), row.end());
    // The fill value 0xEE makes output bytes that the conversion left unwritten show up as wrong
    // levels.
    Bytes out(outputStride(4, 8) * 2, 0xEE);
    EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), 8, f, settings), 1);
    // The input rows are equal, so the result does not depend on which row the output stores
    // first. A stride of 4 bytes for 4 pixels means there is no padding to skip.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(out.begin() + 4, out.end()));
    return Bytes(out.begin(), out.begin() + 4);
}

// The same for 16-bit samples to 48-bit grey: the level of each sample.
std::vector<std::uint16_t> grey16(const ConversionSettings& settings, int pixelFormat,
                                  const std::vector<std::uint16_t>& row) {
    const RawFrameFormat f = frame(4, 2, pixelFormat, true);
    Bytes in;
    for (int y = 0; y < 2; ++y) {
        for (std::uint16_t v : row) {
            const auto hi = static_cast<std::uint8_t>(v >> 8);
            const auto lo = static_cast<std::uint8_t>(v);
            // Only the input follows the byte order of the pixel format; the output is read below
            // as low byte first in both cases.
            const bool big = pixelFormat == kPixel16BigEndian;
            in.push_back(big ? hi : lo);
            in.push_back(big ? lo : hi);
        }
    }
    Bytes out(outputStride(4, 48) * 2, 0xEE);
    EXPECT_EQ(ConvertRawFrame(out.data(), in.data(), 48, f, settings), 1);
    std::vector<std::uint16_t> levels;
    for (std::size_t x = 0; x < 4; ++x) {
        // A 48-bit pixel is three 16-bit channels, 6 bytes in all. The first gives the level and
        // the other two must equal it, or the pixel is not grey. Only the first stored row is
        // read.
        const auto level = static_cast<std::uint16_t>(out[x * 6] | out[x * 6 + 1] << 8);
        EXPECT_EQ(out[x * 6 + 2] | out[x * 6 + 3] << 8, level);
        EXPECT_EQ(out[x * 6 + 4] | out[x * 6 + 5] << 8, level);
        levels.push_back(level);
    }
    return levels;
}

TEST_F(ToneFlags, GammaReachesTheConversion) {
    const Bytes row = {16, 64, 128, 0};
    const BuiltSettings built = buildSettings(parsed({"--gamma", "200"}), kMono8);
    // 268 bytes are the 256 table entries and three 4-byte parameters.
    EXPECT_EQ(built.settings.toneTableSize, 268);
    EXPECT_EQ(built.settings.toneTable16, nullptr);  // 8-bit input needs no 16-bit table
    // Gamma is given in hundredths, so 200 is an exponent of 1/2: 255 x sqrt(16 / 255) = 63.9 is
    // cut to 63, 64 gives 127.7 and so 127, and 128 gives 180.7 and so 180.
    EXPECT_EQ(grey8(built.settings, row), (Bytes{63, 127, 180, 0}));
    EXPECT_EQ(grey8(buildSettings(parsed({}), kMono8).settings, row), row);

    // All three parameters: the record keeps each, the table is the curve they make.
    const BuiltSettings three = buildSettings(
        parsed({"--gamma", "50", "--contrast", "200", "--brightness", "-50"}), kMono8);
    // Only the parameters are set by hand; BuildToneTable8 fills in the curve. The comparison
    // below covers the whole record, so a wrong parameter fails it as well as a wrong table entry.
    ToneTable expected{};
    expected.gamma = 50;
    expected.contrast = 200;
    expected.brightness = -50;
    ASSERT_TRUE(BuildToneTable8(expected));
    EXPECT_EQ(std::memcmp(three.settings.toneTable8, &expected, sizeof expected), 0);
}

// 16-bit input gets the 16-bit table of its own byte order.
TEST_F(ToneFlags, SixteenBitTableForEachByteOrder) {
    // The two bytes of 0x0100, 0x1234 and 0x8000 differ, so a table built for the other byte order
    // would be read at another entry. 0xFFFF is the same both ways and checks the top of the
    // curve.
    const std::vector<std::uint16_t> row = {0x0100, 0x1234, 0x8000, 0xFFFF};
    ToneTable tone{};
    tone.gamma = 200;
    tone.contrast = 150;
    tone.brightness = 1000;
    std::vector<std::uint16_t> curve(kToneTable16Entries);
    ASSERT_TRUE(BuildToneTable16(curve.data(), tone, 268, true));
    const std::vector<std::uint16_t> expected = {curve[0x0100], curve[0x1234], curve[0x8000],
                                                 curve[0xFFFF]};
    // If the curve changed nothing, the loop below would pass even with no table applied.
    ASSERT_NE(expected, row);
    // The sample values and the expected levels are the same for both orders; just the bytes that
    // grey16 lays out differ.
    for (int pixelFormat : {kPixel16BigEndian, kPixel16LittleEndian}) {
        SCOPED_TRACE(pixelFormat);
        const BuiltSettings built =
            buildSettings(parsed({"--gamma", "200", "--contrast", "150", "--brightness", "1000"}),
                          frame(4, 2, pixelFormat, true));
        ASSERT_NE(built.settings.toneTable16, nullptr);
        EXPECT_EQ(grey16(built.settings, pixelFormat, row), expected);
    }
}

TEST_F(ToneFlags, TableFiles) {
    Bytes inverted(256);
    for (int i = 0; i < 256; ++i) {
        inverted[i] = static_cast<std::uint8_t>(255 - i);
    }
    const Bytes row = {0, 16, 200, 255};
    const BuiltSettings raw =
        buildSettings(parsed({"--tone-table", write("inverted.bin", inverted)}), kMono8);
    // A bare table keeps the size 256, which tells it apart from a whole record with parameters.
    EXPECT_EQ(raw.settings.toneTableSize, 256);
    // Each level is 255 minus the sample: 16 becomes 239 and 200 becomes 55.
    EXPECT_EQ(grey8(raw.settings, row), (Bytes{255, 239, 55, 0}));

    // A whole record: 8-bit input uses its bytes as they are, 16-bit input its parameters.
    ToneTable record{};
    // The table and the parameters disagree on purpose: the bytes invert, while gamma 200
    // brightens. The result therefore shows which of the two was used.
    std::memcpy(record.table, inverted.data(), 256);
    record.gamma = 200;
    record.contrast = 100;
    record.brightness = 0;
    Bytes recordBytes(sizeof record);
    // The file is the record's memory image, so its layout and byte order are those of the struct
    // on this machine.
    std::memcpy(recordBytes.data(), &record, sizeof record);
    const std::string path = write("record.bin", recordBytes);
    // The temporary BuiltSettings lives until the end of the full expression, so whatever it owns
    // is still there while grey8 converts.
    EXPECT_EQ(grey8(buildSettings(parsed({"--tone-table", path}), kMono8).settings, row),
              (Bytes{255, 239, 55, 0}));
    const BuiltSettings wide =
        buildSettings(parsed({"--tone-table", path}), frame(4, 2, kPixel16LittleEndian, true));
    EXPECT_EQ(wide.settings.toneTableSize, 268);
    // Gamma 2: level = sqrt(v / 65535) x 65535, cut toward zero.
    EXPECT_EQ(grey16(wide.settings, kPixel16LittleEndian, {0, 16384, 1024, 4}),
              (std::vector<std::uint16_t>{0, 32767, 8191, 511}));
}

TEST_F(ToneFlags, UnusableTableFiles) {
    ToneTable noCurve{};
    // The file has the right size of 268 bytes, so only its gamma can be the reason for refusal.
    // The frame is 8-bit and would use just the table bytes, yet the record is refused all the
    // same.
    noCurve.gamma = 0;
    Bytes noCurveBytes(sizeof noCurve);
    std::memcpy(noCurveBytes.data(), &noCurve, sizeof noCurve);
    struct Case {
        std::string file;
        std::string message;
    };
    // The sizes lie directly on either side of the two accepted ones. A file that is too long is
    // reported as more than 268 bytes, without its exact size. The last two rows expect the
    // operating system's own error text.
    const Case cases[] = {
        {write("empty.bin", {}), "' holds 0 bytes: a tone table is 256 bytes (the table) or 268"},
        {write("255.bin", Bytes(255)), "holds 255 bytes"},
        {write("257.bin", Bytes(257)), "holds 257 bytes"},
        {write("267.bin", Bytes(267)), "holds 267 bytes"},
        {write("269.bin", Bytes(269)), "holds more than 268 bytes"},
        {write("nocurve.bin", noCurveBytes), "nocurve.bin': its gamma 0 is not above 0"},
        {(dir_ / "absent.bin").string(), "absent.bin': No such file or directory"},
        {dir_.string(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The file is opened by the build and not by the parse, so even a missing file gets
        // through the flags and is refused here.
        const std::string error = buildError({"--tone-table", c.file}, kMono8);
        // The path must appear after an opening quote, so the user can see which file was refused.
        EXPECT_NE(error.find("'" + c.file), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vobx::tools
