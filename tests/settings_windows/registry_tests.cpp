// The registry store against Wine's real registry: the switch at its three levels, a camera's
// key (all-or-nothing, statuses 24 and 13, the "Lut8" sizes), the Matrices enumeration and the
// Defaults of a model, and the keys model 70000 uses.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/registry_store.h"
#include "tests/settings_windows/registry_scratch.h"

namespace vobx::test {
namespace {

using namespace vobx::settings;

// Seeds real registry keys, calls the store's functions, and checks the settings, matrix tables
// and keys that result. Values come either from RegistryScratch or from SaveCameraSettings, so
// reading is tested both against hand-written data and against the store's own output. The base
// UseRegistry value takes effect through ReadUseRegistryDefault, which must therefore run after
// that value changes and before QueryUseRegistry. Tests that switched it on that way clear the
// keys and read it again at their end, so that no default carries over. RegistryScratch::set
// returns silently when it cannot create a key, so missing write access shows up as failed
// expectations.
constexpr std::uint32_t kModel = 0x64;  // PPPP 0064
constexpr std::uint32_t kSerial = 777;  // SSSSSSSS 00000777
// Relative to the base key. The model is written as four hexadecimal digits and the serial as
// eight decimal ones: 0x64 gives 0064, 777 gives 00000777. Static storage lets the captureless
// lambdas below use it.
const std::string kCameraKey = "0064\\00000777\\Vobx";

// Packs the low 16 bits of a number, low byte first: 4000 is 0x0FA0 and becomes A0 0F. Higher bits
// are dropped.
std::vector<BYTE> le16s(std::initializer_list<int> values) {
    std::vector<BYTE> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<BYTE>(v));
        bytes.push_back(static_cast<BYTE>(static_cast<unsigned>(v) >> 8));
    }
    return bytes;
}

// Every value of a camera's key as SaveCameraSettings writes them, in the given registry view.
void writeCameraKey(const std::string& key, DWORD method, DWORD index,
                    REGSAM view = KEY_WOW64_64KEY) {
    RegistryScratch::setDword(key, "FlipX", 1, view);
    RegistryScratch::setDword(key, "FlipY", 0, view);
    RegistryScratch::setDword(key, "DemosaicingMethod", method, view);
    RegistryScratch::setDword(key, "CorrectionMatrix", index, view);
    // Doubles are stored as eight raw bytes of type REG_BINARY, which is why a DWORD under the
    // same name counts as malformed.
    RegistryScratch::setDouble(key, "SatU", 1.5, view);
    RegistryScratch::setDouble(key, "SatV", 0.5, view);
    RegistryScratch::setDouble(key, "Hue", 20.0, view);
    RegistryScratch::setDouble(key, "WbU", 1.0, view);
    RegistryScratch::setDouble(key, "WbV", -1.0, view);
    RegistryScratch::setDouble(key, "Gain", 1.25, view);
    // Twelve 16-bit coefficients make 24 bytes, the size SaveCameraSettings writes.
    RegistryScratch::setBytes(key, "CustomMatrix",
                              le16s({4000, 1, 2, 3, 4, 4001, 5, 6, 7, 8, 4002, 9}), REG_BINARY,
                              view);
    // Filled with 9 throughout, so checking the last table entry shows that the whole length
    // arrived.
    RegistryScratch::setBytes(key, "Lut8", std::vector<BYTE>(256, 9), REG_BINARY, view);
}

// The value names of a key under the base key, in the registry's enumeration order.
std::vector<std::string> valueNames(const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "\\" + path).c_str(), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValueA takes the buffer size in this variable and returns the name's length
        // without its terminator, so it has to be set afresh for every value.
        DWORD chars = sizeof(name);
        if (RegEnumValueA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
}

// GoogleTest builds a new fixture for each test, so the scratch object's constructor and
// destructor bracket every test body.
class RegistryStore : public ::testing::Test {
  protected:
    RegistryScratch scratch_;
};

TEST_F(RegistryStore, NoSwitchAnywhereIsOffAndCreatesNoKey) {
    // Replaces whatever default an earlier test in the same process left in the store.
    ReadUseRegistryDefault();
    EXPECT_FALSE(QueryUseRegistry(kModel, kSerial));
    // A subkey cannot exist without its parent, so checking the top key covers everything below
    // it.
    EXPECT_FALSE(RegistryScratch::exists(kVendorKey));
    // Without the base key a save writes nothing either.
    SaveCameraSettings(kModel, kSerial, ConversionSettings{});
    EXPECT_FALSE(RegistryScratch::exists(kVendorKey));
}

// A camera's value beats its model's, which beats the base value. Serial 778 never gets a value of
// its own and so shows what the two upper levels yield.
TEST_F(RegistryStore, TheMostSpecificLevelWins) {
    struct Case {
        int base;    // -1: value absent
        int model;   // -1: value absent (key absent too)
        int camera;  // -1: value absent
        bool forCamera;
        bool forOtherCamera;  // same model, serial 778
    };
    // In {1, 0, 1}, camera 777 follows its own 1, while 778 finds none and takes the model's 0
    // over the base's 1. In {-1, -1, 1}, 778 finds no value at any level and is off.
    const Case cases[] = {
        {1, -1, 0, false, true},  {0, 1, -1, true, true},  {1, 0, 1, true, false},
        {-1, -1, 1, true, false}, {1, -1, -1, true, true}, {0, -1, -1, false, false},
    };
    for (const Case& c : cases) {
        RegistryScratch::clear();
        RegistryScratch::set("", "Unrelated", REG_SZ, "x", 2);  // the base key exists
        if (c.base >= 0)
            RegistryScratch::setDword("", "UseRegistry", c.base);
        if (c.model >= 0)
            RegistryScratch::setDword("0064", "UseRegistry", c.model);
        // Creating this key also creates the model key above it. With model at -1 the model key
        // then exists without a UseRegistry value, and the lookup has to pass over it.
        if (c.camera >= 0)
            RegistryScratch::setDword("0064\\00000777", "UseRegistry", c.camera);
        ReadUseRegistryDefault();
        EXPECT_EQ(QueryUseRegistry(kModel, kSerial), c.forCamera)
            << c.base << " " << c.model << " " << c.camera;
        EXPECT_EQ(QueryUseRegistry(kModel, 778), c.forOtherCamera)
            << c.base << " " << c.model << " " << c.camera;
    }
    // A switch of another type or size counts as absent.
    RegistryScratch::clear();
    RegistryScratch::setDword("", "UseRegistry", 1);
    // Zero bytes would mean off if they were accepted, so a result of on proves that the base
    // value was used.
    const BYTE shortValue[2] = {0, 0};
    RegistryScratch::set("0064", "UseRegistry", REG_BINARY, shortValue, 2);
    ReadUseRegistryDefault();
    EXPECT_TRUE(QueryUseRegistry(kModel, kSerial));
    RegistryScratch::clear();
    ReadUseRegistryDefault();
}

TEST_F(RegistryStore, AccessUsesTheSixtyFourBitView) {
    EXPECT_EQ(registryAccess(KEY_READ), static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY));
    EXPECT_EQ(registryAccess(KEY_WRITE), static_cast<REGSAM>(KEY_WRITE | KEY_WOW64_64KEY));
}

// A 32-bit program that opens keys without KEY_WOW64_64KEY works in the registry's 32-bit view.
// The store names the 64-bit view in either build, so a 32-bit and a 64-bit filter share one set
// of keys: a save leaves the 32-bit view empty, and what is found only there is not read.
TEST_F(RegistryStore, TheThirtyTwoBitViewIsNeitherWrittenNorRead) {
    // exists() takes a path from HKEY_LOCAL_MACHINE, while set() and its variants add the base key
    // themselves.
    const std::string cameraKey = std::string(kBase) + "\\" + kCameraKey;
    // Creates the base key, without which a save writes nothing.
    RegistryScratch::setDword("", "UseRegistry", 1);
    ConversionSettings saved;
    saved.demosaicMethod = 3;
    SaveCameraSettings(kModel, kSerial, saved);
    EXPECT_TRUE(RegistryScratch::exists(cameraKey));
    EXPECT_FALSE(RegistryScratch::exists(kVendorKey, KEY_WOW64_32KEY));

    // Empties both views, so that the keys written next exist in the 32-bit view alone.
    RegistryScratch::clear();
    RegistryScratch::setDword("", "UseRegistry", 1, KEY_WOW64_32KEY);
    writeCameraKey(kCameraKey, 2, 5, KEY_WOW64_32KEY);
    // Guards the checks that follow: had the writes failed, finding nothing would prove nothing.
    ASSERT_TRUE(RegistryScratch::exists(cameraKey, KEY_WOW64_32KEY));
    ReadUseRegistryDefault();
    EXPECT_FALSE(QueryUseRegistry(kModel, kSerial));
    ToneStore store;
    ConversionSettings loaded;
    // Only failure matters here, not which status. The next check shows that the failed load left
    // the method at its initial value.
    EXPECT_NE(LoadCameraSettings(kModel, kSerial, loaded, store), 0);
    EXPECT_EQ(loaded.demosaicMethod, ConversionSettings{}.demosaicMethod);

    // The same keys in the 64-bit view are the ones read.
    RegistryScratch::setDword("", "UseRegistry", 1);
    writeCameraKey(kCameraKey, 2, 5);
    ReadUseRegistryDefault();
    EXPECT_TRUE(QueryUseRegistry(kModel, kSerial));
    // Reuses the settings and store of the failed load, and now gets the values 2 and 5 from the
    // 64-bit view.
    EXPECT_EQ(LoadCameraSettings(kModel, kSerial, loaded, store), 0);
    EXPECT_EQ(loaded.demosaicMethod, 2);
    EXPECT_EQ(loaded.correctionMatrix, 5);
    RegistryScratch::clear();
    ReadUseRegistryDefault();
}

TEST_F(RegistryStore, CameraSettingsSaveAndLoadRoundTrip) {
    // The save needs an existing base key; this value brings it into being.
    RegistryScratch::setDword("", "UseRegistry", 1);
    ToneStore sourceStore;
    ConversionSettings saved;
    saved.correctionMatrix = 16;
    saved.demosaicMethod = 9;
    saved.flipX = 1;
    saved.satU = 1.75;
    saved.hue = -30.0;
    saved.gain = 0.5;
    saved.customMatrix[1] = -77;
    // The record comes from a different store than the one used for loading, so matching contents
    // must have passed through the registry.
    ToneTable* tone = sourceStore.ensureRecord();
    ASSERT_NE(tone, nullptr);
    tone->table[10] = 99;
    tone->gamma = 180;
    saved.toneTable8 = tone;
    // Larger than the 256 table bytes, so that the record's other fields, gamma among them, are
    // saved as well.
    saved.toneTableSize = 268;
    SaveCameraSettings(kModel, kSerial, saved);
    EXPECT_EQ(RegistryScratch::bytes(kCameraKey, "Lut8").size(), 268u);
    EXPECT_EQ(RegistryScratch::bytes(kCameraKey, "CustomMatrix").size(), 24u);

    ToneStore store;
    ConversionSettings loaded;
    // Cleared beforehand so that the 1 expected below can only come from the load.
    loaded.matrixDirty = 0;
    EXPECT_EQ(LoadCameraSettings(kModel, kSerial, loaded, store), 0);
    EXPECT_EQ(loaded.correctionMatrix, 16);
    EXPECT_EQ(loaded.demosaicMethod, 9);
    EXPECT_EQ(loaded.flipX, 1);
    EXPECT_EQ(loaded.satU, 1.75);
    EXPECT_EQ(loaded.hue, -30.0);
    EXPECT_EQ(loaded.gain, 0.5);
    EXPECT_EQ(loaded.customMatrix[1], -77);
    EXPECT_EQ(loaded.matrixDirty, 1);
    ASSERT_NE(loaded.toneTable8, nullptr);
    EXPECT_EQ(loaded.toneTableSize, 268);
    EXPECT_EQ(loaded.toneTable8->table[10], 99);
    EXPECT_EQ(loaded.toneTable8->gamma, 180);

    // Without a tone record "Lut8" is written empty, and loads as none.
    saved.toneTable8 = nullptr;
    saved.toneTableSize = 0;
    SaveCameraSettings(kModel, kSerial, saved);
    // The settings still hold the tone table of the first load, so this also checks that an empty
    // "Lut8" resets both pointer and size.
    EXPECT_EQ(LoadCameraSettings(kModel, kSerial, loaded, store), 0);
    EXPECT_EQ(loaded.toneTable8, nullptr);
    EXPECT_EQ(loaded.toneTableSize, 0);
}

// A bad or missing scalar rejects the whole key and leaves the settings as they were. "Lut8" is
// judged apart: even a length that produces an error leaves the other values applied.
TEST_F(RegistryStore, CameraKeyEdgeCases) {
    struct Case {
        const char* what;
        // A plain function pointer, so the edits must be lambdas without captures.
        void (*edit)();
        std::int32_t status;
        bool applied;
        std::int32_t toneSize;
    };
    // Status 13 answers a value of the right type that is not accepted: index 17 fails, while the
    // round trip above loads 16. Status 24 answers the wrong type or size, as with a DWORD where
    // eight bytes of double belong.
    const Case cases[] = {
        {"complete", [] {}, 0, true, 256},
        {"method 3", [] { RegistryScratch::setDword(kCameraKey, "DemosaicingMethod", 3); }, 13,
         false, 0},
        {"index 17", [] { RegistryScratch::setDword(kCameraKey, "CorrectionMatrix", 17); }, 13,
         false, 0},
        {"SatU as a DWORD", [] { RegistryScratch::setDword(kCameraKey, "SatU", 1); }, 24, false, 0},
        {"Gain missing",
         [] {
             // RegistryScratch has no call to delete a single value, so this one goes to the
             // registry directly. writeCameraKey has just created the key.
             HKEY key = nullptr;
             RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "\\" + kCameraKey).c_str(), 0,
                           KEY_WRITE | KEY_WOW64_64KEY, &key);
             RegDeleteValueA(key, "Gain");
             RegCloseKey(key);
         },
         ERROR_FILE_NOT_FOUND, false, 0},
        {"Lut8 of 260 bytes",
         [] { RegistryScratch::setBytes(kCameraKey, "Lut8", std::vector<BYTE>(260, 9)); }, 0, true,
         256},
        {"Lut8 of 200 bytes",
         [] { RegistryScratch::setBytes(kCameraKey, "Lut8", std::vector<BYTE>(200, 9)); }, 0, true,
         0},
        {"Lut8 of 300 bytes",
         [] { RegistryScratch::setBytes(kCameraKey, "Lut8", std::vector<BYTE>(300, 9)); },
         ERROR_MORE_DATA, true, 0},
    };
    for (const Case& c : cases) {
        RegistryScratch::clear();
        // Starts from a complete key, so the edit is the only possible cause of a different
        // result.
        writeCameraKey(kCameraKey, 2, 5);
        c.edit();
        ToneStore store;
        ConversionSettings settings;
        // Differs from both the initial 1.0 and the stored 1.5, which tells an untouched field
        // from one reset or loaded.
        settings.satU = 3.0;
        EXPECT_EQ(LoadCameraSettings(kModel, kSerial, settings, store), c.status) << c.what;
        // The initial method is -1, so a rejected load leaves -1 here.
        EXPECT_EQ(settings.demosaicMethod, c.applied ? 2 : -1) << c.what;
        EXPECT_EQ(settings.satU, c.applied ? 1.5 : 3.0) << c.what;
        // 260 bytes are cut to the 256 of the plain table, and 200 are too few and give no table,
        // both with status 0. 300 bytes exceed the 268 of a full record and return
        // ERROR_MORE_DATA, again without a table.
        EXPECT_EQ(settings.toneTableSize, c.toneSize) << c.what;
        if (c.toneSize) {
            ASSERT_NE(settings.toneTable8, nullptr) << c.what;
            EXPECT_EQ(settings.toneTable8->table[255], 9) << c.what;
        }
    }
    // No key: its registry error, nothing created by reading.
    RegistryScratch::clear();
    // The base key exists here, so a model key created by the load would be noticed below.
    RegistryScratch::setDword("", "UseRegistry", 1);
    ToneStore store;
    ConversionSettings settings;
    EXPECT_EQ(LoadCameraSettings(kModel, kSerial, settings, store), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RegistryScratch::exists(std::string(kBase) + "\\0064"));
}

// The first character of a value's name is a hexadecimal digit that picks the slot. A name that
// does not fit, a slot already filled or too much data ends the enumeration, and matrices read
// before that point stay.
TEST_F(RegistryStore, MatricesEnumerationRules) {
    const std::string key = "Matrices\\0064";
    // Nine consecutive numbers, 18 bytes, so a coefficient in the wrong place is visible.
    const auto matrix = [](int base) {
        return le16s(
            {base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 8});
    };
    RegistryScratch::setBytes(key, "1", matrix(100));
    RegistryScratch::setBytes(key, "3", matrix(300));
    RegistryScratch::setBytes(key, "x1", matrix(500));
    RegistryScratch::setBytes(key, "5", matrix(600));
    CorrectionMatrixTable table = readModelMatrices(kModel);
    // The registry decides the enumeration order (Wine's is sorted by name): "5" is read only
    // when it comes before "x1".
    const std::vector<std::string> order = valueNames(key);
    // Takes the expectation from the order the registry really reports, so the test does not
    // depend on how values are sorted.
    const bool fiveFirst =
        std::find(order.begin(), order.end(), "5") < std::find(order.begin(), order.end(), "x1");
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(table.slots[slot].has_value(), slot == 1 || slot == 3 || (slot == 5 && fiveFirst))
            << slot;
    // The nine stored numbers fill three rows of three; the fourth column of each row is not
    // stored and becomes 0.
    const FixedMatrix three = {300, 301, 302, 0, 303, 304, 305, 0, 306, 307, 308, 0};
    EXPECT_EQ(*table.slots[3], three);

    RegistryScratch::clear();
    // "2a" comes before "2b", and "7" and "F" after it, both in order of creation and sorted by
    // name, so the expectations hold for either order.
    RegistryScratch::setBytes(key, "2a", matrix(100));
    RegistryScratch::setBytes(key, "0c", le16s({1, 2, 3, 4, 5}));  // short: the rest 0
    RegistryScratch::setBytes(key, "2b", matrix(200));             // ends the load
    RegistryScratch::setBytes(key, "7", matrix(700));
    RegistryScratch::setBytes(key, "F", std::vector<BYTE>(20, 1));  // never reached
    table = readModelMatrices(kModel);
    ASSERT_TRUE(table.slots[2]);
    // 100 rather than 200 shows that the first matrix for a slot is kept when a second one turns
    // up.
    EXPECT_EQ((*table.slots[2])[0], 100);
    ASSERT_TRUE(table.slots[0]);
    // Five numbers fill the first row and two places of the second; the remaining places are 0.
    const FixedMatrix shortOne = {1, 2, 3, 0, 4, 5, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*table.slots[0], shortOne);
    EXPECT_FALSE(table.slots[7]);
    EXPECT_FALSE(table.slots[15]);

    // More than 18 bytes of data ends the enumeration there.
    RegistryScratch::clear();
    RegistryScratch::setBytes(key, "4", matrix(400));
    // One byte over the limit. The value is not cut to 18 bytes: slot 6 stays empty and "8" is not
    // read.
    RegistryScratch::setBytes(key, "6", std::vector<BYTE>(19, 1));
    RegistryScratch::setBytes(key, "8", matrix(800));
    table = readModelMatrices(kModel);
    EXPECT_TRUE(table.slots[4]);
    EXPECT_FALSE(table.slots[6]);
    EXPECT_FALSE(table.slots[8]);

    // LoadModelMatrices replaces every slot and marks the matrix.
    CorrectionMatrixTable held;
    // A matrix of zeros still counts as a filled slot. The registry has no "9", so the load has to
    // empty it.
    held.slots[9] = FixedMatrix{};
    ConversionSettings settings;
    settings.matrixDirty = 0;
    LoadModelMatrices(kModel, held, settings);
    EXPECT_FALSE(held.slots[9]);
    // The keys of the previous step are still in place and supply slot 4.
    EXPECT_TRUE(held.slots[4]);
    EXPECT_EQ(settings.matrixDirty, 1);
}

// Defaults are taken value by value: one of the wrong type is passed over and the rest still
// apply, unlike a camera's key, where a single bad value rejects everything.
TEST_F(RegistryStore, DefaultsIgnoreValuesOfOtherTypes) {
    const std::string key = "Defaults\\0064";
    RegistryScratch::setDword(key, "CM", 3);
    RegistryScratch::setDword(key, "DM", 2);
    RegistryScratch::setDword(key, "SatU", 2);  // a DWORD: ignored
    RegistryScratch::setDouble(key, "SatV", 0.25);
    RegistryScratch::setDouble(key, "Hue", 45.0);
    RegistryScratch::setDouble(key, "Gain", 2.0);
    ConversionSettings settings;
    LoadModelDefaults(kModel, settings);
    EXPECT_EQ(settings.correctionMatrix, 3);
    EXPECT_EQ(settings.demosaicMethod, 2);
    // The initial value, not the 2 stored as a DWORD.
    EXPECT_EQ(settings.satU, 1.0);
    EXPECT_EQ(settings.satV, 0.25);
    EXPECT_EQ(settings.hue, 45.0);
    EXPECT_EQ(settings.gain, 2.0);
}

TEST_F(RegistryStore, ModelAboveSixteenBitsReadsNoModelKeys) {
    // 70000 is 0x11170: its camera key uses 1170, its model keys are never read.
    const std::uint32_t model = 70000;
    // Seeds the keys a lookup would hit if it cut the model to 16 bits: 70000 - 65536 = 4464,
    // which is 0x1170.
    RegistryScratch::setBytes("Matrices\\1170", "1", le16s({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    RegistryScratch::setDword("Defaults\\1170", "DM", 2);
    EXPECT_FALSE(readModelMatrices(model).slots[1]);
    EXPECT_FALSE(readModelDefaults(model));
    // Proves that the keys were written and are readable, so the two empty results above come from
    // the model number alone.
    EXPECT_TRUE(readModelMatrices(0x1170).slots[1]);  // the same keys for model 4464

    // The switch, unlike matrices and defaults, does use the shortened model number.
    // ReadUseRegistryDefault is not needed, because the model's value is found by the query
    // itself.
    RegistryScratch::setDword("1170", "UseRegistry", 1);
    EXPECT_TRUE(QueryUseRegistry(model, kSerial));
    ConversionSettings saved;
    saved.demosaicMethod = 8;
    saved.correctionMatrix = 2;
    SaveCameraSettings(model, kSerial, saved);
    // Four bytes are the size of a DWORD; an empty result would mean that the save went to another
    // key.
    EXPECT_EQ(RegistryScratch::bytes("1170\\00000777\\Vobx", "DemosaicingMethod").size(), 4u);
    ToneStore store;
    ConversionSettings loaded;
    // Loading shortens the model number the same way as saving, so the pair meets at one key.
    EXPECT_EQ(LoadCameraSettings(model, kSerial, loaded, store), 0);
    EXPECT_EQ(loaded.demosaicMethod, 8);
}

}  // namespace
}  // namespace vobx::test
