/*
 * Decodes the bytes a camera or the registry gives into identities, capability bits and matrices,
 * and encodes a matrix for the camera. Matrices are held as three rows of four elements, and two
 * index tables map that layout to the incoming order and to the reversed outgoing one.
 * SettleDefaults replaces choices of -1 and marks the matrix dirty; colourPayloadFor acts on that
 * mark before it encodes, so both may change the settings passed in.
 */
#include "settings/camera_payloads.h"

#include <algorithm>

#include "settings/byte_order.h"

namespace vobx::settings {
namespace {

// Where each coefficient of a list record or registry value goes in the fixed layout.
constexpr std::array<int, 9> kCoefficientElements = {0, 1, 2, 4, 5, 6, 8, 9, 10};
// The fixed-layout elements of the colour payload, in payload order.
constexpr std::array<int, 9> kPayloadElements = {10, 9, 8, 6, 5, 4, 2, 1, 0};

}  // namespace

bool serialKnown(std::uint32_t serial) {
    return serial != 0 && serial != 0xFFFFFFFFu;
}

bool identityKnown(std::uint32_t model, std::uint32_t serial) {
    return model != 0 && serialKnown(serial);
}

std::optional<CameraIdentity> decodeIdentity(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kIdentityMinBytes) {
        return std::nullopt;
    }
    return CameraIdentity{readLe32(bytes.data()), readLe32(bytes.data() + 4)};
}

FixedMatrix matrixFromCoefficients(std::span<const std::uint8_t> bytes) {
    FixedMatrix matrix{};
    // Counts whole coefficients: 5 bytes give 2 and the odd byte is dropped, while more than 18
    // bytes still give 9.
    const std::size_t whole = std::min<std::size_t>(bytes.size() / 2, kCoefficientElements.size());
    for (std::size_t i = 0; i < whole; ++i) {
        matrix[kCoefficientElements[i]] = static_cast<std::int16_t>(readLe16(bytes.data() + 2 * i));
    }
    return matrix;
}

bool matrixListSizeAccepted(std::size_t size) {
    // Size 0 passes, so an empty list decodes to a table with no record stored in it, not to
    // nullopt.
    return size % kMatrixRecordBytes == 0;
}

std::optional<CorrectionMatrixTable> decodeMatrixList(std::span<const std::uint8_t> bytes) {
    if (!matrixListSizeAccepted(bytes.size())) {
        return std::nullopt;
    }
    CorrectionMatrixTable table;
    for (std::size_t at = 0; at < bytes.size(); at += kMatrixRecordBytes) {
        // Read as signed, so 0xFFFF becomes -1 and fails the lower bound below instead of indexing
        // past the slots.
        const auto slot = static_cast<std::int16_t>(readLe16(bytes.data() + at));
        if (slot >= 0 && slot < static_cast<int>(table.slots.size())) {
            table.slots[slot] =
                matrixFromCoefficients(bytes.subspan(at + 2, kMatrixRecordBytes - 2));
        }
    }
    return table;
}

std::uint32_t decodeCapabilities(std::span<const std::uint8_t> bytes) {
    return bytes.size() == kCapabilityBytes ? readLe32(bytes.data()) : 0;
}

ItemInstance itemInstance(std::uint32_t item) {
    ItemInstance instance{};
    writeLe32(instance.data(), item);
    return instance;
}

ColourPayload encodeColourPayload(const FixedMatrix& matrix) {
    ColourPayload payload{};
    for (std::size_t i = 0; i < kPayloadElements.size(); ++i) {
        // The cast keeps the two's complement bits: -1.0 is -4096 in 4.12, becomes 0xF000 and is
        // sent as 00 F0.
        writeLe16(payload.data() + 2 * i, static_cast<std::uint16_t>(matrix[kPayloadElements[i]]));
    }
    return payload;
}

ColourPayload colourPayloadFor(ConversionSettings& settings, const CorrectionMatrixTable& table) {
    if (settings.correctionMatrix == 0) {
        // 4096 is 1.0 in 4.12, placed on the diagonal at elements 0, 5 and 10. This returns before
        // the dirty test, so fixedMatrix and matrixDirty stay as they were.
        return encodeColourPayload({4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0});
    }
    if (settings.matrixDirty) {
        RebuildColorMatrix(settings, table);
    }
    FixedMatrix matrix;
    std::copy_n(settings.fixedMatrix, matrix.size(), matrix.begin());
    return encodeColourPayload(matrix);
}

void SettleDefaults(ConversionSettings& settings, const CameraState& camera) {
    if (settings.correctionMatrix == -1) {
        settings.correctionMatrix = camera.cameraModel >= 64 || camera.matrixIndexChosen ? 1 : 0;
        // The index has just changed, so fixedMatrix may belong to another one; the mark makes
        // colourPayloadFor rebuild it for a nonzero index.
        settings.matrixDirty = 1;
    }
    if (settings.demosaicMethod == -1) {
        const bool blockModel = std::find(kBlockMethodModels.begin(), kBlockMethodModels.end(),
                                          camera.cameraModel) != kBlockMethodModels.end();
        // One bit is tested, not the whole word: 2 and 3 pass, 1 and 4 do not. A capability word
        // of 0 leaves the choice to the model list.
        const bool blockCapable = (camera.cameraCapabilities & kBlockMethodCapability) != 0;
        settings.demosaicMethod = blockModel || blockCapable ? 8 : 1;
    }
}

}  // namespace vobx::settings
