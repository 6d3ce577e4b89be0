/*
 * Pins the binary camera record: an 88-byte head followed by nothing, a 256-byte tone table or a
 * 268-byte tone record. encodeCameraRecord produces the bytes, decodeCameraRecord accepts or
 * refuses them by size, method and index, and applySettingsRecord moves an accepted record into
 * the settings and their ToneStore. The encoding is checked against literal offsets and bytes, so
 * a matching mistake in encoder and decoder cannot hide. The later tests then use encoded records
 * as input to the decoder.
 */
#include "settings/settings_record.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace vobx::settings {
namespace {

// The fractions are exact in binary, so they can be compared with == after a round trip. No tone
// record is set, so these settings encode to the bare head.
ConversionSettings sampleSettings() {
    ConversionSettings s;
    s.correctionMatrix = 5;
    s.demosaicMethod = 2;
    s.flipX = 1;
    s.flipY = 0;
    s.satU = 1.25;
    s.satV = 0.75;
    s.hue = -12.5;
    s.wbU = 3.0;
    s.wbV = -4.0;
    s.gain = 1.5;
    const std::int16_t custom[12] = {4000, -100, 200, 7, 1, 4096, -5, 0, 300, -200, 3900, -1};
    std::memcpy(s.customMatrix, custom, sizeof custom);
    return s;
}

std::vector<std::uint8_t> recordOf(std::int32_t index, std::int32_t method, std::size_t tail) {
    ConversionSettings s = sampleSettings();
    s.correctionMatrix = index;
    s.demosaicMethod = method;
    std::vector<std::uint8_t> bytes = encodeCameraRecord(s);
    for (std::size_t i = 0; i < tail; ++i) {
        // 7 is odd, so the first 256 tail bytes are all different and a tail copied from the wrong
        // offset does not match.
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    }
    return bytes;
}

TEST(SettingsRecord, EncodesTheHeadLittleEndianAtItsOffsets) {
    const std::vector<std::uint8_t> bytes = encodeCameraRecord(sampleSettings());
    // Four 4-byte integers end at 16, six doubles at 64, and twelve 16-bit coefficients at 88.
    ASSERT_EQ(bytes.size(), 88u);
    const std::uint8_t index[4] = {5, 0, 0, 0};
    const std::uint8_t method[4] = {2, 0, 0, 0};
    const std::uint8_t flipX[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), index, 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, method, 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, flipX, 4), 0);
    // 1.25 is 0x3FF4000000000000, stored low byte first.
    const std::uint8_t satU[8] = {0, 0, 0, 0, 0, 0, 0xF4, 0x3F};
    EXPECT_EQ(std::memcmp(bytes.data() + 16, satU, 8), 0);
    // gain 1.5 is 0x3FF8000000000000 at offset 56.
    const std::uint8_t gain[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(std::memcmp(bytes.data() + 56, gain, 8), 0);
    // customMatrix[1] = -100 = 0xFF9C at offset 66.
    EXPECT_EQ(bytes[66], 0x9C);
    EXPECT_EQ(bytes[67], 0xFF);
}

TEST(SettingsRecord, EncodesTheValidPartOfTheToneRecord) {
    ToneStore store;
    ConversionSettings s = sampleSettings();
    ToneTable* tone = store.ensureRecord();
    ASSERT_NE(tone, nullptr);
    tone->table[0] = 9;
    tone->table[255] = 200;
    tone->gamma = 150;
    // Four different bytes, so the checks at 260 and 263 show the byte order as well as the
    // offset.
    tone->contrast = 0x01020304;
    s.toneTable8 = tone;
    // The tone record stays the same throughout; toneTableSize alone decides how much of it is
    // written.
    for (std::int32_t size : {0, 256, 268}) {
        s.toneTableSize = size;
        const std::vector<std::uint8_t> bytes = encodeCameraRecord(s);
        ASSERT_EQ(bytes.size(), 88u + size) << size;
        if (size >= 256) {
            EXPECT_EQ(bytes[88], 9);
            EXPECT_EQ(bytes[88 + 255], 200);
        }
        if (size == 268) {
            EXPECT_EQ(bytes[88 + 256], 150);
            EXPECT_EQ(bytes[88 + 260], 0x04);
            EXPECT_EQ(bytes[88 + 263], 0x01);
        }
    }
}

TEST(SettingsRecord, SizesDecideWhatIsKept) {
    struct Case {
        std::size_t tail;
        bool accepted;
        std::size_t kept;
    };
    // A tail between the two valid sizes is refused whole, while one longer than 268 is accepted
    // and cut. The registry's "Lut8" value differs: there 257 bytes keep the table and 300 keep
    // nothing.
    const Case cases[] = {{0, true, 0},     {1, false, 0},    {100, false, 0}, {255, false, 0},
                          {256, true, 256}, {257, false, 0},  {260, false, 0}, {267, false, 0},
                          {268, true, 268}, {269, true, 268}, {300, true, 268}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = recordOf(2, 1, c.tail);
        EXPECT_EQ(cameraRecordSizeAccepted(bytes.size()), c.accepted) << c.tail;
        const auto record = decodeCameraRecord(bytes);
        ASSERT_EQ(record.has_value(), c.accepted) << c.tail;
        if (record) {
            EXPECT_EQ(record->toneSize, c.kept);
            EXPECT_TRUE(std::equal(record->tone.begin(), record->tone.begin() + c.kept,
                                   bytes.begin() + 88));
        }
    }
    // 87 is one byte short of the head, so even a nearly complete head is refused.
    for (std::size_t size : {0, 1, 87}) {
        EXPECT_FALSE(cameraRecordSizeAccepted(size)) << size;
        const std::vector<std::uint8_t> bytes(size, 0);
        EXPECT_FALSE(decodeCameraRecord(bytes)) << size;
    }
}

TEST(SettingsRecord, RefusesMethodsAndIndicesTheConversionDoesNotKnow) {
    // The accepted methods have a gap from 4 to 7, so a plain range test would not do. -1, the
    // value of a field not yet chosen, is accepted for both method and index.
    for (std::int32_t method : {-1, 0, 1, 2, 3, 8, 9}) {
        EXPECT_TRUE(decodeCameraRecord(recordOf(1, method, 0))) << method;
    }
    for (std::int32_t method : {-2, 4, 5, 6, 7, 10, 77}) {
        EXPECT_FALSE(decodeCameraRecord(recordOf(1, method, 0))) << method;
    }
    for (std::int32_t index : {-1, 0, 1, 13, 16}) {
        EXPECT_TRUE(decodeCameraRecord(recordOf(index, 1, 0))) << index;
    }
    for (std::int32_t index : {-2, 17, 1000}) {
        EXPECT_FALSE(decodeCameraRecord(recordOf(index, 1, 0))) << index;
    }
}

TEST(SettingsRecord, AppliesTheHeadAndReplacesTheToneRecord) {
    ToneStore store;
    ConversionSettings target;
    // A tone record and a 16-bit table from before.
    ToneTable* old = store.ensureRecord();
    ASSERT_NE(old, nullptr);
    old->gamma = 100;
    old->contrast = 100;
    BuildToneTable8(*old);
    target.toneTable8 = old;
    target.toneTableSize = 268;
    // Gives the target a 16-bit table derived from the old record, so that the apply has something
    // stale to remove.
    ASSERT_TRUE(PrepareToneTable16(target, store, false));
    ASSERT_NE(target.toneTable16, nullptr);

    ConversionSettings source = sampleSettings();
    // The source has a store of its own, so the tone values found in the target must have
    // travelled through the encoded bytes.
    ToneStore sourceStore;
    ToneTable* tone = sourceStore.ensureRecord();
    ASSERT_NE(tone, nullptr);
    tone->table[17] = 99;
    tone->gamma = 220;
    tone->contrast = 80;
    tone->brightness = -300;
    source.toneTable8 = tone;
    source.toneTableSize = 268;
    const auto full = decodeCameraRecord(encodeCameraRecord(source));
    ASSERT_TRUE(full);
    // Cleared so that the 1 checked below shows that the apply marked the matrix for rebuilding.
    target.matrixDirty = 0;
    ASSERT_TRUE(applySettingsRecord(*full, target, store));
    EXPECT_EQ(target.correctionMatrix, 5);
    EXPECT_EQ(target.demosaicMethod, 2);
    EXPECT_EQ(target.flipX, 1);
    EXPECT_EQ(target.hue, -12.5);
    EXPECT_EQ(target.gain, 1.5);
    EXPECT_EQ(std::memcmp(target.customMatrix, source.customMatrix, 24), 0);
    EXPECT_EQ(target.matrixDirty, 1);
    ASSERT_NE(target.toneTable8, nullptr);
    EXPECT_EQ(target.toneTableSize, 268);
    EXPECT_EQ(target.toneTable8->table[17], 99);
    EXPECT_EQ(target.toneTable8->gamma, 220);
    EXPECT_EQ(target.toneTable8->contrast, 80);
    EXPECT_EQ(target.toneTable8->brightness, -300);
    EXPECT_EQ(target.toneTable16, nullptr);  // built from the old record; freed

    // The source still points to its tone record; a size of 0 is enough to encode the head alone.
    source.toneTableSize = 0;
    const auto headOnly = decodeCameraRecord(encodeCameraRecord(source));
    ASSERT_TRUE(headOnly);
    // A record without tone data removes the target's tone instead of leaving the earlier one, in
    // the settings and in the store.
    ASSERT_TRUE(applySettingsRecord(*headOnly, target, store));
    EXPECT_EQ(target.toneTable8, nullptr);
    EXPECT_EQ(target.toneTableSize, 0);
    EXPECT_EQ(store.record(), nullptr);
}

}  // namespace
}  // namespace vobx::settings
