// Fuzz target for the reads that size the camera's and the registry's buffers: the input plays
// a camera driver and registry keys that answer every call with any status, any reported size
// and any bytes (written only within the buffer offered, so a buffer too small for what the
// reads then use is caught), through the camera link's reads in their order, the decoders and
// the loading order. What each read keeps must be what was written, within what was offered,
// and a read is made exactly when the order calls for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/camera_reads.h"
#include "settings/link_order.h"
#include "settings/registry_reads.h"

namespace {

using namespace vobx;
using namespace vobx::settings;

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t word(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return v;
    }
    // A size reported for a buffer of `offered` bytes: mostly that size or near it, else any
    // 16-bit size (a driver's payloads are bounded by the buffer it is given).
    std::uint32_t size(std::uint32_t offered) {
        const std::uint8_t mode = byte();
        switch (mode % 4) {
            case 0:
                return offered;
            case 1: {
                const std::int64_t near = std::int64_t{offered} + static_cast<std::int8_t>(byte());
                return near < 0 ? 0 : static_cast<std::uint32_t>(near);
            }
            case 2:
                return byte();
            default:
                return word(2);
        }
    }
    // Writes up to `size` bytes of the input into `buffer`; the bytes written.
    std::vector<std::uint8_t> fill(std::uint8_t* buffer, std::uint32_t size) {
        const std::uint32_t count = byte() < 128 ? size : std::min<std::uint32_t>(size, byte());
        std::vector<std::uint8_t> written(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            written[i] = buffer[i] = byte();
        }
        return written;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A driver's statuses: success, S_FALSE, the more-data status with and without its HRESULT
// bits, a failure, or any 32 bits.
std::int32_t driverStatus(Reader& r) {
    constexpr std::int32_t kStatuses[] = {0,
                                          1,
                                          static_cast<std::int32_t>(0x800700EAu),
                                          0xEA,
                                          static_cast<std::int32_t>(0x80004005u),
                                          static_cast<std::int32_t>(0x8007007Au)};
    const std::uint8_t b = r.byte();
    return b < 240 ? kStatuses[b % 6] : static_cast<std::int32_t>(r.word(4));
}

// A registry's statuses: mostly success, then not found, more data, or any 32 bits.
std::int32_t registryStatus(Reader& r) {
    const std::uint8_t b = r.byte();
    if (b < 160) {
        return kStatusOk;
    }
    if (b < 200) {
        return kStatusNotFound;
    }
    if (b < 240) {
        return kStatusMoreData;
    }
    return static_cast<std::int32_t>(r.word(4));
}

// One Get as the camera saw it and what it wrote.
struct Get {
    bool buffer = false;
    std::uint32_t size = 0;
    PropertyAnswer answer;
    std::vector<std::uint8_t> written;
};

class FuzzedProperty final : public CameraProperty {
  public:
    explicit FuzzedProperty(Reader& r) : r_(r) {}
    PropertyAnswer get(std::uint8_t* buffer, std::uint32_t size) override {
        check((buffer == nullptr) == (size == 0));
        Get g{buffer != nullptr, size, {}, {}};
        g.answer.status = driverStatus(r_);
        g.answer.returned = r_.size(size);
        if (buffer) {
            g.written = r_.fill(buffer, size);
        }
        gets.push_back(g);
        return g.answer;
    }
    std::int32_t querySupported(std::uint32_t& support) override {
        ++queries;
        support = r_.byte();
        return driverStatus(r_);
    }
    std::vector<Get> gets;
    int queries = 0;

  private:
    Reader& r_;
};

class FuzzedKey final : public RegistryKey {
  public:
    explicit FuzzedKey(Reader& r) : r_(r) {}
    RegistryAnswer query(const char*, std::uint8_t* buffer, std::uint32_t capacity) override {
        check((buffer == nullptr) == (capacity == 0));
        RegistryAnswer answer{registryStatus(r_), r_.byte() & 7u, r_.size(capacity)};
        written = buffer ? r_.fill(buffer, capacity) : std::vector<std::uint8_t>{};
        return answer;
    }
    std::int32_t enumerate(std::uint32_t, char* name, std::uint32_t& nameChars, std::uint8_t* data,
                           std::uint32_t& dataBytes) override {
        const std::int32_t status = r_.byte() < 224 ? kStatusOk : registryStatus(r_);
        // Names mostly of one character, a slot digit.
        const std::uint32_t chars = r_.byte() < 192 ? 1 : r_.size(nameChars);
        for (std::uint32_t i = 0; i < std::min(chars, nameChars); ++i) {
            name[i] = static_cast<char>(r_.byte());
        }
        r_.fill(data, dataBytes);
        nameChars = chars;
        dataBytes = r_.size(dataBytes);
        return status;
    }
    std::vector<std::uint8_t> written;

  private:
    Reader& r_;
};

// The camera's properties and the registry's reads for the camera link, all from the input;
// the registry store's reads open a key the input plays (a missing key gives nothing).
class FuzzedSource final : public CameraLinkSource {
  public:
    explicit FuzzedSource(Reader& r)
        : identity_(r),
          colourMatrix_(r),
          capabilities_(r),
          matrixList_(r),
          settingsRecord_(r),
          r_(r) {}

    CameraProperty& identity() override { return identity_; }
    CameraProperty& colourMatrix() override { return colourMatrix_; }
    CameraProperty& capabilities() override { return capabilities_; }
    CameraProperty& matrixList() override { return matrixList_; }
    CameraProperty& settingsRecord() override { return settingsRecord_; }
    bool useRegistry(std::uint32_t, std::uint32_t) override {
        FuzzedKey key(r_);
        ++registryReads;
        return readSwitchValue(key).value_or(false);
    }
    CorrectionMatrixTable modelMatrices(std::uint32_t) override {
        CorrectionMatrixTable table;
        ++registryReads;
        if (r_.byte() < 224) {
            FuzzedKey key(r_);
            readMatricesKey(key, table);
        }
        return table;
    }
    std::optional<ModelDefaultReads> modelDefaults(std::uint32_t) override {
        ++registryReads;
        if (r_.byte() >= 224) {
            return std::nullopt;
        }
        FuzzedKey key(r_);
        return readDefaultsKey(key);
    }
    CameraSettingsLoad cameraSettings(std::uint32_t, std::uint32_t) override {
        ++registryReads;
        if (r_.byte() >= 224) {
            return {kStatusNotFound, std::nullopt};
        }
        FuzzedKey key(r_);
        return readCameraKey(key);
    }
    void missing(LinkGap gap) override { gaps |= 1u << static_cast<int>(gap); }
    bool gap(LinkGap gap) const { return gaps & (1u << static_cast<int>(gap)); }

    FuzzedProperty identity_;
    FuzzedProperty colourMatrix_;
    FuzzedProperty capabilities_;
    FuzzedProperty matrixList_;
    FuzzedProperty settingsRecord_;
    int registryReads = 0;
    unsigned gaps = 0;

  private:
    Reader& r_;
};

// The sized Get's promise: a payload only after a more-data size query of an accepted size,
// then (unless empty) one Get offering exactly that size whose reported size is accepted and
// within it; the payload is what the camera wrote there, zeros after.
void checkSized(FuzzedProperty& camera, bool (*accepted)(std::size_t),
                const std::optional<std::vector<std::uint8_t>>& payload) {
    const std::vector<Get>& gets = camera.gets;
    check(!gets.empty() && gets.size() <= 2 && !gets[0].buffer);
    if (gets.size() == 2) {
        check(gets[1].buffer && gets[1].size == gets[0].answer.returned);
    }
    if (!payload) {
        return;
    }
    check(isMoreData(gets[0].answer.status) && accepted(gets[0].answer.returned) &&
          accepted(payload->size()));
    if (gets[0].answer.returned == 0) {
        check(gets.size() == 1 && payload->empty());
        return;
    }
    check(gets.size() == 2 && !statusFailed(gets[1].answer.status) &&
          payload->size() == gets[1].answer.returned && payload->size() <= gets[1].size);
    for (std::size_t i = 0; i < payload->size(); ++i) {
        check((*payload)[i] == (i < gets[1].written.size() ? gets[1].written[i] : 0));
    }
}

// The query's promise: bytes only on success, never more than the buffer or than were written
// there (zeros after).
RegistryRead checkedQuery(FuzzedKey& key, const char* name, std::size_t capacity) {
    const RegistryRead read = queryValue(key, name, capacity);
    check(read.data.size() <= capacity && (read.status == kStatusOk || read.data.empty()));
    for (std::size_t i = 0; i < read.data.size(); ++i) {
        check(read.data[i] == (i < key.written.size() ? key.written[i] : 0));
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size);
    const std::uint8_t flags = r.byte();

    // The sized Get on its own, over both payloads' sizes.
    for (auto accepted : {matrixListSizeAccepted, cameraRecordSizeAccepted}) {
        FuzzedProperty camera(r);
        checkSized(camera, accepted, getSized(camera, accepted));
    }
    {
        FuzzedKey key(r);
        checkedQuery(key, "V", r.byte() % 32);
    }

    // The camera link's reads, then the loading order over them.
    CameraState state;
    state.cameraModel = r.word(4);
    state.cameraSerial = r.word(4);
    state.cameraIdFromApplication = flags & 1;
    state.cameraUsesRegistry = flags & 2;
    FuzzedSource source(r);
    const CameraLinkReadout readout = readCameraLink(source, state);
    const auto asked = [](const FuzzedProperty& p) { return !p.gets.empty() || p.queries != 0; };
    check(source.gap(LinkGap::kNoIdentity) ==
          (!state.cameraIdFromApplication && !readout.identity));
    check(asked(source.identity_) == !state.cameraIdFromApplication);
    if (source.gap(LinkGap::kNoIdentity)) {
        // No camera: nothing more is asked of it or of the registry.
        check(!asked(source.colourMatrix_) && !asked(source.capabilities_) &&
              !asked(source.matrixList_) && !asked(source.settingsRecord_) &&
              source.registryReads == 0);
        return 0;
    }
    if (readout.identity) {
        const Get& g = source.identity_.gets.at(0);
        check(source.identity_.gets.size() == 1 && g.size == kIdentityBufferBytes &&
              !statusFailed(g.answer.status) && g.answer.returned >= kIdentityMinBytes);
    }
    check(readout.capabilities == 0 ||
          (!statusFailed(source.capabilities_.gets.at(0).answer.status) &&
           source.capabilities_.gets.at(0).answer.returned == 4));
    check(source.gap(LinkGap::kNoCameraMatrices) == !readout.cameraMatrices);
    for (const auto& slot : readout.modelMatrices.slots) {
        check(!slot || ((*slot)[3] == 0 && (*slot)[7] == 0 && (*slot)[11] == 0));
    }
    check(readout.record.has_value() == (readout.recordStatus == kRecordLoaded));
    check(readout.recordStatus < 0 || readout.recordStatus == kRecordLoaded ||
          readout.recordStatus == kRecordNothingLoaded);
    check(source.gap(LinkGap::kRecordUnread) == (readout.recordStatus == kRecordNothingLoaded));
    if (readout.record) {
        check(source.settingsRecord_.gets.size() == 2 &&
              cameraRecordSizeAccepted(source.settingsRecord_.gets[1].answer.returned));
    }
    const std::uint32_t serial = readout.identity ? readout.identity->serial : state.cameraSerial;
    const bool usesRegistry =
        state.cameraIdFromApplication ? state.cameraUsesRegistry : readout.usesRegistry;
    check(readout.cameraSettings.has_value() ==
          (usesRegistry && serialKnown(serial) && !state.cameraIdFromApplication));
    if (readout.cameraSettings) {
        // A record only from eleven values of their sizes, whatever "Lut8" gave.
        const auto& record = readout.cameraSettings->record;
        check(!record || (record->head.correctionMatrix >= 0 &&
                          record->head.correctionMatrix <= 16 && record->toneSize <= 268));
        check(record || readout.cameraSettings->status != kStatusOk);
    }

    ConversionSettings settings;
    ToneStore tone;
    CorrectionMatrixTable matrices;
    CameraState applied = state;
    const LinkOutcome outcome = ApplyCameraLink(readout, applied, {settings, tone, matrices});
    check(settings.demosaicMethod != -1 && settings.correctionMatrix != -1);
    check(outcome.keep == (applied.cameraTakesMatrix || applied.cameraStoresSettings));
    check(!outcome.matrixToSend || applied.cameraTakesMatrix);
    check(settings.toneTableSize == 0 || settings.toneTableSize == 256 ||
          settings.toneTableSize == 268);
    return 0;
}
