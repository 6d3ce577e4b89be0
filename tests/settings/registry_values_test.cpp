/*
 * Checks the translation between raw registry reads and conversion settings without a key: the
 * reads are built by hand or made from what encodeCameraSettings would write. Key names, the
 * switch, matrix slots and model defaults are each tested alone. The camera tests start from a
 * complete set of reads, replace one of them and pass the set to decodeCameraSettings. The
 * encoder's order differs from the load order, so cameraKeyOf pairs the two by name.
 */
#include "settings/registry_values.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "settings/byte_order.h"

namespace vobx::settings {
namespace {

// The vector is sized first because writeLe32 writes through a bare pointer. The low byte comes
// first: dword(0x100) is 00 01 00 00.
RegistryRead dword(std::uint32_t value) {
    RegistryRead read{kStatusOk, kRegDword, std::vector<std::uint8_t>(4)};
    writeLe32(read.data.data(), value);
    return read;
}

RegistryRead binaryDouble(double value) {
    RegistryRead read{kStatusOk, kRegBinary, std::vector<std::uint8_t>(8)};
    writeLeDouble(read.data.data(), value);
    return read;
}

RegistryRead binary(std::size_t size, std::uint8_t fill = 0) {
    return RegistryRead{kStatusOk, kRegBinary, std::vector<std::uint8_t>(size, fill)};
}

TEST(RegistryValues, KeyNames) {
    // The name is the low 16 bits in four upper-case hex digits: 70000 is 0x11170, which leaves
    // 1170.
    const std::pair<std::uint32_t, const char*> models[] = {
        {255, "00FF"}, {6699, "1A2B"}, {70000, "1170"}, {0, "0000"}, {0xFFFFFFFFu, "FFFF"}};
    for (const auto& [model, name] : models) {
        EXPECT_EQ(modelKeyName(model), name) << model;
    }
    // The last eight decimal digits, padded with zeros: 1234567890 loses its leading 12, and 123
    // gains five zeros.
    const std::pair<std::uint32_t, const char*> serials[] = {
        {123, "00000123"}, {1234567890, "34567890"}, {4294967295u, "94967295"}, {0, "00000000"}};
    for (const auto& [serial, name] : serials) {
        EXPECT_EQ(serialKeyName(serial), name) << serial;
    }
    EXPECT_EQ(cameraKeyPath(70000, 123), "1170\\00000123\\Vobx");
    EXPECT_EQ(matricesKeyPath(255), "Matrices\\00FF");
    EXPECT_EQ(defaultsKeyPath(6699), "Defaults\\1A2B");
}

TEST(RegistryValues, SwitchIsAFourByteDword) {
    EXPECT_EQ(decodeSwitch(dword(1)), true);
    // The low byte of 0x100 is zero, so this fails if just the first byte is tested.
    EXPECT_EQ(decodeSwitch(dword(0x100)), true);
    EXPECT_EQ(decodeSwitch(dword(0)), false);
    RegistryRead asBinary = dword(1);
    asBinary.type = kRegBinary;
    EXPECT_EQ(decodeSwitch(asBinary), std::nullopt);
    // Nonzero but two bytes long: the length is required before the value counts.
    RegistryRead shortValue{kStatusOk, kRegDword, {1, 0}};
    EXPECT_EQ(decodeSwitch(shortValue), std::nullopt);
    EXPECT_EQ(decodeSwitch(RegistryRead{}), std::nullopt);  // missing
}

TEST(RegistryValues, MatrixSlotsFromTheFirstCharacter) {
    const std::pair<const char*, int> slots[] = {{"0", 0},  {"9x", 9},     {"A", 10},
                                                 {"a", 10}, {"Fancy", 15}, {"f", 15}};
    for (const auto& [name, slot] : slots) {
        EXPECT_EQ(matrixSlotOfName(name), slot) << name;
    }
    // A general number parser would accept " 1" and "-1"; here the first character itself must be
    // a hex digit, and "G" is the first letter past them.
    for (const char* name : {"", "x1", "G", "g", " 1", "-1"}) {
        EXPECT_EQ(matrixSlotOfName(name), std::nullopt) << name;
    }
}

TEST(RegistryValues, MatricesLoadStopsAtAForeignNameOrADuplicate) {
    const std::vector<std::uint8_t> data(18, 1);
    CorrectionMatrixTable table;
    // The load writes straight into the table it is given, so slots taken before a refusal stay
    // filled.
    ModelMatricesLoad load(table);
    EXPECT_TRUE(load.take("1", data));
    EXPECT_TRUE(load.take("3", data));
    EXPECT_FALSE(load.take("x1", data));
    EXPECT_TRUE(table.slots[1] && table.slots[3]);

    CorrectionMatrixTable second;
    ModelMatricesLoad duplicate(second);
    std::vector<std::uint8_t> first(18, 0);
    first[0] = 7;
    EXPECT_TRUE(duplicate.take("2", first));
    // "2b" differs from "2" as a name but has the same first character, so it is the same slot
    // again.
    EXPECT_FALSE(duplicate.take("2b", data));
    ASSERT_TRUE(second.slots[2]);
    // The refused data would have given 257 here, from two bytes of 1.
    EXPECT_EQ((*second.slots[2])[0], 7);  // the first one stays
}

TEST(RegistryValues, ModelDefaultsTakeOnlyWellFormedValuesForUnchosenFields) {
    ModelDefaultReads reads;
    reads.cm = dword(4);
    reads.dm = dword(9);
    // In the order the defaults are asked: Hue, SatU, SatV, Gain, WbU, WbV. SatU has the wrong
    // type and length and WbV is four bytes short, so those two fields keep their initial 1.0 and
    // 0.0 while their neighbours are taken.
    reads.colour = {binaryDouble(10.0), dword(2) /* SatU as a DWORD */,
                    binaryDouble(0.5),  binaryDouble(2.0),
                    binaryDouble(0.25), binary(4)};
    ConversionSettings s;
    // Cleared first, so that the 1 checked below can only come from applyModelDefaults.
    s.matrixDirty = 0;
    applyModelDefaults(reads, s);
    EXPECT_EQ(s.correctionMatrix, 4);
    EXPECT_EQ(s.demosaicMethod, 9);
    EXPECT_EQ(s.hue, 10.0);
    EXPECT_EQ(s.satU, 1.0);
    EXPECT_EQ(s.satV, 0.5);
    EXPECT_EQ(s.gain, 2.0);
    EXPECT_EQ(s.wbU, 0.25);
    EXPECT_EQ(s.wbV, 0.0);
    EXPECT_EQ(s.matrixDirty, 1);

    // Chosen fields stay; colour values are taken without "CM"; no range test.
    ConversionSettings chosen;
    chosen.correctionMatrix = 2;
    chosen.demosaicMethod = 1;
    applyModelDefaults(reads, chosen);
    EXPECT_EQ(chosen.correctionMatrix, 2);
    EXPECT_EQ(chosen.demosaicMethod, 1);
    // With both fields already chosen the colour defaults are passed over too, although the read
    // holds 10.0.
    EXPECT_EQ(chosen.hue, 0.0);
    ModelDefaultReads noCm = reads;
    noCm.cm = RegistryRead{};
    noCm.dm = dword(77);
    ConversionSettings unset;
    applyModelDefaults(noCm, unset);
    EXPECT_EQ(unset.correctionMatrix, -1);
    EXPECT_EQ(unset.hue, 10.0);
    // 77 is taken as it stands, where decodeCameraSettings would refuse a method the conversion
    // does not know.
    EXPECT_EQ(unset.demosaicMethod, 77);
}

// The reads of a complete camera key, as encodeCameraSettings would store it.
struct CameraKey {
    // Index i belongs to kCameraLoadOrder[i]. "Lut8" is not in that list and goes to the decoder
    // as an argument of its own.
    std::array<RegistryRead, 11> values;
    RegistryRead lut8;
};

// Turns the encoder's writes into successful reads. A value the encoder left out would keep its
// default RegistryRead, which decodes as not found.
CameraKey cameraKeyOf(const ConversionSettings& s) {
    CameraKey key;
    for (const RegistryWrite& write : encodeCameraSettings(s)) {
        RegistryRead read{kStatusOk, write.type, write.data};
        if (std::string(write.name) == kLut8Value) {
            key.lut8 = read;
            continue;
        }
        for (std::size_t i = 0; i < kCameraLoadOrder.size(); ++i) {
            // One side is made a std::string so that the text is compared; two const char pointers
            // would compare addresses.
            if (write.name == std::string(kCameraLoadOrder[i].name)) {
                key.values[i] = read;
            }
        }
    }
    return key;
}

// Index 16 and method 8 are accepted by the decoder, so a refusal in a test that starts from these
// settings comes from the value it replaced.
ConversionSettings storedSettings() {
    ConversionSettings s;
    s.correctionMatrix = 16;
    s.demosaicMethod = 8;
    s.flipY = 1;
    s.satV = 1.75;
    s.wbV = -3.5;
    s.customMatrix[3] = -42;
    return s;
}

TEST(RegistryValues, CameraSettingsRoundTrip) {
    ToneStore store;
    ConversionSettings s = storedSettings();
    ToneTable* tone = store.ensureRecord();
    ASSERT_NE(tone, nullptr);
    tone->table[200] = 33;
    tone->brightness = 1234;
    s.toneTable8 = tone;
    // 268 is the 256-byte table plus 12 bytes of parameters, so brightness is stored too; 256
    // would keep the table alone.
    s.toneTableSize = 268;
    const std::vector<RegistryWrite> writes = encodeCameraSettings(s);
    // The order of writing, not of loading: here the method and index come before the flips, while
    // the load starts with "FlipX".
    const char* order[] = {"DemosaicingMethod",
                           "CorrectionMatrix",
                           "FlipX",
                           "FlipY",
                           "SatU",
                           "SatV",
                           "Hue",
                           "WbU",
                           "WbV",
                           "Gain",
                           "CustomMatrix",
                           "Lut8"};
    ASSERT_EQ(writes.size(), std::size(order));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_STREQ(writes[i].name, order[i]);
        EXPECT_EQ(writes[i].type, i < 4 ? kRegDword : kRegBinary) << order[i];
    }
    EXPECT_EQ(writes[10].data.size(), 24u);
    EXPECT_EQ(writes[11].data.size(), 268u);

    const CameraKey key = cameraKeyOf(s);
    const CameraSettingsLoad load = decodeCameraSettings(key.values, key.lut8);
    EXPECT_EQ(load.status, kStatusOk);
    ASSERT_TRUE(load.record);
    EXPECT_EQ(load.record->head.correctionMatrix, 16);
    EXPECT_EQ(load.record->head.demosaicMethod, 8);
    EXPECT_EQ(load.record->head.flipY, 1);
    EXPECT_EQ(load.record->head.satV, 1.75);
    EXPECT_EQ(load.record->head.wbV, -3.5);
    EXPECT_EQ(load.record->head.customMatrix[3], -42);
    EXPECT_EQ(load.record->toneSize, 268u);
    EXPECT_EQ(load.record->tone[200], 33);
    EXPECT_EQ(load.record->tone, toneBytes(*tone));

    // Without a tone record "Lut8" is still written, with no data. Read back, an empty value is a
    // success that carries no tone.
    ConversionSettings none = storedSettings();
    EXPECT_TRUE(encodeCameraSettings(none)[11].data.empty());
}

TEST(RegistryValues, CameraSettingsRefusals) {
    struct Case {
        const char* what;
        // Index into kCameraLoadOrder of the read that is replaced.
        std::size_t value;
        RegistryRead read;
        std::int32_t status;
    };
    // A failure status is passed on as it is, such as 5 for Hue, but kStatusMoreData turns into
    // kStatusBadLength. SatU is refused for its four bytes, not its type. Index and method -1 are
    // invalid here, although decodeCameraRecord accepts both.
    const Case cases[] = {
        {"FlipX missing", 0, RegistryRead{}, kStatusNotFound},
        {"Hue denied", 6, RegistryRead{5, 0, {}}, 5},
        {"SatU as a DWORD", 4, dword(1), kStatusBadLength},
        {"Gain longer", 9, RegistryRead{kStatusMoreData, kRegBinary, {}}, kStatusBadLength},
        {"CustomMatrix short", 10, binary(22), kStatusBadLength},
        {"method 3", 2, dword(3), kStatusInvalidData},
        {"method -1", 2, dword(0xFFFFFFFFu), kStatusInvalidData},
        {"index 17", 3, dword(17), kStatusInvalidData},
        {"index -1", 3, dword(0xFFFFFFFFu), kStatusInvalidData},
    };
    for (const Case& c : cases) {
        CameraKey key = cameraKeyOf(storedSettings());
        key.values[c.value] = c.read;
        const CameraSettingsLoad load = decodeCameraSettings(key.values, key.lut8);
        EXPECT_EQ(load.status, c.status) << c.what;
        EXPECT_FALSE(load.record) << c.what;
    }
    // Types are not examined: a DWORD-typed 8-byte SatU loads.
    CameraKey key = cameraKeyOf(storedSettings());
    key.values[4].type = kRegDword;
    EXPECT_EQ(decodeCameraSettings(key.values, key.lut8).status, kStatusOk);
}

TEST(RegistryValues, Lut8SizesDecideTheToneRecord) {
    struct Case {
        RegistryRead lut8;
        std::int32_t status;
        std::size_t kept;
    };
    // Below 256 bytes nothing is kept, from 256 to 267 the table alone, and at 268 the whole
    // record. More than 268 reports kStatusMoreData and keeps nothing.
    const Case cases[] = {
        {binary(0), kStatusOk, 0},
        {binary(100, 5), kStatusOk, 0},
        {binary(255, 5), kStatusOk, 0},
        {binary(256, 5), kStatusOk, 256},
        {binary(257, 5), kStatusOk, 256},
        {binary(260, 5), kStatusOk, 256},
        {binary(267, 5), kStatusOk, 256},
        {binary(268, 5), kStatusOk, 268},
        {RegistryRead{}, kStatusNotFound, 0},
        {RegistryRead{kStatusMoreData, kRegBinary, {}}, kStatusMoreData, 0},
        {binary(300, 5), kStatusMoreData, 0},
    };
    for (const Case& c : cases) {
        CameraKey key = cameraKeyOf(storedSettings());
        const CameraSettingsLoad load = decodeCameraSettings(key.values, c.lut8);
        EXPECT_EQ(load.status, c.status) << c.lut8.data.size();
        // A status other than kStatusOk does not mean there is no record: a bad "Lut8" costs the
        // tone data but not the other values.
        ASSERT_TRUE(load.record) << c.lut8.data.size();  // the values apply in every case
        EXPECT_EQ(load.record->toneSize, c.kept) << c.lut8.data.size();
        for (std::size_t i = 0; i < c.kept; ++i) {
            ASSERT_EQ(load.record->tone[i], 5);
        }
    }
}

}  // namespace
}  // namespace vobx::settings
