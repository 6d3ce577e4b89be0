/*
 * Runs the registry readers against a key held in memory and checks both what they return and how
 * they asked for it. A test fills a ScriptedKey with values or enumeration entries, passes it to a
 * reader such as queryValue, readCameraKey or readMatricesKey, then compares the result and the
 * key's log of calls with what is expected. Reported sizes are held apart from the bytes
 * delivered, so a case can claim more data than it has. The logs grow with each call and are not
 * cleared, so table-driven tests build a new key for each case.
 */
#include "settings/registry_reads.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/byte_order.h"

namespace vobx::settings {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A value as the registry answers it: the status and type, the size it reports and the bytes
// it writes (up to the buffer).
struct Value {
    std::int32_t status = kStatusOk;
    std::uint32_t type = kRegBinary;
    // Independent of bytes.size(): the Gain case reports 9 with no bytes at all, and one
    // CustomMatrix case reports 4000 with 24.
    std::uint32_t size = 0;
    Bytes bytes = {};
};

// Stored low byte first, so dwordValue(7) holds 07 00 00 00 and reports exactly those four bytes.
Value dwordValue(std::uint32_t v) {
    Value value{kStatusOk, kRegDword, 4, Bytes(4)};
    writeLe32(value.bytes.data(), v);
    return value;
}

Value doubleValue(double v) {
    Value value{kStatusOk, kRegBinary, 8, Bytes(8)};
    writeLeDouble(value.bytes.data(), v);
    return value;
}

// One enumerated value: the status, the counts reported, the name and data written.
struct Entry {
    std::int32_t status = kStatusOk;
    std::string name;
    Bytes data;
    // The two counts handed back to the reader, separate from name.size() and data.size(), so a
    // one-character name can be reported as 4000 characters.
    std::uint32_t nameChars;
    std::uint32_t dataBytes;
};

// A key that answers queries from its values (absent names are not found, as in the registry)
// and enumeration from a plan, recording what each call offered.
class ScriptedKey final : public RegistryKey {
  public:
    // Keeps whether a buffer was passed, not its address, so that a logged query can be compared
    // with one written out in a test.
    struct Query {
        std::string name;
        bool buffer;
        std::uint32_t capacity;
        bool operator==(const Query&) const = default;
    };

    RegistryAnswer query(const char* name, std::uint8_t* buffer, std::uint32_t capacity) override {
        // Logged before the lookup, so a query for an absent name still counts in the expected
        // order.
        queries.push_back({name, buffer != nullptr, capacity});
        const auto found = values.find(name);
        if (found == values.end()) {
            return {kStatusNotFound, 0, 0};
        }
        const Value& v = found->second;
        // The copy does not depend on the status, which lets a failing value leave bytes in the
        // buffer that the reader has to drop. It is bounded by both sides: ten stored bytes with a
        // capacity of 4 write four, while the answer below still reports v.size.
        if (buffer) {
            std::copy_n(v.bytes.begin(), std::min<std::size_t>(v.bytes.size(), capacity), buffer);
        }
        return {v.status, v.type, v.size};
    }
    std::int32_t enumerate(std::uint32_t index, char* name, std::uint32_t& nameChars,
                           std::uint8_t* data, std::uint32_t& dataBytes) override {
        // Both counts are in-out: on entry they hold the room offered, on return the entry's
        // counts. The offer has to be recorded here, before they are overwritten.
        offers.push_back({nameChars, dataBytes});
        if (index >= entries.size()) {
            return 259;  // ERROR_NO_MORE_ITEMS
        }
        const Entry& e = entries[index];
        // No terminating null is written, so the reader has to end the name by the count or by
        // what its buffer held before.
        std::copy_n(e.name.begin(), std::min<std::size_t>(e.name.size(), nameChars), name);
        std::copy_n(e.data.begin(), std::min<std::size_t>(e.data.size(), dataBytes), data);
        nameChars = e.nameChars;
        dataBytes = e.dataBytes;
        return e.status;
    }

    // Names match exactly here, case included, whereas the Windows registry ignores case.
    std::map<std::string, Value> values;
    std::vector<Entry> entries;
    std::vector<Query> queries;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offers;
};

// Data survives only with kStatusOk, cut to the smaller of the reported size and the capacity: 2
// of the ten bytes in the second case, 4 of a reported 4000 in the third. Status and type come
// through unchanged even when the data is dropped.
TEST(RegistryReads, QueryKeepsNoMoreThanTheBuffer) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* name;
        Value value;
        std::size_t capacity;
        RegistryRead read;
    };
    const Case cases[] = {
        {"exactly the buffer",
         {kStatusOk, kRegBinary, 8, bytes},
         8,
         {kStatusOk, kRegBinary, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"a shorter value", {kStatusOk, kRegDword, 2, bytes}, 8, {kStatusOk, kRegDword, {1, 2}}},
        {"more reported than the buffer",
         {kStatusOk, kRegBinary, 4000, bytes},
         4,
         {kStatusOk, kRegBinary, {1, 2, 3, 4}}},
        {"a longer value",
         {kStatusMoreData, kRegBinary, 10, bytes},
         8,
         {kStatusMoreData, kRegBinary, {}}},
        {"a failure with bytes written",
         {kStatusInvalidData, kRegBinary, 8, bytes},
         8,
         {kStatusInvalidData, kRegBinary, {}}},
        {"no buffer", {kStatusOk, kRegBinary, 8, bytes}, 0, {kStatusOk, kRegBinary, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKey key;
        key.values["V"] = c.value;
        const RegistryRead read = queryValue(key, "V", c.capacity);
        EXPECT_EQ(read.status, c.read.status);
        EXPECT_EQ(read.type, c.read.type);
        EXPECT_EQ(read.data, c.read.data);
        // A capacity of 0 must reach the key as a null buffer, so the flag is expected to be false
        // in the last case.
        EXPECT_EQ(key.queries,
                  (std::vector<ScriptedKey::Query>{
                      {"V", c.capacity != 0, static_cast<std::uint32_t>(c.capacity)}}));
    }
    ScriptedKey empty;
    EXPECT_EQ(queryValue(empty, "V", 4).status, kStatusNotFound);
}

TEST(RegistryReads, SwitchIsAFourByteQuery) {
    ScriptedKey key;
    key.values[kUseRegistryValue] = dwordValue(7);
    // 7 shows that a nonzero value other than 1 also counts as on.
    EXPECT_EQ(readSwitchValue(key), true);
    EXPECT_EQ(key.queries, (std::vector<ScriptedKey::Query>{{kUseRegistryValue, true, 4}}));
    // The eight bytes are nonzero, yet the switch reads as unset: a value too long for the
    // four-byte buffer has no usable data.
    key.values[kUseRegistryValue] = {kStatusMoreData, kRegDword, 8, Bytes(8, 1)};
    EXPECT_EQ(readSwitchValue(key), std::nullopt);
    ScriptedKey absent;
    EXPECT_EQ(readSwitchValue(absent), std::nullopt);
}

// A complete key that readCameraKey accepts. Tests spoil one value at a time, so method 2 and
// matrix 3 have to stay within what the conversion knows, and each size has to match its buffer.
ScriptedKey cameraKey() {
    ScriptedKey key;
    key.values["FlipX"] = dwordValue(1);
    key.values["FlipY"] = dwordValue(0);
    key.values["DemosaicingMethod"] = dwordValue(2);
    key.values["CorrectionMatrix"] = dwordValue(3);
    for (const char* name : {"SatU", "SatV", "Hue", "WbU", "WbV", "Gain"}) {
        key.values[name] = doubleValue(1.5);
    }
    key.values["CustomMatrix"] = {kStatusOk, kRegBinary, 24, Bytes(24, 1)};
    key.values[kLut8Value] = {kStatusOk, kRegBinary, 256, Bytes(256, 9)};
    return key;
}

// The camera's key: each value with a buffer of its exact size, in load order, the load
// ending at the first value that is missing or of another size; "Lut8" always asked last.
TEST(RegistryReads, CameraKeyStopsAtTheFirstBadValue) {
    struct Case {
        const char* name;
        const char* value;             // changed, or nullptr
        std::optional<Value> changed;  // nullopt: removed
        std::int32_t status;
        // Leaves out "Lut8", which is added below. For a load that stops early it is the bad
        // value's index plus one: "Gain" has index 9, so 10 values are asked.
        std::size_t queried;  // values of the load order asked
    };
    // Size and range are judged at different times. A wrong size ends the reading at once, but
    // method 3 is a well-formed dword, so all 11 values are read before it is refused. The matrix
    // reported as 4000 bytes passes because the read is cut to its 24-byte buffer, which is the
    // right size.
    const Case cases[] = {
        {"every value", nullptr, {}, kStatusOk, 11},
        {"the method missing", "DemosaicingMethod", {}, kStatusNotFound, 3},
        {"the gain longer than its buffer", "Gain", Value{kStatusMoreData, kRegBinary, 9},
         kStatusBadLength, 10},
        {"a flip of two bytes", "FlipY", Value{kStatusOk, kRegDword, 2, Bytes(2)}, kStatusBadLength,
         2},
        {"a matrix reported longer than it is", "CustomMatrix",
         Value{kStatusOk, kRegBinary, 4000, Bytes(24, 1)}, kStatusOk, 11},
        {"a method the conversion does not know", "DemosaicingMethod", dwordValue(3),
         kStatusInvalidData, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKey key = cameraKey();
        if (c.value && c.changed) {
            key.values[c.value] = *c.changed;
        } else if (c.value) {
            key.values.erase(c.value);
        }
        const CameraSettingsLoad load = readCameraKey(key);
        EXPECT_EQ(load.status, c.status);
        EXPECT_EQ(load.record.has_value(), c.status == kStatusOk);
        std::vector<ScriptedKey::Query> expected;
        for (std::size_t i = 0; i < c.queried; ++i) {
            expected.push_back({kCameraLoadOrder[i].name, true,
                                static_cast<std::uint32_t>(kCameraLoadOrder[i].size)});
        }
        // The offer is a whole tone record although the stored value has 256 bytes, so the shorter
        // table must be accepted with kStatusOk.
        expected.push_back({kLut8Value, true, static_cast<std::uint32_t>(kToneRecordBytes)});
        EXPECT_EQ(key.queries, expected);
    }
    ScriptedKey toned = cameraKey();
    const CameraSettingsLoad load = readCameraKey(toned);
    ASSERT_TRUE(load.record);
    EXPECT_EQ(load.record->head.demosaicMethod, 2);
    EXPECT_EQ(load.record->head.gain, 1.5);
    EXPECT_EQ(load.record->toneSize, 256u);
}

TEST(RegistryReads, DefaultsAskedInOrderWithTheirSizes) {
    ScriptedKey key;
    key.values["CM"] = dwordValue(5);
    key.values["Hue"] = {kStatusOk, kRegBinary, 12, Bytes(12, 3)};
    const ModelDefaultReads reads = readDefaultsKey(key);
    // Only "CM" and "Hue" exist, yet eight names are asked: unlike the camera key, a missing
    // default does not end the reading.
    const std::vector<ScriptedKey::Query> expected = {
        {"CM", true, 4},   {"DM", true, 4},   {"Hue", true, 8}, {"SatU", true, 8},
        {"SatV", true, 8}, {"Gain", true, 8}, {"WbU", true, 8}, {"WbV", true, 8}};
    EXPECT_EQ(key.queries, expected);
    EXPECT_EQ(decodeDword(reads.cm), 5u);
    EXPECT_EQ(reads.dm.status, kStatusNotFound);
    // colour follows the query order after "CM" and "DM", so index 0 is "Hue".
    EXPECT_EQ(reads.colour[0].data, Bytes(8, 3));  // the reported 12 bytes kept at the buffer
}

// Matrices: a 51-character name buffer and an 18-byte data buffer every time; counts reported
// beyond them are cut to the buffer, and the enumeration ends at the first failure or at a
// value the load refuses.
TEST(RegistryReads, MatricesEnumerationEndsAtTheFirstRefusal) {
    Bytes coefficients(18);
    // Eighteen bytes are nine 16-bit coefficients. Setting just the first is enough for the check
    // on element 0 of a filled slot below.
    writeLe16(coefficients.data(), 4096);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<int> slots;
        // Counts the call that ended the enumeration too: two good entries take a third call that
        // answers no more, while a refused first name takes one.
        std::size_t calls;
    };
    const Case cases[] = {
        {"two slots, then no more",
         {{0, "1", coefficients, 1, 18}, {0, "A", coefficients, 1, 18}},
         {1, 10},
         3},
        {"a name reported longer than its buffer",
         {{0, "2", coefficients, 4000, 18}, {0, "3", coefficients, 1, 18}},
         {2, 3},
         3},
        {"data reported longer than its buffer", {{0, "4", coefficients, 1, 4000}}, {4}, 2},
        {"a failure ends it",
         {{0, "5", coefficients, 1, 18},
          {kStatusMoreData, "6", {}, 1, 18},
          {0, "7", coefficients, 1, 18}},
         {5},
         2},
        {"a name that is no slot",
         {{0, "x", coefficients, 1, 18}, {0, "8", coefficients, 1, 18}},
         {},
         1},
        {"a slot given twice",
         {{0, "9", coefficients, 1, 18},
          {0, "9", coefficients, 1, 18},
          {0, "B", coefficients, 1, 18}},
         {9},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKey key;
        key.entries = c.entries;
        CorrectionMatrixTable table;
        readMatricesKey(key, table);
        // Goes through all 16 slots, so an entry stored in the wrong slot fails as well as one
        // that is missing.
        for (int slot = 0; slot < 16; ++slot) {
            const bool filled = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
            EXPECT_EQ(table.slots[slot].has_value(), filled) << slot;
            if (filled) {
                EXPECT_EQ((*table.slots[slot])[0], 4096) << slot;
            }
        }
        EXPECT_EQ(key.offers.size(), c.calls);
        // Each answer overwrites both counts, so the reader has to reset them before the next
        // call. After the entry that reports a 4000-character name, the next offer must still be
        // 51 and 18.
        for (const auto& offer : key.offers) {
            EXPECT_EQ(offer, std::make_pair(std::uint32_t{51}, std::uint32_t{18}));
        }
    }
}

}  // namespace
}  // namespace vobx::settings
