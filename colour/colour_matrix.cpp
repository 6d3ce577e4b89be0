// Composition of the colour matrix. The base (a table slot, the identity or the custom
// matrix) is taken to RGB-ordered doubles, carried to YUV, adjusted there (hue rotation,
// white balance, gain and saturation), brought back to RGB, clamped and truncated to the
// fixed-point block. Each step is a left multiplication, in the order written below.

#include <vobx/colour.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "colour/dense_matrix.h"

namespace vobx {

using colour::DenseMatrix;
using colour::Yc;
using colour::Yi;

namespace {

constexpr int kIdentityIndex = 14;
constexpr int kCustomIndex = 15;
constexpr int kCustomUnadjustedIndex = 16;
constexpr FixedMatrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// Fixed layout (rows and first three columns in blue, green, red order) to RGB-ordered
// doubles: row i of the result is fixed row 2 - i.
DenseMatrix fromFixed(const std::int16_t* f) {
    DenseMatrix m(3, 4);
    for (int i = 0; i < 3; ++i) {
        const std::int16_t* row = f + (2 - i) * 4;
        m.at(i, 0) = row[2] / colour::kFixedScale;
        m.at(i, 1) = row[1] / colour::kFixedScale;
        m.at(i, 2) = row[0] / colour::kFixedScale;
        m.at(i, 3) = row[3] / colour::kFixedScale;
    }
    return m;
}

DenseMatrix identity3x4() {
    DenseMatrix m(3, 4);
    for (int i = 0; i < 3; ++i) {
        m.at(i, i) = 1.0;
    }
    return m;
}

// White balance: U and V receive wbU / 2 and wbV / 2 times Y.
DenseMatrix whiteBalance(double wbU, double wbV) {
    DenseMatrix w = DenseMatrix::identity(3);
    w.at(1, 0) = wbU * 0.5;
    w.at(2, 0) = wbV * 0.5;
    return w;
}

double clampCoefficient(double v) {
    if (v <= colour::kClampLow) {
        return colour::kClampLow;
    }
    if (v >= colour::kClampHigh) {
        return colour::kClampHigh;
    }
    return v;
}

// x times 4096, truncated toward zero. A NaN passes both clamp comparisons and has no
// integer value: it contributes nothing.
std::int16_t toFixed(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::trunc(clampCoefficient(x) * colour::kFixedScale));
}

void storeFixed(const DenseMatrix& m, std::int16_t* fixed) {
    for (int r = 0; r < 3; ++r) {
        const int i = 2 - r;
        fixed[4 * r + 0] = toFixed(m.at(i, 2));
        fixed[4 * r + 1] = toFixed(m.at(i, 1));
        fixed[4 * r + 2] = toFixed(m.at(i, 0));
        fixed[4 * r + 3] = m.columns() > 3 ? toFixed(m.at(i, 3)) : 0;
    }
}

DenseMatrix compositionBase(const ConversionSettings& s, const CorrectionMatrixTable& table) {
    if (s.correctionMatrix == kIdentityIndex) {
        return identity3x4();
    }
    if (s.correctionMatrix == kCustomIndex || s.correctionMatrix == kCustomUnadjustedIndex) {
        return fromFixed(s.customMatrix);
    }
    if (const FixedMatrix* slot = table.slot(s.correctionMatrix)) {
        return fromFixed(slot->data());
    }
    if (const FixedMatrix* first = table.slot(1)) {
        return fromFixed(first->data());
    }
    return identity3x4();
}

// One-push white balance starts from the slot itself and, when that is empty, from the
// fallback matrix rather than from slot 1 or the identity.
DenseMatrix onePushBase(const ConversionSettings& s, const CorrectionMatrixTable& table) {
    if (s.correctionMatrix == kCustomIndex) {
        return fromFixed(s.customMatrix);
    }
    if (s.correctionMatrix == kIdentityIndex) {
        return identity3x4();
    }
    if (const FixedMatrix* slot = table.slot(s.correctionMatrix)) {
        return fromFixed(slot->data());
    }
    return colour::onePushFallback();
}

// m x (v0, v1, v2[, 0]): the fourth component is 0 when m has four columns.
std::array<double, 3> applyTo(const DenseMatrix& m, double v0, double v1, double v2) {
    DenseMatrix v(m.columns(), 1);
    v.at(0, 0) = v0;
    v.at(1, 0) = v1;
    v.at(2, 0) = v2;
    const DenseMatrix p = m * v;
    return {p.at(0, 0), p.at(1, 0), p.at(2, 0)};
}

}  // namespace

const FixedMatrix* CorrectionMatrixTable::slot(int index) const {
    if (index < 0 || index >= static_cast<int>(slots.size()) || !slots[index]) {
        return nullptr;
    }
    return &*slots[index];
}

bool ComposeColorMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table) {
    if (settings.correctionMatrix == -1) {
        return false;
    }
    if (settings.correctionMatrix == 0) {
        return true;
    }
    DenseMatrix m = compositionBase(settings, table);
    if (settings.correctionMatrix != kCustomUnadjustedIndex) {
        m = Yc() * m;
        m = DenseMatrix::rotation(settings.hue * colour::kDegree) * m;
        m = whiteBalance(settings.wbU, settings.wbV) * m;
        m = DenseMatrix::diagonal(settings.gain, settings.satU, settings.satV) * m;
        m = Yi() * m;
    }
    storeFixed(m, settings.fixedMatrix);
    return true;
}

bool RebuildColorMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table) {
    const bool composed = ComposeColorMatrix(settings, table);
    settings.matrixDirty = 0;
    return composed;
}

std::array<double, 3> WhiteBalanceToColor(const ConversionSettings& settings) {
    // Yi x D(gain, satU, satV) x W(wbU, wbV) x (1, 0, 0).
    DenseMatrix yuv(3, 1);
    yuv.at(0, 0) = settings.gain;
    yuv.at(1, 0) = settings.satU * (settings.wbU * 0.5);
    yuv.at(2, 0) = settings.satV * (settings.wbV * 0.5);
    const DenseMatrix rgb = Yi() * yuv;
    return {rgb.at(0, 0), rgb.at(1, 0), rgb.at(2, 0)};
}

bool WhiteBalanceFromColor(ConversionSettings& settings, double r, double g, double b) {
    if (!(settings.satU > 0.05 && settings.satV > 0.05)) {
        return false;
    }
    const auto [y, u, v] = applyTo(Yc(), r, g, b);
    settings.gain = y;
    settings.wbU = 2 * u / settings.satU;
    settings.wbV = 2 * v / settings.satV;
    settings.matrixDirty = 1;
    return true;
}

bool OnePushWhiteBalance(ConversionSettings& settings, const CorrectionMatrixTable& table, double r,
                         double g, double b) {
    if (settings.correctionMatrix == 0 || settings.correctionMatrix == kCustomUnadjustedIndex) {
        return false;
    }
    const DenseMatrix p = DenseMatrix::rotation(settings.hue * colour::kDegree) *
                          (Yc() * onePushBase(settings, table));
    const auto [y, u, v] = applyTo(p, r, g, b);
    const double wbU = -2 * u / y;
    const double wbV = -2 * v / y;
    if (!std::isfinite(wbU) || !std::isfinite(wbV)) {
        return false;
    }
    const DenseMatrix q =
        Yi() * (DenseMatrix::diagonal(settings.gain, settings.satU, settings.satV) *
                (whiteBalance(wbU, wbV) * p));
    const auto w = applyTo(q, 1, 1, 1);
    const double m = std::min({w[0], w[1], w[2]});
    // Lift the gain so that no channel of a full white stays below full scale.
    if (m > 0.4 && m < 1.0) {
        settings.gain /= m;
    }
    settings.wbU = wbU;
    settings.wbV = wbV;
    settings.matrixDirty = 1;
    RebuildColorMatrix(settings, table);
    return true;
}

FixedMatrix GetActiveMatrix(ConversionSettings& settings, const CorrectionMatrixTable& table) {
    if (settings.matrixDirty) {
        RebuildColorMatrix(settings, table);
    }
    if (settings.correctionMatrix == 0) {
        return kIdentity;
    }
    FixedMatrix m;
    std::copy_n(settings.fixedMatrix, m.size(), m.begin());
    return m;
}

FixedMatrix GetCustomMatrix(const ConversionSettings& settings) {
    FixedMatrix m;
    std::copy_n(settings.customMatrix, m.size(), m.begin());
    return m;
}

}  // namespace vobx
