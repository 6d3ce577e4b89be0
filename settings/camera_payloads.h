#pragma once
// Payloads exchanged with the camera driver: the identity, the matrix list (item 1 of the
// list property), the capability word (item 2) and the 20-byte colour matrix payload; the
// camera state the link keeps and the defaults it settles.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vobx::settings {

struct CameraIdentity {
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
};

inline constexpr std::size_t kIdentityBufferBytes = 16;
inline constexpr std::size_t kIdentityMinBytes = 8;
inline constexpr std::size_t kMatrixRecordBytes = 20;
inline constexpr std::size_t kCapabilityBytes = 4;
inline constexpr std::size_t kColourPayloadBytes = 20;
inline constexpr std::uint32_t kMatrixListItem = 1;
inline constexpr std::uint32_t kCapabilityItem = 2;
// Bit of the capability word that makes the block method (8) the default.
inline constexpr std::uint32_t kBlockMethodCapability = 2;

using ColourPayload = std::array<std::uint8_t, kColourPayloadBytes>;
using ItemInstance = std::array<std::uint8_t, 8>;

// The serial numbers 0 and 4294967295 mean "no serial".
bool serialKnown(std::uint32_t serial);
// A model and a known serial: the identity the registry keys a camera's settings by.
bool identityKnown(std::uint32_t model, std::uint32_t serial);

// Model at offset 0, serial at offset 4; nullopt below 8 bytes. Bytes after 8 are unused.
std::optional<CameraIdentity> decodeIdentity(std::span<const std::uint8_t> bytes);

// A matrix from nine signed 16-bit little-endian coefficients, blue from blue, green, red;
// green from ...; red from ...; placed at elements 0, 1, 2, 4, 5, 6, 8, 9, 10 with 0 in the
// fourth column. Coefficients beyond the bytes given (a short registry value) are 0.
FixedMatrix matrixFromCoefficients(std::span<const std::uint8_t> bytes);

// A matrix list is a run of 20-byte records: slot (signed 16-bit), then nine coefficients.
bool matrixListSizeAccepted(std::size_t size);
// The table a list describes: records with a slot outside 0..15 are skipped, a later record
// replaces an earlier one. nullopt for a size matrixListSizeAccepted refuses.
std::optional<CorrectionMatrixTable> decodeMatrixList(std::span<const std::uint8_t> bytes);

// The capability word: exactly 4 bytes, else 0.
std::uint32_t decodeCapabilities(std::span<const std::uint8_t> bytes);

// Instance data of the list property: the item number, then 32-bit 0.
ItemInstance itemInstance(std::uint32_t item);

// Nine 4.12 values in RGB order (elements 10, 9, 8, 6, 5, 4, 2, 1, 0), then 2 zero bytes.
ColourPayload encodeColourPayload(const FixedMatrix& matrix);

// The payload for the settings: the identity for correction matrix 0, else the fixed
// matrix, rebuilt first when matrixDirty is set.
ColourPayload colourPayloadFor(ConversionSettings& settings, const CorrectionMatrixTable& table);

// What the link knows about the camera (the filter members of the camera link).
struct CameraState {
    std::uint32_t cameraModel = 0;
    std::uint32_t cameraSerial = 0;
    bool cameraIdFromApplication = false;
    bool cameraUsesRegistry = false;
    bool cameraTakesMatrix = false;
    bool cameraStoresSettings = false;
    std::uint32_t cameraCapabilities = 0;
    bool matrixIndexChosen = false;
};

// Camera models whose default demosaic method is the block method (8).
inline constexpr std::array<std::uint32_t, 5> kBlockMethodModels = {21, 22, 37, 45, 51};

// Chooses correctionMatrix and demosaicMethod where they are -1: index 1 for models 64 and up
// or once an index was chosen through the control interface, else 0; method 8 for the models
// above or a camera with the block-method capability, else 1.
void SettleDefaults(ConversionSettings& settings, const CameraState& camera);

}  // namespace vobx::settings
