// The mosaic code table: every code's fields against the colours its name spells, and its value
// against its name.

#include "conversion/mosaic_codes.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vobx {
namespace {

// Colour letter of site (x, y) by the phase rule, in the red-green-blue alphabet.
char siteColour(const MosaicCode& code, int x, int y) {
    const bool green = ((x + y) % 2 == 0) == (code.firstPixelGreen != 0);
    if (green) {
        return 'G';
    }
    return ((code.firstRowBlue != 0) != (y % 2 != 0)) ? 'B' : 'R';
}

// Complementary names use magenta, yellow and cyan in the places of red, green, blue.
char primaryOf(char letter) {
    switch (letter) {
        case 'M':
            return 'R';
        case 'Y':
            return 'G';
        case 'C':
            return 'B';
        default:
            return letter;
    }
}

TEST(MosaicCodes, EveryColourCodeSpellsItsPhase) {
    for (const MosaicCode& code : mosaicCodes()) {
        if (code.monochrome) {
            continue;
        }
        SCOPED_TRACE(std::string(code.name));
        const bool complementary = code.name.find_first_of("MYC") != std::string_view::npos;
        EXPECT_EQ(code.complementaryMosaic, complementary ? 1 : 0);
        std::string spelled;
        for (char c : code.name) {
            spelled += primaryOf(c);
        }
        // A progressive name spells the 2 x 2 cell; an interlaced one a row of the first
        // field, which holds the even frame rows.
        const std::string expected =
            code.interlaced ? std::string{siteColour(code, 0, 0), siteColour(code, 1, 0),
                                          siteColour(code, 2, 0), siteColour(code, 3, 0)}
                            : std::string{siteColour(code, 0, 0), siteColour(code, 1, 0),
                                          siteColour(code, 0, 1), siteColour(code, 1, 1)};
        EXPECT_EQ(spelled, expected);
    }
}

TEST(MosaicCodes, EveryPhaseOnceInEachFamily) {
    std::set<std::string> seen;
    for (const MosaicCode& code : mosaicCodes()) {
        EXPECT_TRUE(seen.insert(std::string(code.name)).second) << code.name;
        if (!code.monochrome) {
            const std::string key =
                std::to_string(code.firstRowBlue) + std::to_string(code.firstPixelGreen) +
                std::to_string(code.interlaced) + std::to_string(code.complementaryMosaic);
            EXPECT_TRUE(seen.insert(key).second) << code.name << " repeats " << key;
        }
    }
}

TEST(MosaicCodes, MonochromeCodesCarryNoPhase) {
    struct Case {
        const char* name;
        int interlaced;
    };
    for (const Case& c : {Case{"MONO", 0}, Case{"Intr", 1}}) {
        const MosaicCode* code = findMosaicCode(c.name);
        ASSERT_NE(code, nullptr) << c.name;
        EXPECT_EQ(code->monochrome, 1);
        EXPECT_EQ(code->interlaced, c.interlaced);
        EXPECT_EQ(code->firstRowBlue, 0);
        EXPECT_EQ(code->firstPixelGreen, 0);
        EXPECT_EQ(code->complementaryMosaic, 0);
    }
}

// The value is the name's characters, the first in the low byte, as biCompression carries it.
TEST(MosaicCodes, ValuesSpellTheirNames) {
    for (const MosaicCode& code : mosaicCodes()) {
        SCOPED_TRACE(std::string(code.name));
        const std::uint32_t spelled = code.name == "MONO"
                                          ? 0u
                                          : static_cast<std::uint32_t>(code.name[0]) |
                                                static_cast<std::uint32_t>(code.name[1]) << 8 |
                                                static_cast<std::uint32_t>(code.name[2]) << 16 |
                                                static_cast<std::uint32_t>(code.name[3]) << 24;
        EXPECT_EQ(code.code, spelled);
        EXPECT_EQ(findMosaicValue(spelled), &code);
    }
    EXPECT_EQ(mosaicCode("GRBG"), 0x47425247u);
    for (const char* name : {"RGBG", "rggb", "MONO", "mono"}) {
        EXPECT_EQ(findMosaicValue(mosaicCode(name)), nullptr) << name;
    }
}

TEST(MosaicCodes, LookUpIsExact) {
    ASSERT_NE(findMosaicCode("GRBG"), nullptr);
    EXPECT_EQ(findMosaicCode("GRBG")->firstPixelGreen, 1);
    EXPECT_EQ(findMosaicCode("GRBG")->firstRowBlue, 0);
    for (const char* name : {"grbg", "INTR", "mono", "GRB", "GRBGG", "", "RGBX", "GRBG "}) {
        EXPECT_EQ(findMosaicCode(name), nullptr) << "'" << name << "'";
    }
}

}  // namespace
}  // namespace vobx
