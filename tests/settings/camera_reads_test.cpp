#include "settings/camera_reads.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/byte_order.h"
#include "settings/link_order.h"

namespace vobx::settings {
namespace {

// HRESULT_FROM_WIN32(ERROR_MORE_DATA), and the bare code some drivers answer with.
constexpr std::int32_t kMoreData = static_cast<std::int32_t>(0x800700EAu);
constexpr std::int32_t kMoreDataCode = 0xEA;
// The top bit is set, so as a signed 32-bit value this is negative, which marks a failed HRESULT.
// kFalse below is positive and therefore counts as success although it is not zero.
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kFalse = 1;

using Bytes = std::vector<std::uint8_t>;

// One planned answer: the status, the size reported and the bytes written (up to the buffer).
struct Reply {
    std::int32_t status = 0;
    // Independent of the length of bytes, so a reply can claim more or less than it delivers. {0,
    // 60, list} with a 40-byte list reports 60 while 40 bytes are written.
    std::uint32_t returned = 0;
    Bytes bytes = {};
};

// One call as the property saw it: whether a buffer came, and its size.
struct Call {
    // The pointer is reduced to a flag because buffer addresses differ from run to run; flag and
    // size are enough to tell a size query from a fetch.
    bool buffer;
    std::uint32_t size;
    bool operator==(const Call&) const = default;
};
constexpr Call kSizeQuery{false, 0};

// A camera property that answers from a plan and records every Get; a call beyond the plan
// fails the test.
class ScriptedProperty final : public CameraProperty {
  public:
    // The defaults make a support query fail, which suits tests that plan Gets alone. Tests of the
    // support query pass a status and a mask explicitly.
    explicit ScriptedProperty(std::vector<Reply> gets, std::int32_t queryStatus = kFail,
                              std::uint32_t support = 0)
        : gets_(gets.begin(), gets.end()), queryStatus_(queryStatus), support_(support) {}

    PropertyAnswer get(std::uint8_t* buffer, std::uint32_t size) override {
        // Recorded before the plan is consulted, so an unplanned call also shows up in the list
        // that the test compares.
        calls.push_back({buffer != nullptr, size});
        if (gets_.empty()) {
            ADD_FAILURE() << "unplanned Get of " << size << " bytes";
            // A failing status with size 0 gives the caller nothing to decode, while ADD_FAILURE
            // has already marked the test as failed without ending it.
            return {kFail, 0};
        }
        // A copy, not a reference: pop_front destroys the front element, and the reply is still
        // needed for the bytes and the return value.
        const Reply reply = gets_.front();
        gets_.pop_front();
        // Stops at the shorter of the planned bytes and the buffer, and writes nothing for a null
        // buffer. The status plays no part, so a failing reply can still fill the buffer; that
        // lets a test show that such bytes are ignored.
        for (std::size_t i = 0; buffer && i < reply.bytes.size() && i < size; ++i) {
            buffer[i] = reply.bytes[i];
        }
        return {reply.status, reply.returned};
    }
    // The mask is stored even when the status is a failure. The pair {kFail, kSupportSet} relies
    // on this to prove that the status is checked and not just the mask.
    std::int32_t querySupported(std::uint32_t& support) override {
        ++queries;
        support = support_;
        return queryStatus_;
    }

    // Complements the failure on an unplanned Get: that one catches a call too many, this one a
    // call too few.
    bool planUsed() const { return gets_.empty(); }

    std::vector<Call> calls;
    int queries = 0;

  private:
    std::deque<Reply> gets_;
    std::int32_t queryStatus_;
    std::uint32_t support_;
};

// Consecutive values make a shifted or truncated copy visible in a comparison. They wrap at 256:
// starting from 7, the byte at index 249 is 0.
Bytes numbered(std::size_t size, std::uint8_t from = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(from + i);
    }
    return bytes;
}

// The caller must keep size within bytes.size(), since the end iterator is formed without a check.
Bytes firstOf(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The sized Get over the matrix list's sizes (multiples of 20), with a camera that answers the
// size query in every way and then keeps, shrinks or grows the payload, or fails.
TEST(CameraReads, SizedGetTrustsOnlyWhatTheProtocolAllows) {
    // Two matrix records of 20 bytes, so 20 and 40 are whole lists while 30 cuts the second record
    // in half.
    const Bytes list = numbered(40);
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        // Two different outcomes look alike in the table: {} is an empty optional, meaning the
        // read was refused, while Bytes{} is a successful read of a payload with no bytes.
        std::optional<Bytes> payload;
        std::vector<Call> calls;
    };
    // The first rows end after the size query, so their plans hold one reply. In the later rows 40
    // bytes are requested and the second reply decides: 41 or 60 exceeds the buffer and is
    // refused, 20 returns the first 20 bytes, 30 is refused because it is no multiple of 20, and 0
    // is accepted as an empty list.
    const Case cases[] = {
        {"the size query succeeds instead of asking for a buffer", {{0, 40}}, {}, {kSizeQuery}},
        {"the size query fails", {{kFail, 40}}, {}, {kSizeQuery}},
        {"another error code in the low bits",
         {{static_cast<std::int32_t>(0x8007007Au), 40}},
         {},
         {kSizeQuery}},
        {"a size the payload refuses", {{kMoreData, 30}}, {}, {kSizeQuery}},
        {"an empty payload is not fetched", {{kMoreData, 0}}, Bytes{}, {kSizeQuery}},
        {"the whole payload", {{kMoreData, 40}, {0, 40, list}}, list, {kSizeQuery, {true, 40}}},
        {"the bare more-data code",
         {{kMoreDataCode, 40}, {0, 40, list}},
         list,
         {kSizeQuery, {true, 40}}},
        {"a Get answering S_FALSE succeeded",
         {{kMoreData, 40}, {kFalse, 40, list}},
         list,
         {kSizeQuery, {true, 40}}},
        {"the Get fails", {{kMoreData, 40}, {kFail, 40, list}}, {}, {kSizeQuery, {true, 40}}},
        {"the payload grew past the buffer",
         {{kMoreData, 40}, {0, 60, list}},
         {},
         {kSizeQuery, {true, 40}}},
        {"the payload grew by a byte",
         {{kMoreData, 40}, {0, 41, list}},
         {},
         {kSizeQuery, {true, 40}}},
        {"the payload shrank to an accepted size",
         {{kMoreData, 40}, {0, 20, list}},
         firstOf(list, 20),
         {kSizeQuery, {true, 40}}},
        {"the payload shrank to a refused size",
         {{kMoreData, 40}, {0, 30, list}},
         {},
         {kSizeQuery, {true, 40}}},
        {"the payload shrank to nothing",
         {{kMoreData, 40}, {0, 0}},
         Bytes{},
         {kSizeQuery, {true, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProperty camera(c.replies);
        EXPECT_EQ(getSized(camera, matrixListSizeAccepted), c.payload);
        // The result alone would not reveal a needless fetch: for an empty payload the answer is
        // the same, but a second call would break this comparison.
        EXPECT_EQ(camera.calls, c.calls);
        EXPECT_TRUE(camera.planUsed());
    }
}

TEST(CameraReads, IdentityComesFromASixteenByteBuffer) {
    // Model and serial overwrite the first eight bytes as little-endian words; the remaining eight
    // keep their numbering and must not influence the result.
    Bytes identity = numbered(16);
    writeLe32(identity.data(), 64);
    writeLe32(identity.data() + 4, 123456789);
    struct Case {
        const char* name;
        Reply reply;
        bool found;
    };
    // Eight reported bytes cover both words, so that is the lowest count that succeeds. At seven
    // the serial is incomplete by the camera's own account, and the read is refused even though
    // the script wrote all 16 bytes. A claim of 4096 is accepted, unlike in the sized Get, and
    // must not lead to reading past the 16-byte buffer.
    const Case cases[] = {
        {"eight bytes", {0, 8, identity}, true},
        {"the whole buffer", {0, 16, identity}, true},
        {"more than the buffer is reported", {0, 4096, identity}, true},
        {"S_FALSE", {kFalse, 8, identity}, true},
        {"seven bytes", {0, 7, identity}, false},
        {"the Get fails", {kFail, 16, identity}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProperty camera({c.reply});
        const auto read = readIdentity(camera);
        // An assertion, not an expectation, because the fields below are compared only for a
        // present value; a mismatch ends the whole test, later cases included.
        ASSERT_EQ(read.has_value(), c.found);
        if (read) {
            EXPECT_EQ(read->model, 64u);
            EXPECT_EQ(read->serial, 123456789u);
        }
        // One Get with a fixed 16-byte buffer, without a size query before it.
        EXPECT_EQ(camera.calls, (std::vector<Call>{{true, 16}}));
    }
}

TEST(CameraReads, CapabilityWordNeedsExactlyFourBytes) {
    // The low byte comes first, so 02 01 00 80 reads as 0x80000102. The fifth byte does not fit
    // the four-byte buffer and exists for the row that reports five bytes.
    const Bytes word = {2, 1, 0, 0x80, 0xFF};
    struct Case {
        Reply reply;
        std::uint32_t capabilities;
    };
    // A refused answer gives 0, the same as a camera with no capability bits, so callers cannot
    // tell the two apart from the result. Both a short count of 3 and a long count of 5 are
    // refused, although the script fills the whole word in each.
    const Case cases[] = {
        {{0, 4, word}, 0x80000102u},
        {{kFalse, 4, word}, 0x80000102u},
        {{0, 3, word}, 0},
        {{0, 5, word}, 0},
        {{0, 0}, 0},
        {{kFail, 4, word}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reply.status << " " << c.reply.returned);
        ScriptedProperty camera({c.reply});
        EXPECT_EQ(readCapabilities(camera), c.capabilities);
        EXPECT_EQ(camera.calls, (std::vector<Call>{{true, 4}}));
    }
}

TEST(CameraReads, MatrixTakenWhenSetIsSupported) {
    struct Case {
        std::int32_t status;
        std::uint32_t support;
        bool takes;
    };
    // The Set bit decides, with or without Get beside it, and the query itself must succeed;
    // S_FALSE is success here too.
    const Case cases[] = {
        {0, kSupportSet, true},  {kFalse, kSupportGet | kSupportSet, true},
        {0, kSupportGet, false}, {kFail, kSupportSet, false},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.support);
        // The plan is empty, so the question has to be settled by the support query: a Get would
        // be reported as unplanned.
        ScriptedProperty camera({}, c.status, c.support);
        EXPECT_EQ(readTakesMatrix(camera), c.takes);
        EXPECT_EQ(camera.queries, 1);
        EXPECT_TRUE(camera.calls.empty());
    }
}

TEST(CameraReads, MatrixListSizedThenDecoded) {
    Bytes list(40, 0);
    // Each record starts with a 16-bit slot number, followed at offset 2 by its first coefficient.
    // The record at offset 0 therefore puts 4096 into slot 3, and the one at offset 20 names slot
    // 99.
    writeLe16(list.data(), 3);
    writeLe16(list.data() + 2, 4096);
    writeLe16(list.data() + 20, 99);  // no such slot: skipped
    ScriptedProperty camera({{kMoreData, 40}, {0, 40, list}});
    const auto table = readCameraMatrices(camera);
    ASSERT_TRUE(table);
    for (int slot = 0; slot < 16; ++slot) {
        // Checking every slot shows that the record for slot 99 was dropped without landing
        // elsewhere and without spoiling the valid record before it.
        EXPECT_EQ(table->slots[slot].has_value(), slot == 3) << slot;
    }
    EXPECT_EQ((*table->slots[3])[0], 4096);

    // The size query promises 40 bytes but the fetch reports 39, which is no whole number of
    // records, so the entire table is refused instead of keeping the intact first record.
    ScriptedProperty shrinking({{kMoreData, 40}, {0, 39, list}});
    EXPECT_FALSE(readCameraMatrices(shrinking));
}

// Builds a record through the encoder, so the head has the real layout, then appends the tail by
// hand. That allows tail lengths beyond the 268 tone bytes a loaded record keeps: a tail of 300
// gives 388 bytes in total.
Bytes recordBytes(std::int32_t method, std::size_t tail) {
    ConversionSettings settings;
    settings.correctionMatrix = 4;
    settings.demosaicMethod = method;
    settings.gain = 2.5;
    Bytes bytes = encodeCameraRecord(settings);
    const Bytes tone = numbered(tail, 7);
    bytes.insert(bytes.end(), tone.begin(), tone.end());
    return bytes;
}

// The settings record: support first, then the sized Get, then the record's own checks.
TEST(CameraReads, SettingsRecordStatuses) {
    const Bytes plain = recordBytes(2, 0);
    const Bytes toned = recordBytes(2, 300);
    const Bytes unknownMethod = recordBytes(5, 0);
    // Reply::returned is 32 bits wide, and brace initialization rejects a narrowing conversion
    // from size_t, hence the explicit cast.
    const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
    struct Case {
        const char* name;
        std::int32_t queryStatus;
        std::uint32_t support;
        std::vector<Reply> replies;
        std::int32_t status;
        std::size_t toneSize;  // of the loaded record
        std::size_t calls;
    };
    // A head is 88 bytes. 87 is too short and 188 leaves a tail of 100, so both stop after the
    // size query. 388 is fetched whole but yields 268 tone bytes. 356 would fit a head with 268
    // tone bytes, yet it exceeds the 88-byte buffer that was passed. A failed support query hands
    // its own status back, whereas a failure in a later Get becomes kRecordNothingLoaded.
    const Case cases[] = {
        {"the query fails", kFail, kSupportGet | kSupportSet, {}, kFail, 0, 0},
        {"neither Get nor Set", 0, 0, {}, kNotImplemented, 0, 0},
        {"only Set, and the size query does not ask for a buffer",
         0,
         kSupportSet,
         {{0, 88}},
         kRecordNothingLoaded,
         0,
         1},
        {"a head only", 0, kSupportGet, {{kMoreData, 88}, {0, 88, plain}}, kRecordLoaded, 0, 2},
        {"a long tail keeps 268 tone bytes",
         0,
         kSupportGet,
         {{kMoreData, size(toned)}, {0, size(toned), toned}},
         kRecordLoaded,
         268,
         2},
        {"shorter than a head", 0, kSupportGet, {{kMoreData, 87}}, kRecordNothingLoaded, 0, 1},
        {"a tail of 100 bytes", 0, kSupportGet, {{kMoreData, 188}}, kRecordNothingLoaded, 0, 1},
        {"the Get fails",
         0,
         kSupportGet,
         {{kMoreData, 88}, {kFail, 88, plain}},
         kRecordNothingLoaded,
         0,
         2},
        {"the record shrank below a head",
         0,
         kSupportGet,
         {{kMoreData, 88}, {0, 80, plain}},
         kRecordNothingLoaded,
         0,
         2},
        {"the record grew past the buffer",
         0,
         kSupportGet,
         {{kMoreData, 88}, {0, 356, plain}},
         kRecordNothingLoaded,
         0,
         2},
        {"a method the conversion does not know",
         0,
         kSupportGet,
         {{kMoreData, 88}, {0, 88, unknownMethod}},
         kRecordNothingLoaded,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProperty camera(c.replies, c.queryStatus, c.support);
        std::optional<SettingsRecord> record;
        EXPECT_EQ(readSettingsRecord(camera, record), c.status);
        EXPECT_EQ(record.has_value(), c.status == kRecordLoaded);
        if (record) {
            EXPECT_EQ(record->head.correctionMatrix, 4);
            EXPECT_EQ(record->head.gain, 2.5);
            EXPECT_EQ(record->toneSize, c.toneSize);
            // The tail of the toned record starts right after the head. For a record without tone
            // the range is empty and the comparison holds trivially, so the plain rows can share
            // this check.
            EXPECT_TRUE(std::equal(record->tone.begin(), record->tone.begin() + c.toneSize,
                                   toned.begin() + kHeadBytes));
        }
        EXPECT_EQ(camera.queries, 1);
        EXPECT_EQ(camera.calls.size(), c.calls);
        EXPECT_TRUE(camera.planUsed());
    }
}

// The camera link's reads over a scripted camera and registry: which reads are made for each
// kind of camera, and which gaps are named.
class ScriptedSource final : public CameraLinkSource {
  public:
    // These accessors return references to the members, so the call counts and leftover plans can
    // be inspected after the link has been read.
    CameraProperty& identity() override { return identity_; }
    CameraProperty& colourMatrix() override { return colourMatrix_; }
    CameraProperty& capabilities() override { return capabilities_; }
    CameraProperty& matrixList() override { return matrixList_; }
    CameraProperty& settingsRecord() override { return settingsRecord_; }
    bool useRegistry(std::uint32_t model, std::uint32_t serial) override {
        // Registry reads go into one list as text, which lets a single comparison check which
        // reads happened, in what order and with which model and serial.
        reads.push_back("switch " + std::to_string(model) + " " + std::to_string(serial));
        return registrySwitch;
    }
    CorrectionMatrixTable modelMatrices(std::uint32_t model) override {
        reads.push_back("matrices " + std::to_string(model));
        CorrectionMatrixTable table;
        // Slot 7 serves as a marker: finding it in the readout proves that the table came from
        // this call.
        table.slots[7] = FixedMatrix{};
        return table;
    }
    std::optional<ModelDefaultReads> modelDefaults(std::uint32_t model) override {
        reads.push_back("defaults " + std::to_string(model));
        return ModelDefaultReads{};
    }
    CameraSettingsLoad cameraSettings(std::uint32_t model, std::uint32_t serial) override {
        reads.push_back("settings " + std::to_string(model) + " " + std::to_string(serial));
        return {kStatusNotFound, std::nullopt};
    }
    void missing(LinkGap gap) override { gaps.push_back(gap); }

    ScriptedProperty identity_{{}};
    ScriptedProperty colourMatrix_{{}, 0, kSupportSet};
    // One Get is planned, answering with the word 2. Whether it has been consumed later tells if
    // the capabilities were read.
    ScriptedProperty capabilities_{{{0, 4, {2, 0, 0, 0}}}};
    ScriptedProperty matrixList_{{}};
    ScriptedProperty settingsRecord_{{}, 0, 0};
    bool registrySwitch = true;
    std::vector<std::string> reads;
    std::vector<LinkGap> gaps;
};

Bytes identityBytes(std::uint32_t model, std::uint32_t serial) {
    Bytes bytes(16);
    writeLe32(bytes.data(), model);
    writeLe32(bytes.data() + 4, serial);
    return bytes;
}

TEST(CameraReads, LinkReadsFollowTheLoadingOrder) {
    const Bytes list(20, 0);  // slot 0
    const Bytes record = recordBytes(2, 0);
    struct Case {
        const char* name;
        bool fromApplication;
        // Empty for an application-supplied identity, where even asking the camera would be an
        // unplanned Get.
        std::vector<Reply> identity;
        std::vector<Reply> matrixList;
        std::uint32_t recordSupport;
        std::vector<Reply> record;
        std::vector<std::string> reads;
        std::vector<LinkGap> gaps;
        std::int32_t recordStatus;
    };
    // With the camera's list at hand, no "matrices" read appears. Serial 0 drops both the switch
    // and the settings read but keeps the model defaults. The application row makes neither of
    // those two reads either, although the state holds serial 12 and has the registry turned on.
    const Case cases[] = {
        {"no identity: nothing more is read",
         false,
         {{kFail, 0}},
         {},
         0,
         {},
         {},
         {LinkGap::kNoIdentity},
         -1},
        {"a camera with its list and record",
         false,
         {{0, 8, identityBytes(5, 77)}},
         {{kMoreData, 20}, {0, 20, list}},
         kSupportGet,
         {{kMoreData, 88}, {0, 88, record}},
         {"switch 5 77", "defaults 5", "settings 5 77"},
         {},
         kRecordLoaded},
        {"no serial: no switch and no registry settings",
         false,
         {{0, 8, identityBytes(5, 0)}},
         {{kMoreData, 20}, {0, 20, list}},
         0,
         {},
         {"defaults 5"},
         {},
         kNotImplemented},
        {"no list and an unreadable record",
         false,
         {{0, 8, identityBytes(9, 3)}},
         {{0, 20}},
         kSupportSet,
         {{kFail, 0}},
         {"switch 9 3", "matrices 9", "defaults 9", "settings 9 3"},
         {LinkGap::kNoCameraMatrices, LinkGap::kRecordUnread},
         kRecordNothingLoaded},
        {"an identity from the application",
         true,
         {},
         {{kFail, 0}},
         0,
         {},
         {"matrices 11", "defaults 11"},
         {LinkGap::kNoCameraMatrices},
         kNotImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source;
        // Each case replaces the default properties before the read, so plans and counters start
        // fresh.
        source.identity_ = ScriptedProperty(c.identity);
        source.matrixList_ = ScriptedProperty(c.matrixList);
        source.settingsRecord_ = ScriptedProperty(c.record, 0, c.recordSupport);
        CameraState state;
        state.cameraIdFromApplication = c.fromApplication;
        // Model 11 must appear in the reads solely in the application case; in the others a camera
        // that answers supplies its own model.
        state.cameraModel = 11;
        state.cameraSerial = 12;
        state.cameraUsesRegistry = true;
        const CameraLinkReadout readout = readCameraLink(source, state);
        EXPECT_EQ(source.reads, c.reads);
        EXPECT_EQ(source.gaps, c.gaps);
        EXPECT_EQ(readout.recordStatus, c.recordStatus);
        EXPECT_EQ(readout.record.has_value(), c.recordStatus == kRecordLoaded);
        // The empty check has to come first, because indexing an empty plan would be undefined.
        const bool identified =
            c.fromApplication || (!c.identity.empty() && c.identity[0].status == 0);
        for (const ScriptedProperty* p :
             {&source.identity_, &source.matrixList_, &source.settingsRecord_}) {
            EXPECT_TRUE(p->planUsed());
        }
        // Without an identity the planned capability reply must still be waiting, which shows that
        // reading stopped early.
        EXPECT_EQ(source.capabilities_.planUsed(), identified);
        EXPECT_EQ(source.colourMatrix_.queries, identified ? 1 : 0);
        EXPECT_EQ(readout.takesMatrix, identified);
        EXPECT_EQ(readout.capabilities, identified ? 2u : 0u);
        if (identified) {
            // Two planned replies mean a size query followed by a successful fetch; rows with a
            // single reply fail at the size query. The next check then expects the registry's
            // marked table exactly when the camera's own list is absent.
            EXPECT_EQ(readout.cameraMatrices.has_value(), c.matrixList.size() == 2);
            EXPECT_EQ(readout.modelMatrices.slots[7].has_value(), !readout.cameraMatrices);
        }
    }
}

}  // namespace
}  // namespace vobx::settings
