#pragma once

// The colour matrix: its composition from a correction matrix and the YUV adjustments of
// a settings record, white balance as a colour, one-push white balance, the read-outs,
// and the fixed-point pass that applies it to a converted frame. The composing functions
// work on small heap matrices and let std::bad_alloc through; the pass never allocates.

#include <vobx/records.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vobx {

// Status codes with the values of the platform's HRESULTs, so the control interface can
// return them as they are.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFalse = 1;
inline constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);

// Twelve signed 4.12 values, rows blue, green, red; columns blue, green, red, fourth.
using FixedMatrix = std::array<std::int16_t, 12>;

// The correction matrices of a camera: 16 slots, each empty or holding a fixed matrix.
struct CorrectionMatrixTable {
    std::array<std::optional<FixedMatrix>, 16> slots;

    // The slot's matrix, or nullptr when it is empty or the index is outside 0..15.
    const FixedMatrix* slot(int index) const;
};

// Composes the matrix selected by settings.correctionMatrix with the saturation, hue,
// white balance and gain into the block at settings.fixedMatrix. False only for index -1
// (the block keeps its contents); index 0 succeeds without touching the block.
bool ComposeColorMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table);

// ComposeColorMatrix, then matrixDirty cleared whatever the result.
bool RebuildColorMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table);

// The colour (R, G, B) that a neutral white becomes under the white balance, saturation
// and gain (the correction matrix and the hue take no part).
std::array<double, 3> WhiteBalanceToColor(const ConversionSettings& settings);

// Sets gain, wbU and wbV so that WhiteBalanceToColor gives (r, g, b), and marks the
// matrix dirty. False, nothing changed, unless satU and satV are both above 0.05.
bool WhiteBalanceFromColor(ConversionSettings& settings, double r, double g, double b);

// Sets the white balance (and possibly the gain) so that (r, g, b), measured on a grey
// object before colour correction, becomes neutral, then rebuilds the matrix. False,
// nothing changed, for index 0 or 16, and for a measurement that gives no finite white
// balance (a black one).
bool OnePushWhiteBalance(ConversionSettings& settings, const CorrectionMatrixTable& table, double r,
                         double g, double b);

// The matrix in force: rebuilt first when matrixDirty is set; the identity for index 0.
FixedMatrix GetActiveMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table);

// customMatrix as stored.
FixedMatrix GetCustomMatrix(const ConversionSettings& settings);

// The colour matrix pass, in place over width x height pixels whose rows lie `stride`
// bytes apart; the bytes between rows are never touched. 24- and 32-bit pixels are
// floored and saturated to 0..255, 48-bit pixels (little-endian words) use their upper
// 12 bits and saturate to 0..65535. The 32-bit pass sets each fourth byte to the new
// green and reads it as the fourth lane, so the buffer must hold defined bytes there.
void ApplyColorMatrix24(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride);
void ApplyColorMatrix32(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride);
void ApplyColorMatrix48(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride);

}  // namespace vobx
