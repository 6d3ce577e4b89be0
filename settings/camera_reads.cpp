/*
 * Gathers what the driver and the registry say about a camera into one CameraLinkReadout, without
 * touching the settings or the camera state. readCameraLink runs the sequence: the identity comes
 * first because its model and serial select the registry reads, and without it the reading ends.
 * Payloads of variable size go through getSized, which asks for the size before allocating, while
 * fixed-size ones are read into stack buffers. ApplyCameraLink puts the finished readout into
 * effect, so the driver and registry calls need not run under the settings lock.
 */
#include "settings/camera_reads.h"

#include <algorithm>
#include <new>
#include <span>

namespace vobx::settings {

std::optional<std::vector<std::uint8_t>> getSized(CameraProperty& property,
                                                  bool (*accepted)(std::size_t)) {
    const PropertyAnswer query = property.get(nullptr, 0);
    // ERROR_MORE_DATA (234) wrapped as an HRESULT is 0x800700EA, itself a failure code, so
    // statusFailed cannot be used here. The size is judged before the allocation, so a refused one
    // costs no memory.
    if (!isMoreData(query.status) || !accepted(query.returned)) {
        return std::nullopt;
    }
    const std::uint32_t size = query.returned;
    std::vector<std::uint8_t> bytes(size);
    if (size == 0) {
        return bytes;  // an empty payload: nothing more to get
    }
    // The driver may answer the Get with another size than the query's: more than the buffer
    // is a lie, and a smaller size must still be one the payload accepts.
    const PropertyAnswer got = property.get(bytes.data(), size);
    if (statusFailed(got.status) || got.returned > size || !accepted(got.returned)) {
        return std::nullopt;
    }
    // With a query of 64 and a Get of 40, 40 bytes remain; without the resize the decoder would
    // also see 24 zeros the driver did not send.
    bytes.resize(got.returned);
    return bytes;
}

std::optional<CameraIdentity> readIdentity(CameraProperty& identity) {
    std::uint8_t bytes[kIdentityBufferBytes] = {};
    const PropertyAnswer got = identity.get(bytes, sizeof(bytes));
    if (statusFailed(got.status)) {
        return std::nullopt;
    }
    // The reported count is capped at the buffer: a driver claiming 20 bytes yields a span of 16.
    return decodeIdentity(std::span(bytes, std::min<std::size_t>(got.returned, sizeof(bytes))));
}

bool readTakesMatrix(CameraProperty& colourMatrix) {
    std::uint32_t support = 0;
    return !statusFailed(colourMatrix.querySupported(support)) && (support & kSupportSet);
}

std::uint32_t readCapabilities(CameraProperty& capabilities) {
    std::uint8_t bytes[kCapabilityBytes] = {};
    const PropertyAnswer got = capabilities.get(bytes, sizeof(bytes));
    if (statusFailed(got.status) || got.returned != sizeof(bytes)) {
        return 0;
    }
    return decodeCapabilities(bytes);
}

std::optional<CorrectionMatrixTable> readCameraMatrices(CameraProperty& matrixList) {
    const auto bytes = getSized(matrixList, matrixListSizeAccepted);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeMatrixList(*bytes);
}

std::int32_t readSettingsRecord(CameraProperty& settingsRecord,
                                std::optional<SettingsRecord>& record) {
    std::uint32_t support = 0;
    const std::int32_t query = settingsRecord.querySupported(support);
    if (statusFailed(query)) {
        return query;
    }
    // Either bit is enough: a record that supports only Set goes on to the read, and if that fails
    // the result is kRecordNothingLoaded, which is not negative, so the camera still counts as
    // storing settings.
    if (!(support & (kSupportGet | kSupportSet))) {
        return kNotImplemented;
    }
    const auto bytes = getSized(settingsRecord, cameraRecordSizeAccepted);
    if (bytes) {
        record = decodeCameraRecord(*bytes);
    }
    // Tests the record, not the bytes, so a payload the decoder refuses counts as nothing loaded.
    // The caller must pass an empty record, or an old one would be reported as loaded after a
    // failed read.
    return record ? kRecordLoaded : kRecordNothingLoaded;
}

CameraLinkReadout readCameraLink(CameraLinkSource& source, const CameraState& state) {
    CameraLinkReadout readout;
    std::uint32_t model = state.cameraModel;
    std::uint32_t serial = state.cameraSerial;
    bool usesRegistry = state.cameraUsesRegistry;
    if (!state.cameraIdFromApplication) {
        readout.identity = readIdentity(source.identity());
        if (!readout.identity) {
            source.missing(LinkGap::kNoIdentity);
            return readout;  // no camera: nothing more is read
        }
        model = readout.identity->model;
        serial = readout.identity->serial;
        usesRegistry = identityKnown(model, serial) && source.useRegistry(model, serial);
        readout.usesRegistry = usesRegistry;
    }
    readout.takesMatrix = readTakesMatrix(source.colourMatrix());
    readout.capabilities = readCapabilities(source.capabilities());
    try {
        readout.cameraMatrices = readCameraMatrices(source.matrixList());
    } catch (const std::bad_alloc&) {
    }
    if (!readout.cameraMatrices) {
        source.missing(LinkGap::kNoCameraMatrices);
        readout.modelMatrices = source.modelMatrices(model);
    }
    try {
        readout.recordStatus = readSettingsRecord(source.settingsRecord(), readout.record);
    } catch (const std::bad_alloc&) {
        // Without this the status would keep its initial -1, which means that the camera does not
        // store settings.
        readout.recordStatus = kRecordNothingLoaded;
    }
    if (readout.recordStatus == kRecordNothingLoaded)
        source.missing(LinkGap::kRecordUnread);
    // The defaults and the camera's registry settings, for when nothing comes from the camera.
    readout.defaults = source.modelDefaults(model);
    if (usesRegistry && serialKnown(serial) && !state.cameraIdFromApplication)
        readout.cameraSettings = source.cameraSettings(model, serial);
    return readout;
}

}  // namespace vobx::settings
