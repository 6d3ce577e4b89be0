/*
 * Fits a 3x3 colour correction matrix to measured chart patches and turns it into the 4096ths
 * fixed-point values of a preset slot. HeldWhite cuts the nine coefficients to six, so that the
 * white-balance patch lands on its target whatever the search does. A linear least-squares
 * solution in output space supplies the starting point, and Levenberg-Marquardt then lowers Delta
 * E 2000 in repeated, reweighted runs. The fitted matrix can be judged by per-patch error,
 * leave-one-out error and range before it is rounded. The slot values are finally checked against
 * what RebuildColorMatrix makes of them and nudged where that comes closer to the fit.
 */
#include "tools/calibrate_fit.h"

#include <vobx/records.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vobx::tools {
namespace {

constexpr int kParameters = 6;  // two free coefficients per row; the third holds patch 20
// Bounds of a signed 16-bit value in 4096ths: -8.0 is exactly -32768 / 4096, and 7.999 lies just
// under 32767 / 4096, about 7.99976.
constexpr double kLargestFixed = 7.999;
constexpr double kSmallestFixed = -8.0;
constexpr int kReweightRounds = 6;
// Below this Delta E a patch's weight stops growing: fits already that close stay put.
constexpr double kWeightFloor = 0.05;

Vec3 clamped(const Vec3& v) {
    return {std::clamp(v[0], 0.0, 1.0), std::clamp(v[1], 0.0, 1.0), std::clamp(v[2], 0.0, 1.0)};
}

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The rows of every matrix that takes the white-balance sample s onto its target t:
// row r = t_r s / |s|^2 + p[2r] u + p[2r+1] v, with u and v orthonormal and across s.
struct HeldWhite {
    // Each base row is a multiple of s, the shortest row that gives t_r. The white-balance sample
    // must not be all zeros, because the constructor divides by |s|^2.
    Vec3 base[3];
    Vec3 u, v;

    explicit HeldWhite(const FitProblem& problem) {
        const Vec3 s = problem.samples[kWhiteBalancePatch];
        const Vec3 t = outputOfLab(problem.reference[kWhiteBalancePatch], problem.encoding);
        const double ss = dot(s, s);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                base[r][c] = t[r] * s[c] / ss;
            }
        }
        // The axis least aligned with s starts the orthonormal pair.
        int k = 0;
        // Starting from the smallest component keeps e well away from parallel to s, so the
        // projection below leaves a vector long enough to normalise. For s = (0.5, 0.4, 0.6) this
        // picks k = 1.
        for (int c = 1; c < 3; ++c) {
            if (std::abs(s[c]) < std::abs(s[k])) {
                k = c;
            }
        }
        Vec3 e{};
        e[k] = 1;
        // Gram-Schmidt step: taking the part of e along s away leaves u perpendicular to s.
        const double es = dot(e, s) / ss;
        for (int c = 0; c < 3; ++c) {
            u[c] = e[c] - es * s[c];
        }
        const double un = std::sqrt(dot(u, u));
        for (double& x : u) {
            x /= un;
        }
        // The cross product s x u is perpendicular to both, but its length is |s|, so it still
        // needs normalising.
        v = {s[1] * u[2] - s[2] * u[1], s[2] * u[0] - s[0] * u[2], s[0] * u[1] - s[1] * u[0]};
        const double vn = std::sqrt(dot(v, v));
        for (double& x : v) {
            x /= vn;
        }
    }

    // Since u and v give zero against s, m * s equals t for every p. The optimiser can therefore
    // move freely without a constraint of its own.
    Matrix3 matrix(const std::array<double, kParameters>& p) const {
        Matrix3 m{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] = base[r][c] + p[2 * r] * u[c] + p[2 * r + 1] * v[c];
            }
        }
        return m;
    }

    // Inverse of matrix() for matrices that already hold the white-balance patch. The base rows
    // are parallel to s and drop out of the projections; for any other matrix the part along s is
    // lost, and matrix() puts the base rows in its place.
    std::array<double, kParameters> parameters(const Matrix3& m) const {
        std::array<double, kParameters> p{};
        for (int r = 0; r < 3; ++r) {
            p[2 * r] = dot(m[r], u);
            p[2 * r + 1] = dot(m[r], v);
        }
        return p;
    }
};

// Tests the linear values before any clamping, with no tolerance at the bounds. The least-squares
// start and the residuals both leave out patches that fail it, so the two stages fit the same set.
bool inGamut(const Lab& lab) {
    const Vec3 linear = linearSrgbFromLab(lab);
    return std::all_of(linear.begin(), linear.end(), [](double v) { return v >= 0 && v <= 1; });
}

// Solves the symmetric positive system a x = b (n unknowns) by Gaussian elimination; false
// when it is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N> b,
           std::array<double, N>& x) {
    // Partial pivoting: the largest remaining entry of the column becomes the divisor, which
    // limits rounding error. The system is taken by value, so the caller can damp and solve the
    // same one again.
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                pivot = r;
            }
        }
        // On this exit x has not been written, so a caller that zeroed it still holds zeros.
        if (std::abs(a[pivot][col]) < 1e-300) {
            return false;
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < N; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < N; ++c) {
                a[r][c] -= f * a[col][c];
            }
            b[r] -= f * b[col];
        }
    }
    // Back substitution from the last unknown up. The test decrements i after comparing, so the
    // unsigned index stops at 0 without wrapping.
    for (std::size_t i = N; i-- > 0;) {
        double sum = b[i];
        for (std::size_t c = i + 1; c < N; ++c) {
            sum -= a[i][c] * x[c];
        }
        x[i] = sum / a[i][i];
    }
    return true;
}

// The fitted residuals: three Delta E 2000 terms for every used patch against the nearest
// colour the clamped output can reach.
struct Residuals {
    // Held by reference, so the problem must outlive this object.
    const FitProblem& problem;
    std::array<Lab, kChartPatches> reachable{};
    // Multiplies the residual before it is squared, so a patch counts in the cost by the square of
    // its weight.
    std::array<double, kChartPatches> weight = filledOnes();

    static std::array<double, kChartPatches> filledOnes() {
        std::array<double, kChartPatches> a{};
        a.fill(1);
        return a;
    }

    explicit Residuals(const FitProblem& p) : problem(p) {
        for (int i = 0; i < kChartPatches; ++i) {
            // The round trip through the clamped output gives the target the same limits as the
            // result it is compared with.
            reachable[i] = labOfOutput(outputOfLab(p.reference[i], p.encoding), p.encoding);
        }
    }

    // Which patches contribute depends on the problem alone and not on m. Residual vectors of
    // different matrices thus have equal length and order, as the difference quotients in
    // levenbergMarquardt need.
    std::vector<double> operator()(const Matrix3& m) const {
        std::vector<double> r;
        for (int i = 0; i < kChartPatches; ++i) {
            if (!problem.used[i] || !inGamut(problem.reference[i])) {
                continue;
            }
            const Lab out = labOfOutput(multiply(m, problem.samples[i]), problem.encoding);
            const Vec3 d = deltaE2000Components(reachable[i], out);
            for (const double x : d) {
                r.push_back(weight[i] * x);
            }
        }
        return r;
    }
};

double sumOfSquares(const std::vector<double>& r) {
    double s = 0;
    for (double x : r) {
        s += x * x;
    }
    return s;
}

}  // namespace

// Clamps before decoding, so a matrix result outside 0 to 1 is judged as the colour that would
// really come out.
Lab labOfOutput(const Vec3& output, OutputEncoding encoding) {
    Vec3 linear = clamped(output);
    if (encoding == OutputEncoding::kSrgb) {
        for (double& x : linear) {
            x = srgbDecode(x);
        }
    }
    return labFromLinearSrgb(linear);
}

Vec3 outputOfLab(const Lab& lab, OutputEncoding encoding) {
    Vec3 out = clamped(linearSrgbFromLab(lab));
    if (encoding == OutputEncoding::kSrgb) {
        for (double& x : out) {
            x = srgbEncode(x);
        }
    }
    return out;
}

// Scales each channel on its own and mixes none: a sample of 0.4 with a target of 0.6 gives a
// factor of 1.5. Every channel of the white-balance sample must be non-zero.
Matrix3 whiteBalanceMatrix(const FitProblem& problem) {
    const Vec3 s = problem.samples[kWhiteBalancePatch];
    const Vec3 t = outputOfLab(problem.reference[kWhiteBalancePatch], problem.encoding);
    Matrix3 m{};
    for (int c = 0; c < 3; ++c) {
        m[c][c] = t[c] / s[c];
    }
    return m;
}

// The error is taken in output values, where it is linear in the coefficients. Each row therefore
// has its own 2x2 system of normal equations and needs no iteration.
Matrix3 leastSquaresMatrix(const FitProblem& problem) {
    const HeldWhite held(problem);
    // A patch the output cannot reach would pull the line towards the clamp's corner.
    std::array<bool, kChartPatches> used = problem.used;
    for (int i = 0; i < kChartPatches; ++i) {
        used[i] = used[i] && inGamut(problem.reference[i]);
    }
    std::array<double, kParameters> p{};
    for (int r = 0; r < 3; ++r) {
        // Row r: minimise the sum over used patches of (row . s_i - t_ir)^2 over its two
        // free coefficients.
        std::array<std::array<double, 2>, 2> a{};
        std::array<double, 2> b{};
        for (int i = 0; i < kChartPatches; ++i) {
            if (!used[i]) {
                continue;
            }
            const Vec3& s = problem.samples[i];
            const double target = outputOfLab(problem.reference[i], problem.encoding)[r];
            const double x[2] = {dot(held.u, s), dot(held.v, s)};
            // Only what the fixed base row leaves over is fitted. For the white-balance patch both
            // x and y come to zero apart from rounding, so it has no pull here.
            const double y = target - dot(held.base[r], s);
            for (int j = 0; j < 2; ++j) {
                for (int k = 0; k < 2; ++k) {
                    a[j][k] += x[j] * x[k];
                }
                b[j] += x[j] * y;
            }
        }
        std::array<double, 2> q{};
        // If the system is singular q stays zero, and the row falls back to its base row.
        solve(a, b, q);
        p[2 * r] = q[0];
        p[2 * r + 1] = q[1];
    }
    return held.matrix(p);
}

namespace {

// Levenberg-Marquardt from p on the residuals, the white-balance patch held.
std::array<double, kParameters> levenbergMarquardt(const HeldWhite& held,
                                                   const Residuals& residuals,
                                                   std::array<double, kParameters> p) {
    // The cost falls with every accepted step, so the p returned is never worse than the one
    // passed in. With no residuals at all no step can improve, lambda runs up to its limit and p
    // comes back unchanged.
    std::vector<double> r = residuals(held.matrix(p));
    double cost = sumOfSquares(r);
    double lambda = 1e-3;
    constexpr double kStep = 1e-7;
    for (int iteration = 0; iteration < 200 && lambda < 1e12; ++iteration) {
        // Jacobian by central differences.
        std::vector<std::array<double, kParameters>> jacobian(r.size());
        for (int k = 0; k < kParameters; ++k) {
            auto plus = p, minus = p;
            plus[k] += kStep;
            minus[k] -= kStep;
            const std::vector<double> rp = residuals(held.matrix(plus));
            const std::vector<double> rm = residuals(held.matrix(minus));
            for (std::size_t i = 0; i < r.size(); ++i) {
                jacobian[i][k] = (rp[i] - rm[i]) / (2 * kStep);
            }
        }
        std::array<std::array<double, kParameters>, kParameters> jtj{};
        std::array<double, kParameters> jtr{};
        for (std::size_t i = 0; i < r.size(); ++i) {
            for (int a = 0; a < kParameters; ++a) {
                // The minus sign makes this the negative gradient direction, so the solved step is
                // added to p.
                jtr[a] -= jacobian[i][a] * r[i];
                for (int b = 0; b < kParameters; ++b) {
                    jtj[a][b] += jacobian[i][a] * jacobian[i][b];
                }
            }
        }
        bool improved = false;
        // Retries from the same Jacobian with growing damping until a step lowers the cost. Large
        // lambda shortens the step and turns it towards steepest descent; reaching 1e12 ends both
        // loops.
        while (!improved && lambda < 1e12) {
            auto damped = jtj;
            for (int a = 0; a < kParameters; ++a) {
                // Damping in proportion to the diagonal suits parameters of different sensitivity.
                // The 1e-12 keeps the diagonal positive where a parameter has no effect, for
                // instance when the outputs are clamped.
                damped[a][a] += lambda * (jtj[a][a] + 1e-12);
            }
            std::array<double, kParameters> step{};
            if (!solve(damped, jtr, step)) {
                lambda *= 10;
                continue;
            }
            auto trial = p;
            for (int a = 0; a < kParameters; ++a) {
                trial[a] += step[a];
            }
            const std::vector<double> rt = residuals(held.matrix(trial));
            const double trialCost = sumOfSquares(rt);
            // A NaN cost fails this comparison too, so such a step is rejected and the damping
            // raised.
            if (trialCost < cost) {
                const double gain = cost - trialCost;
                p = trial;
                r = rt;
                cost = trialCost;
                lambda = std::max(lambda / 3, 1e-9);
                improved = true;
                if (gain <= 1e-14 * (1 + cost)) {
                    return p;
                }
            } else {
                lambda *= 4;
            }
        }
    }
    return p;
}

}  // namespace

// The first run uses weights of 1; each later round derives its weights from the matrix of the
// round before and starts from its parameters.
Matrix3 fitMatrix(const FitProblem& problem) {
    const HeldWhite held(problem);
    Residuals residuals(problem);
    std::array<double, kParameters> p =
        levenbergMarquardt(held, residuals, held.parameters(leastSquaresMatrix(problem)));
    // Reweighted rounds bring the fit from the least squares of Delta E towards its least
    // mean, which a few patches with large residuals would otherwise decide.
    for (int round = 0; round < kReweightRounds; ++round) {
        const Matrix3 m = held.matrix(p);
        for (int i = 0; i < kChartPatches; ++i) {
            const Lab out = labOfOutput(multiply(m, problem.samples[i]), problem.encoding);
            // With weight 1 / sqrt(Delta E) the squared term grows like Delta E itself: at Delta E
            // 4 the weight is 0.5 and the term (0.5 * 4)^2 = 4 instead of 16. The floor caps the
            // weight at about 4.47 and avoids a division by zero.
            residuals.weight[i] =
                1 / std::sqrt(std::max(deltaE2000(residuals.reachable[i], out), kWeightFloor));
        }
        p = levenbergMarquardt(held, residuals, p);
    }
    return held.matrix(p);
}

// Measures against the true reference and not the reachable colour, and covers unused patches as
// well. A patch outside the gamut thus keeps some error even under the best matrix.
std::array<double, kChartPatches> modelDeltaE(const FitProblem& problem, const Matrix3& matrix) {
    std::array<double, kChartPatches> e{};
    for (int i = 0; i < kChartPatches; ++i) {
        e[i] = deltaE2000(problem.reference[i],
                          labOfOutput(multiply(matrix, problem.samples[i]), problem.encoding));
    }
    return e;
}

// Refits without one patch at a time and scores that patch alone, which shows how the matrix does
// on colours it was not fitted to. The white-balance patch is passed over because HeldWhite pins
// it in every fit. Each patch costs a complete fitMatrix run.
double leaveOneOutMean(const FitProblem& problem) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < kChartPatches; ++i) {
        if (i == kWhiteBalancePatch || !problem.used[i]) {
            continue;
        }
        FitProblem without = problem;
        without.used[i] = false;
        sum += modelDeltaE(problem, fitMatrix(without))[i];
        ++n;
    }
    return n ? sum / n : 0;
}

// Returns the line's value at reference zero, the level a black patch would still read. Samples of
// 0.02 at reference 0 and 0.82 at 1 give slope 0.8 and pedestal 0.02.
double blackPedestal(const FitProblem& problem) {
    // Least-squares line through (reference, sample) of the six neutral patches.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    constexpr int kFirstNeutral = 18;
    const int n = kChartPatches - kFirstNeutral;
    for (int i = kFirstNeutral; i < kChartPatches; ++i) {
        const double x = outputOfLab(problem.reference[i], problem.encoding)[1];
        const double y = problem.samples[i][1];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return (sy - slope * sx) / n;
}

// Returns row and column of the first coefficient that does not fit, or nothing when all do.
std::optional<std::array<int, 2>> outOfFixedRange(const Matrix3& matrix) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Rounded first, so the test sees the value that would be stored: 7.999 itself becomes
            // 32764 / 4096, about 7.99902, and is refused.
            const double v = std::round(matrix[r][c] * 4096) / 4096;
            // Written as a negated range test so that NaN counts as out of range.
            if (!(v >= kSmallestFixed && v <= kLargestFixed)) {
                return std::array<int, 2>{r, c};
            }
        }
    }
    return std::nullopt;
}

// Expects coefficients that outOfFixedRange accepts, since the cast to 16 bits does not check. The
// coefficient at row 0, column 0 goes to index 10, so 1.5 there stores 6144; every fourth entry
// stays zero.
FixedMatrix roundToFixed(const Matrix3& matrix) {
    FixedMatrix f{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Fixed row 2 - r, column 2 - c: the layout runs blue, green, red.
            f[static_cast<std::size_t>(4 * (2 - r) + (2 - c))] =
                static_cast<std::int16_t>(std::lround(matrix[r][c] * 4096));
        }
    }
    return f;
}

Matrix3 matrixOfFixed(const FixedMatrix& fixed) {
    Matrix3 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[r][c] = fixed[static_cast<std::size_t>(4 * (2 - r) + (2 - c))] / 4096.0;
        }
    }
    return m;
}

// Runs the library's own RebuildColorMatrix with just this slot filled and the other settings at
// their defaults, so the result includes whatever that step does to the values. The slot must be a
// valid index into the table.
FixedMatrix composeSlot(const FixedMatrix& values, int slot) {
    CorrectionMatrixTable table;
    table.slots[static_cast<std::size_t>(slot)] = values;
    ConversionSettings settings;
    settings.correctionMatrix = slot;
    RebuildColorMatrix(settings, table);
    FixedMatrix composed{};
    std::copy(settings.fixedMatrix, settings.fixedMatrix + composed.size(), composed.begin());
    return composed;
}

// Starts from the rounded matrix and makes a single pass, moving a coefficient by at most one
// 4096th where its composed value misses the wanted one.
FixedMatrix slotValues(const Matrix3& matrix, int slot) {
    const FixedMatrix wanted = roundToFixed(matrix);
    // How far a composition lies from the fitted matrix, in 4096ths.
    const auto distance = [&](const FixedMatrix& composed) {
        // Measured from the unrounded matrix, so between two neighbouring fixed values the one
        // nearer to the fit wins.
        double d = 0;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                d += std::abs(composed[static_cast<std::size_t>(4 * (2 - r) + (2 - c))] -
                              matrix[r][c] * 4096);
            }
        }
        return d;
    };
    FixedMatrix values = wanted;
    FixedMatrix composed = composeSlot(values, slot);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // The fourth entry of each row is no matrix coefficient and does not enter the distance.
        if (k % 4 == 3 || composed[k] == wanted[k]) {
            continue;
        }
        FixedMatrix trial = values;
        const int step = composed[k] < wanted[k] ? 1 : -1;
        // Computed as int so that 32767 + 1 gives 32768 and is caught below instead of wrapping.
        const int moved = trial[k] + step;
        if (moved < std::numeric_limits<std::int16_t>::min() ||
            moved > std::numeric_limits<std::int16_t>::max()) {
            continue;
        }
        trial[k] = static_cast<std::int16_t>(moved);
        const FixedMatrix trialComposed = composeSlot(trial, slot);
        // The whole matrix is compared, because changing one value may shift other composed
        // entries. Only a strict improvement is kept, and later coefficients build on it.
        if (distance(trialComposed) < distance(composed)) {
            values = trial;
            composed = trialComposed;
        }
    }
    return values;
}

}  // namespace vobx::tools
