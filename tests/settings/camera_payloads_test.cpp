/*
 * Checks how camera payloads are decoded and encoded as little-endian bytes, and how settings left
 * open are settled from the camera's state. Identities, matrix lists and capability words are read
 * from byte buffers of exact, short and overlong sizes. Matrices have three rows of four with a
 * fourth column that the camera data doesn't carry, so decoding fills it with zero and encoding
 * drops it.
 */
#include "settings/camera_payloads.h"

#include <vector>

#include <gtest/gtest.h>

namespace vobx::settings {
namespace {

// Appends the low byte first. The value goes through an unsigned type before the shift, so -4
// becomes FC FF.
void putLe16(std::vector<std::uint8_t>& bytes, std::int16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
}

// A list record: slot, then coefficients base, base + 1, ... base + 8.
void putRecord(std::vector<std::uint8_t>& bytes, std::int16_t slot, std::int16_t base) {
    // A record is 2 bytes of slot and 9 * 2 bytes of coefficients, 20 in all, which is the unit
    // that the size checks rely on.
    putLe16(bytes, slot);
    for (std::int16_t i = 0; i < 9; ++i) {
        putLe16(bytes, static_cast<std::int16_t>(base + i));
    }
}

TEST(CameraPayloads, IdentityNeedsEightBytes) {
    // The model is 0x40 = 64 and the serial is 0x075BCD15 = 123456789. The last two bytes lie
    // beyond the identity and must be ignored.
    std::vector<std::uint8_t> bytes = {0x40, 0, 0, 0, 0x15, 0xCD, 0x5B, 0x07, 0xAA, 0xBB};
    // Four bytes hold a complete model but no serial, and that is refused as well.
    for (std::size_t size : {0, 4, 7}) {
        EXPECT_FALSE(decodeIdentity(std::span(bytes).first(size))) << size;
    }
    for (std::size_t size : {8, 10}) {
        const auto identity = decodeIdentity(std::span(bytes).first(size));
        ASSERT_TRUE(identity) << size;
        EXPECT_EQ(identity->model, 64u);
        EXPECT_EQ(identity->serial, 123456789u);
    }
}

TEST(CameraPayloads, KnownSerialsAndIdentities) {
    EXPECT_FALSE(serialKnown(0));
    // Both 0 and the largest 32-bit value mean that the serial is unknown. The value just below
    // the largest is still a real serial.
    EXPECT_FALSE(serialKnown(4294967295u));
    EXPECT_TRUE(serialKnown(1));
    // Both parts have to be known, so a zero on either side is enough to refuse the identity.
    EXPECT_FALSE(identityKnown(0, 5));
    EXPECT_FALSE(identityKnown(5, 0));
    EXPECT_TRUE(identityKnown(5, 4294967294u));
}

TEST(CameraPayloads, MatrixListFillsSlotsInCoefficientOrder) {
    // Valid slots run from 0 to 15. Records outside that range are passed over without failing the
    // list, and a later record for the same slot wins.
    std::vector<std::uint8_t> bytes;
    putRecord(bytes, 2, 100);
    putRecord(bytes, -1, 300);  // skipped
    putRecord(bytes, 16, 400);  // skipped
    putRecord(bytes, 15, 500);
    putRecord(bytes, 2, 600);  // replaces the first
    const auto table = decodeMatrixList(bytes);
    ASSERT_TRUE(table);
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(table->slots[slot].has_value(), slot == 2 || slot == 15) << slot;
    }
    // The nine coefficients fill the rows three at a time, with a zero closing each row.
    const FixedMatrix two = {600, 601, 602, 0, 603, 604, 605, 0, 606, 607, 608, 0};
    const FixedMatrix fifteen = {500, 501, 502, 0, 503, 504, 505, 0, 506, 507, 508, 0};
    EXPECT_EQ(*table->slots[2], two);
    EXPECT_EQ(*table->slots[15], fifteen);
}

TEST(CameraPayloads, MatrixListSizeMustBeAMultipleOfTwenty) {
    std::vector<std::uint8_t> bytes;
    putRecord(bytes, 1, 10);
    putRecord(bytes, 3, 20);
    for (std::size_t size : {1, 19, 21, 39}) {
        EXPECT_FALSE(matrixListSizeAccepted(size)) << size;
        EXPECT_FALSE(decodeMatrixList(std::span(bytes).first(size))) << size;
    }
    // Zero is a multiple of 20, so an empty list is valid and gives a table with no slot filled,
    // unlike a wrong size, which gives no table.
    const auto empty = decodeMatrixList({});
    ASSERT_TRUE(empty);
    for (const auto& slot : empty->slots) {
        EXPECT_FALSE(slot);
    }
    const auto one = decodeMatrixList(std::span(bytes).first(20));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->slots[1]);
    EXPECT_FALSE(one->slots[3]);
}

TEST(CameraPayloads, ShortCoefficientDataLeavesTheRestZero) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t v : {1, 2, 3, -4, 5}) {
        putLe16(bytes, v);
    }
    bytes.push_back(0x7F);  // half a coefficient: not taken
    const FixedMatrix matrix = matrixFromCoefficients(bytes);
    // The fourth value, -4, starts the second row because the fourth column is skipped.
    const FixedMatrix expected = {1, 2, 3, 0, -4, 5, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(matrix, expected);
}

TEST(CameraPayloads, CapabilityWordIsExactlyFourBytes) {
    // The first four bytes read as 0x80000002. With three or five bytes the result is 0, so a word
    // of the wrong size looks like a camera without capabilities.
    const std::vector<std::uint8_t> bytes = {2, 0, 0, 0x80, 9};
    EXPECT_EQ(decodeCapabilities(std::span(bytes).first(4)), 0x80000002u);
    EXPECT_EQ(decodeCapabilities(std::span(bytes).first(3)), 0u);
    EXPECT_EQ(decodeCapabilities(bytes), 0u);
}

TEST(CameraPayloads, ItemInstanceIsTheItemThenZero) {
    const ItemInstance expected = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(itemInstance(kCapabilityItem), expected);
}

TEST(CameraPayloads, ColourPayloadIsRgbOrderWithoutTheFourthColumn) {
    const FixedMatrix matrix = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const ColourPayload payload = encodeColourPayload(matrix);
    // Coefficients are written from the last to the first without entries 3, 7 and 11, so the
    // payload starts with entry 10 and ends with entry 0. Nine values take 18 bytes and two zero
    // bytes fill it up to 20.
    const ColourPayload expected = {10, 0, 9, 0, 8, 0, 6, 0, 5, 0, 4, 0, 2, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(payload, expected);
    // Entry 10 comes first: -4096 is 0xF000, stored as 00 F0. Entry 0 comes last, so -1 fills
    // bytes 16 and 17 with FF.
    const FixedMatrix negative = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, 0};
    const ColourPayload n = encodeColourPayload(negative);
    EXPECT_EQ(n[0], 0x00);
    EXPECT_EQ(n[1], 0xF0);
    EXPECT_EQ(n[16], 0xFF);
    EXPECT_EQ(n[17], 0xFF);
}

TEST(CameraPayloads, ColourPayloadForIndexZeroIsTheIdentity) {
    ConversionSettings s;
    s.correctionMatrix = 0;
    s.fixedBlock[0] = 1234;  // ignored for index 0
    const ColourPayload payload = colourPayloadFor(s, CorrectionMatrixTable{});
    // One is stored as 4096, or 0x1000, which gives the bytes 0 and 16 on the diagonal.
    const ColourPayload identity = {0, 16, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0};
    EXPECT_EQ(payload, identity);
}

TEST(CameraPayloads, ColourPayloadRebuildsADirtyMatrix) {
    ConversionSettings s;
    s.correctionMatrix = 14;  // identity preset
    s.gain = 0.5;
    // The flag makes colourPayloadFor rebuild the matrix inside s before encoding it and then
    // clear the flag, so the call changes its settings argument.
    s.matrixDirty = 1;
    const ColourPayload payload = colourPayloadFor(s, CorrectionMatrixTable{});
    EXPECT_EQ(s.matrixDirty, 0);
    FixedMatrix rebuilt;
    std::copy_n(s.fixedMatrix, 12, rebuilt.begin());
    EXPECT_EQ(payload, encodeColourPayload(rebuilt));
    EXPECT_NE(rebuilt[0], 4096);  // the gain took effect
}

TEST(CameraPayloads, SettleDefaultsTable) {
    struct Case {
        std::uint32_t model;
        std::uint32_t capabilities;
        bool indexChosen;
        std::int32_t index;
        std::int32_t method;
    };
    // The index becomes 1 from model 64 up or when an index was chosen, and 0 for model 63. The
    // method becomes 8 when capability bit 1 is set, as in the value 2. 0xFFFFFFFD has every bit
    // but that one and stays at 1.
    const Case cases[] = {
        {64, 0, false, 1, 1}, {63, 0, false, 0, 1},    {0, 0, true, 1, 1},
        {63, 2, false, 0, 8}, {70000, 2, false, 1, 8}, {63, 0xFFFFFFFDu, false, 0, 1},
    };
    for (const Case& c : cases) {
        ConversionSettings s;
        // Cleared first, so that the 1 checked below must come from SettleDefaults, which marks
        // the matrix for rebuilding when it fills in a value.
        s.matrixDirty = 0;
        CameraState camera;
        camera.cameraModel = c.model;
        camera.cameraCapabilities = c.capabilities;
        camera.matrixIndexChosen = c.indexChosen;
        SettleDefaults(s, camera);
        EXPECT_EQ(s.correctionMatrix, c.index) << c.model;
        EXPECT_EQ(s.demosaicMethod, c.method) << c.model;
        EXPECT_EQ(s.matrixDirty, 1);
    }
    // These models get method 8 although the test sets no capability bits.
    for (std::uint32_t model : kBlockMethodModels) {
        ConversionSettings s;
        CameraState camera;
        camera.cameraModel = model;
        SettleDefaults(s, camera);
        EXPECT_EQ(s.demosaicMethod, 8) << model;
    }
    // Chosen values stay.
    ConversionSettings s;
    s.correctionMatrix = 3;
    s.demosaicMethod = 2;
    s.matrixDirty = 0;
    CameraState camera;
    // This model and capability would give index 1 and method 8 if the settings were still open.
    // As both were chosen, nothing changes and the matrix isn't marked dirty.
    camera.cameraModel = 100;
    camera.cameraCapabilities = 2;
    SettleDefaults(s, camera);
    EXPECT_EQ(s.correctionMatrix, 3);
    EXPECT_EQ(s.demosaicMethod, 2);
    EXPECT_EQ(s.matrixDirty, 0);
}

}  // namespace
}  // namespace vobx::settings
