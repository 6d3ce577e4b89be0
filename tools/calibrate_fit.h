#pragma once

// The correction matrix that brings the sampled chart patches nearest their references, in the
// domain the matrix runs in: after the tone table and the demosaic, before the output is stored
// and clamped. Then the matrix in 4.12 as a slot stores it and as the composition makes it.

#include <vobx/colour.h>

#include <array>
#include <optional>

#include "tools/colour_science.h"

namespace vobx::tools {

// How output values (0..1 of full scale) are read as colours: sRGB-encoded when a tone curve
// shapes them, linear light otherwise.
enum class OutputEncoding { kLinear, kSrgb };

Lab labOfOutput(const Vec3& output, OutputEncoding encoding);  // clamped to 0..1 first
// The output nearest a reference that the clamped output can reach (linear sRGB clamped to
// 0..1, then encoded).
Vec3 outputOfLab(const Lab& lab, OutputEncoding encoding);

struct FitProblem {
    std::array<Vec3, kChartPatches> samples{};  // patch means of the output without a matrix
    std::array<Lab, kChartPatches> reference{};
    OutputEncoding encoding = OutputEncoding::kLinear;
    std::array<bool, kChartPatches> used = filledTrue();

    static constexpr std::array<bool, kChartPatches> filledTrue() {
        std::array<bool, kChartPatches> a{};
        a.fill(true);
        return a;
    }
};

// Per-channel gains that take the white-balance patch onto its reference.
Matrix3 whiteBalanceMatrix(const FitProblem& problem);
// Least squares on the output values of the used patches inside the output's gamut, the
// white-balance patch held exactly on its reference.
Matrix3 leastSquaresMatrix(const FitProblem& problem);
// leastSquaresMatrix refined by Levenberg-Marquardt on the Delta E 2000 of the used
// patches' clamped outputs, the white-balance patch still held. Patches outside the output's
// gamut are fitted to the nearest colour the clamped output can reach.
Matrix3 fitMatrix(const FitProblem& problem);

// Delta E 2000 of each patch's modelled output (matrix, clamp) against its reference.
std::array<double, kChartPatches> modelDeltaE(const FitProblem& problem, const Matrix3& matrix);
// Each patch but the white-balance one left out of the fit in turn, the Delta E 2000 of the
// left-out patch under that fit; the mean of those.
double leaveOneOutMean(const FitProblem& problem);

// Offset of the neutral patches' green output over their references, in full-scale units: a
// black level the matrix (which has no offset) cannot remove.
double blackPedestal(const FitProblem& problem);

// The first coefficient outside what 4.12 holds (-8 .. 7.999): row, column (RGB order).
std::optional<std::array<int, 2>> outOfFixedRange(const Matrix3& matrix);

// The fixed layout of the matrix rounded to the nearest 4096th (fourth column 0): the custom
// matrix that correction matrix 16 applies unchanged.
FixedMatrix roundToFixed(const Matrix3& matrix);
// What the library composes from a slot holding `values` with the adjustments at rest.
FixedMatrix composeSlot(const FixedMatrix& values, int slot);
// The slot values: roundToFixed, each value moved by one step where the composition of the
// slot then comes nearer the fitted matrix.
FixedMatrix slotValues(const Matrix3& matrix, int slot);

// Fixed layout (rows blue, green, red; columns blue, green, red, fourth) to RGB order and back.
Matrix3 matrixOfFixed(const FixedMatrix& fixed);

}  // namespace vobx::tools
