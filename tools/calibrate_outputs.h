#pragma once

// A fitted slot in the forms its users take it: the nine values of a registry Matrices value
// and of a camera's matrix-list record, a Registry Editor file, the record bytes, and the
// GStreamer element's correction-matrices property.

#include <vobx/colour.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vobx::tools {

// Slots a calibration may fill: the ones correction matrix indices 1..13 select.
inline constexpr int kFirstCalibratedSlot = 1;
inline constexpr int kLastCalibratedSlot = 13;

// Blue from blue, green, red; green from ...; red from ...: elements 0, 1, 2, 4, 5, 6, 8, 9, 10.
std::array<std::int16_t, 9> storedCoefficients(const FixedMatrix& slot);

// The 18 data bytes of a Matrices value (little-endian coefficients).
std::vector<std::uint8_t> matricesValueData(const FixedMatrix& slot);
// A 20-byte matrix-list record: the slot, then the coefficients.
std::vector<std::uint8_t> matrixListRecord(const FixedMatrix& slot, int slotIndex);

// The Registry Editor file that fills the slot for one camera model (at most 65535).
std::string registryFile(const FixedMatrix& slot, int slotIndex, std::uint32_t model);

// correction-matrices="<...>" with the slot's matrix in its place (rows red, green, blue).
std::string elementProperty(const FixedMatrix& slot, int slotIndex);

// "01 00 ab cd ..."
std::string hexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vobx::tools
