// Tone tables: the worked values of the parameter curve at 8 and 16 bits, the
// interpolated 16-bit table and its last segment, both byte orders, and the record-level
// operations with their status values.

#include <vobx/tone.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace vobx {
namespace {

// Checks the tone curve builders directly, then the operations that keep a tone record for a
// conversion. The builder tests fill a ToneTable by hand and compare single entries or whole
// tables. The operation tests pass a ConversionSettings and a ToneStore together: the store holds
// the record and the 16-bit table, the settings point at them, and toneTableSize tells the form, 0
// for none, 256 for raw bytes and 268 for bytes with parameters. After a record change the tests
// call PrepareToneTable16 or RefreshToneTable16 before they read the 16-bit table.
ToneTable parameters(int gamma, int contrast, int brightness) {
    ToneTable t{};
    t.gamma = gamma;
    t.contrast = contrast;
    t.brightness = brightness;
    return t;
}

// Exchanges the two bytes, so 0x1234 gives 0x3412, and applying it twice gives the value back. The
// argument must lie in 0 to 65535.
std::uint16_t swapped(int i) {
    return static_cast<std::uint16_t>((i >> 8) | ((i & 0xff) << 8));
}

struct Curve8 {
    const char* what;
    int gamma, contrast, brightness;
    std::vector<std::pair<int, int>> entries;  // level, expected
};

TEST(BuildToneTable8, WorkedValues) {
    // Gamma 200 is a square root on the 0 to 255 scale, cut and not rounded: sqrt(16 x 255) is
    // 63.9 and gives 63. Gamma 50 squares: 64 x 64 / 255 is 16.06 and gives 16. Contrast 200
    // doubles the distance from 128, so 100 gives 128 - 56 = 72, while 192 would reach 256 and is
    // held at 255. Brightness 5000 adds 128, half the scale.
    const Curve8 cases[] = {
        {"gamma 200", 200, 100, 0, {{0, 0}, {16, 63}, {64, 127}, {128, 180}, {255, 254}}},
        {"gamma 50", 50, 100, 0, {{16, 1}, {64, 16}, {128, 64}, {255, 255}}},
        {"contrast 200",
         100,
         200,
         0,
         {{63, 0}, {64, 0}, {100, 72}, {128, 128}, {191, 254}, {192, 255}}},
        {"brightness 5000", 100, 100, 5000, {{0, 128}, {126, 254}, {127, 255}, {255, 255}}},
        {"brightness -50", 100, 100, -50, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {255, 253}}},
    };
    for (const Curve8& c : cases) {
        ToneTable t = parameters(c.gamma, c.contrast, c.brightness);
        ASSERT_TRUE(BuildToneTable8(t));
        for (const auto& [in, out] : c.entries) {
            EXPECT_EQ(t.table[in], out) << c.what << " at " << in;
        }
    }
}

TEST(BuildToneTable8, NeutralParametersGiveTheIdentity) {
    ToneTable t = parameters(100, 100, 0);
    ASSERT_TRUE(BuildToneTable8(t));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.table[i], i);
    }
}

TEST(BuildToneTable8, GammaOfZeroOrBelowLeavesTheTable) {
    for (int gamma : {0, -100}) {
        ToneTable t = parameters(gamma, 100, 0);
        // The fill makes a write visible: a refused build must leave the old bytes, not a
        // half-built or cleared table.
        std::memset(t.table, 7, sizeof t.table);
        EXPECT_FALSE(BuildToneTable8(t));
        EXPECT_EQ(t.table[200], 7);
    }
}

TEST(BuildToneTable16, NeutralParametersAndRawIdentityForBothByteOrders) {
    ToneTable raw{};
    for (int i = 0; i < 256; ++i) {
        raw.table[i] = static_cast<std::uint8_t>(i);
    }
    const ToneTable neutral = parameters(100, 100, 0);
    // The builder gets a bare pointer, so the caller must provide one entry for each of the 65536
    // sample values.
    std::vector<std::uint16_t> table(65536);
    // The size picks the source of the curve: 256 interpolates the raw bytes, 268 computes from
    // the parameters. The neutral record's own bytes are all zero, so an identity can't have come
    // from them.
    for (const auto& [tone, size] : {std::pair{raw, 256}, std::pair{neutral, 268}}) {
        ASSERT_TRUE(BuildToneTable16(table.data(), tone, size, true));
        for (int i = 0; i < 65536; ++i) {
            ASSERT_EQ(table[i], i) << size << " little-endian";
        }
        ASSERT_TRUE(BuildToneTable16(table.data(), tone, size, false));
        for (int i = 0; i < 65536; ++i) {
            // Only the index follows the byte order of the samples; the stored result is an
            // ordinary number in both cases.
            ASSERT_EQ(table[i], swapped(i)) << size << " big-endian";
        }
    }
}

TEST(BuildToneTable16, ParameterCurveAtSixteenBits) {
    std::vector<std::uint16_t> table(65536);
    ASSERT_TRUE(BuildToneTable16(table.data(), parameters(200, 100, 0), 268, true));
    EXPECT_EQ(table[16384], 32767);  // sqrt(16384 x 65535), cut
    EXPECT_EQ(table[0], 0);
    ASSERT_TRUE(BuildToneTable16(table.data(), parameters(100, 100, 5000), 268, true));
    // Brightness 5000 adds half of the 16-bit scale, 32768. Input 0 therefore starts there, and
    // input 32767 already reaches the top value 65535.
    EXPECT_EQ(table[0], 32768);
    EXPECT_EQ(table[32767], 65535);
    // Big-endian input: the entry of value i sits at the byte-swapped index.
    ASSERT_TRUE(BuildToneTable16(table.data(), parameters(100, 100, 5000), 268, false));
    EXPECT_EQ(table[swapped(1)], 32769);
    EXPECT_FALSE(BuildToneTable16(table.data(), parameters(0, 100, 0), 268, true));
}

TEST(BuildToneTable16, LastSegmentExtrapolatesWithinTheScale) {
    // The last segment has no T[256] to run to, so it continues the slope as 2 x T[255] - T[254],
    // held within 0 to 256. For 250 and 100 that is -50, held at 0; for 100 and 200 it is 300,
    // held at 256. The limit is 256 and not 255 so that an identity table ends at 255 x 1 + 256 x
    // 255 = 65535.
    const struct {
        int t254, t255;
        int y1;  // what the last segment runs to
    } cases[] = {{250, 100, 0}, {100, 200, 256}, {254, 255, 256}, {10, 12, 14}, {12, 10, 8}};
    std::vector<std::uint16_t> table(65536);
    for (const auto& c : cases) {
        ToneTable t{};
        t.table[254] = static_cast<std::uint8_t>(c.t254);
        t.table[255] = static_cast<std::uint8_t>(c.t255);
        // The gamma of this record is 0, which the parameter form refuses. With size 256 the
        // parameters play no part, so the build succeeds.
        ASSERT_TRUE(BuildToneTable16(table.data(), t, 256, true));
        for (int l : {0, 1, 128, 255}) {
            EXPECT_EQ(table[255 * 256 + l], c.t255 * (256 - l) + c.y1 * l)
                << c.t254 << " " << c.t255 << " " << l;
        }
        // The segment before runs from T[254] to T[255].
        EXPECT_EQ(table[254 * 256 + 128], (c.t254 + c.t255) * 128);
        // In big-endian order index 0xFFFF reads the same both ways and keeps its value. Index
        // 0x01FF stands for sample 0xFF01, one step into the last segment, hence the weights 255
        // and 1.
        ASSERT_TRUE(BuildToneTable16(table.data(), t, 256, false));
        EXPECT_EQ(table[255 * 256 + 255], c.t255 * 1 + c.y1 * 255);
        EXPECT_EQ(table[1 * 256 + 255], c.t255 * 255 + c.y1 * 1);
    }
}

TEST(ToneOperations, SelectorOtherThan15ChangesNothing) {
    ConversionSettings s;
    ToneStore store;
    const std::vector<std::uint8_t> bytes(256, 9);
    EXPECT_EQ(SetToneTable(s, store, bytes.data(), 256, 14), kSelectorNotSupported);
    EXPECT_EQ(SetGamma(s, store, 150, 0), kSelectorNotSupported);
    // Both the gamma and the selector are unacceptable here. The selector's status is the one
    // returned, so it takes precedence over the value's.
    EXPECT_EQ(SetGamma(s, store, -1, 16), kSelectorNotSupported);
    EXPECT_EQ(SetContrast(s, store, 150, 1), kSelectorNotSupported);
    EXPECT_EQ(SetBrightness(s, store, 150, -15), kSelectorNotSupported);
    EXPECT_EQ(s.toneTableSize, 0);
    EXPECT_EQ(s.toneTable8, nullptr);
    EXPECT_EQ(store.record(), nullptr);
}

TEST(ToneOperations, SetToneTableLengths) {
    const struct {
        std::uint32_t length;
        std::int32_t status;
        std::int32_t size;  // toneTableSize afterwards
    } cases[] = {{1, kInvalidArg, 0},   {200, kInvalidArg, 0}, {255, kInvalidArg, 0},
                 {257, kInvalidArg, 0}, {267, kInvalidArg, 0}, {256, kOk, 256},
                 {268, kOk, 268},       {300, kOk, 268}};
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(255 - i);
    }
    const std::int32_t gamma = 150;
    // The falling fill would leave the bytes FF FE FD FC here, a negative gamma, and the 268-byte
    // record would be refused for that instead of being judged by its length.
    std::memcpy(bytes.data() + 256, &gamma, 4);
    for (const auto& c : cases) {
        ConversionSettings s;
        ToneStore store;
        EXPECT_EQ(SetToneTable(s, store, bytes.data(), c.length, kToneSelector), c.status)
            << c.length;
        EXPECT_EQ(s.toneTableSize, c.size) << c.length;
        if (c.status == kOk) {
            EXPECT_EQ(s.toneTable8, store.record());
            // The table bytes are kept as passed. With 268 bytes they aren't recomputed from the
            // parameters that follow them, or the falling pattern would be lost.
            EXPECT_EQ(std::memcmp(s.toneTable8, bytes.data(), c.size), 0);
            std::uint32_t length = 0;
            EXPECT_EQ(GetToneTable(s, nullptr, &length), kLengthOnly);
            EXPECT_EQ(length, static_cast<std::uint32_t>(c.size));
        } else {
            EXPECT_EQ(store.record(), nullptr);
        }
    }
}

TEST(ToneOperations, RecordsWithoutACurveAreRefused) {
    ConversionSettings s;
    ToneStore store;
    std::vector<std::uint8_t> bytes(268, 1);
    const std::int32_t zero = 0;
    // Gamma 0 has no curve, so a full record carrying it is refused whole, although its 256 table
    // bytes could be used alone.
    std::memcpy(bytes.data() + 256, &zero, 4);
    EXPECT_EQ(SetToneTable(s, store, bytes.data(), 268, kToneSelector), kInvalidArg);
    EXPECT_EQ(SetToneTable(s, store, nullptr, 256, kToneSelector), kInvalidArg);
    EXPECT_EQ(SetGamma(s, store, 0, kToneSelector), kInvalidArg);
    EXPECT_EQ(SetGamma(s, store, -20, kToneSelector), kInvalidArg);
    EXPECT_EQ(s.toneTableSize, 0);
    EXPECT_EQ(store.record(), nullptr);
}

TEST(ToneOperations, LengthZeroKeepsTheStorage) {
    ConversionSettings s;
    ToneStore store;
    const std::vector<std::uint8_t> bytes(256, 42);
    ASSERT_EQ(SetToneTable(s, store, bytes.data(), 256, kToneSelector), kOk);
    // Length 0 needs no data pointer. It only marks the settings as having no table; the record
    // stays in the store with its old bytes, so the store alone doesn't tell whether a tone table
    // is in force.
    ASSERT_EQ(SetToneTable(s, store, nullptr, 0, kToneSelector), kOk);
    EXPECT_EQ(s.toneTableSize, 0);
    EXPECT_NE(store.record(), nullptr);
    EXPECT_EQ(store.record()->table[3], 42);
    std::uint32_t length = 0;
    EXPECT_EQ(GetToneTable(s, nullptr, &length), kLengthOnly);
    EXPECT_EQ(length, 0u);
}

TEST(ToneOperations, GetToneTableCopiesTheSmallerLength) {
    ConversionSettings s;
    ToneStore store;
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(SetToneTable(s, store, bytes.data(), 256, kToneSelector), kOk);
    EXPECT_EQ(GetToneTable(s, nullptr, nullptr), kInvalidArg);
    std::uint32_t length = 10;
    // A null buffer is a length query only when the length passed in is 0. With 10 it claims room
    // that isn't there and is refused.
    EXPECT_EQ(GetToneTable(s, nullptr, &length), kInvalidArg);
    std::vector<std::uint8_t> out(300, 0xee);
    length = 10;
    // The length goes in as the room available and comes back as the size of the record. Ten bytes
    // are copied, yet 256 is reported, so a caller can see that the copy was cut.
    EXPECT_EQ(GetToneTable(s, out.data(), &length), kOk);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(out[10], 0xee);
    length = 300;
    EXPECT_EQ(GetToneTable(s, out.data(), &length), kOk);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(out[255], 255);
    EXPECT_EQ(out[256], 0xee);
    // Without a tone record there is nothing to copy, and nothing is read.
    const ConversionSettings none;
    length = 16;
    EXPECT_EQ(GetToneTable(none, out.data(), &length), kOk);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[256], 0xee);
}

TEST(ToneOperations, ParameterSettersAndGetters) {
    ConversionSettings s;
    ToneStore store;
    std::int32_t v = 0;
    EXPECT_EQ(GetGamma(s, nullptr), kInvalidArg);
    EXPECT_EQ(GetContrast(s, nullptr), kInvalidArg);
    EXPECT_EQ(GetBrightness(s, nullptr), kInvalidArg);
    ASSERT_EQ(GetGamma(s, &v), kOk);
    EXPECT_EQ(v, 100);

    // No record: created with the other two neutral.
    ASSERT_EQ(SetGamma(s, store, 150, kToneSelector), kOk);
    EXPECT_EQ(s.toneTableSize, 268);
    EXPECT_EQ(s.toneTable8, store.record());
    GetGamma(s, &v);
    EXPECT_EQ(v, 150);
    GetContrast(s, &v);
    EXPECT_EQ(v, 100);
    GetBrightness(s, &v);
    EXPECT_EQ(v, 0);
    // A full record keeps the other parameters and rebuilds the table.
    ASSERT_EQ(SetBrightness(s, store, -50, kToneSelector), kOk);
    // With gamma neutral again, what remains is the brightness of -50, and entry 255 must be the
    // 253 of the worked values above.
    ASSERT_EQ(SetGamma(s, store, 100, kToneSelector), kOk);
    GetBrightness(s, &v);
    EXPECT_EQ(v, -50);
    EXPECT_EQ(s.toneTable8->table[255], 253);

    // After a raw table the parameters read neutral; a setter replaces the raw bytes.
    const std::vector<std::uint8_t> raw(256, 200);
    ASSERT_EQ(SetToneTable(s, store, raw.data(), 256, kToneSelector), kOk);
    // The -50 set before must not show through: once a raw table is stored, the old parameters no
    // longer count.
    GetBrightness(s, &v);
    EXPECT_EQ(v, 0);
    GetGamma(s, &v);
    EXPECT_EQ(v, 100);
    ASSERT_EQ(SetContrast(s, store, 200, kToneSelector), kOk);
    EXPECT_EQ(s.toneTableSize, 268);
    GetGamma(s, &v);
    EXPECT_EQ(v, 100);
    GetBrightness(s, &v);
    EXPECT_EQ(v, 0);
    // These are the worked values of contrast 200. The raw table held 200 at both places, so the
    // setter must have rebuilt it.
    EXPECT_EQ(s.toneTable8->table[64], 0);
    EXPECT_EQ(s.toneTable8->table[100], 72);
}

TEST(ToneTable16, ExistsExactlyWithATableOfAtLeast256Bytes) {
    ConversionSettings s;
    ToneStore store;
    // Having no table is not a failure: both calls report success and leave the 16-bit pointer
    // null.
    EXPECT_TRUE(PrepareToneTable16(s, store, true));
    EXPECT_EQ(s.toneTable16, nullptr);
    EXPECT_TRUE(RefreshToneTable16(s, store, true));
    EXPECT_EQ(store.table16(), nullptr);

    ASSERT_EQ(SetGamma(s, store, 200, kToneSelector), kOk);
    EXPECT_TRUE(PrepareToneTable16(s, store, true));
    ASSERT_NE(s.toneTable16, nullptr);
    EXPECT_EQ(s.toneTable16, store.table16());
    EXPECT_EQ(s.toneTable16[16384], 32767);
    // A new raw table: the refresh interpolates it, for the other byte order.
    std::vector<std::uint8_t> raw(256);
    for (int i = 0; i < 256; ++i) {
        raw[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(SetToneTable(s, store, raw.data(), 256, kToneSelector), kOk);
    EXPECT_TRUE(RefreshToneTable16(s, store, false));
    EXPECT_EQ(s.toneTable16[0x3412], 0x1234);
    // No table any more: preparing frees it.
    ASSERT_EQ(SetToneTable(s, store, nullptr, 0, kToneSelector), kOk);
    // A refresh that rebuilt for little-endian samples would put 0x3412 at this index, so the old
    // 0x1234 shows that it did nothing without a table.
    EXPECT_TRUE(RefreshToneTable16(s, store, true));
    EXPECT_EQ(s.toneTable16[0x3412], 0x1234);  // refresh leaves it
    EXPECT_TRUE(PrepareToneTable16(s, store, true));
    EXPECT_EQ(s.toneTable16, nullptr);
    EXPECT_EQ(store.table16(), nullptr);
}

TEST(ToneStore, ReleaseLeavesTheSettingsWithoutATable) {
    ConversionSettings s;
    ToneStore store;
    ASSERT_EQ(SetContrast(s, store, 150, kToneSelector), kOk);
    ASSERT_TRUE(PrepareToneTable16(s, store, true));
    ASSERT_NE(s.toneTable16, nullptr);
    // The settings are passed in because they point into the store. Releasing the storage alone
    // would leave both pointers dangling; cleared with the size, they let the getters answer the
    // neutral values again.
    store.release(s);
    EXPECT_EQ(store.record(), nullptr);
    EXPECT_EQ(store.table16(), nullptr);
    EXPECT_EQ(s.toneTable8, nullptr);
    EXPECT_EQ(s.toneTable16, nullptr);
    EXPECT_EQ(s.toneTableSize, 0);
    std::int32_t contrast = 0;
    GetContrast(s, &contrast);
    EXPECT_EQ(contrast, 100);
}

}  // namespace
}  // namespace vobx
