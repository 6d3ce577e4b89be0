/*
 * Builds small matrices of doubles, multiplies them, inverts the 3 x 3 ones and supplies three
 * constant matrices. The 3 x 3 factories go through fromValues, which fills a zeroed matrix with
 * set. Yi runs inverse3 on Yc the first time it is called. The constants are function-local
 * statics, so each is built on first use and may call another whatever the order of static
 * initialisation.
 */
#include "colour/dense_matrix.h"

#include <cmath>
#include <stdexcept>

namespace vobx::colour {

DenseMatrix::DenseMatrix(int rows, int columns)
    : rows_(rows), columns_(columns), values_(static_cast<std::size_t>(rows * columns), 0.0) {}

DenseMatrix DenseMatrix::identity(int n) {
    DenseMatrix m(n, n);
    for (int i = 0; i < n; ++i) {
        m.at(i, i) = 1.0;
    }
    return m;
}

DenseMatrix DenseMatrix::fromValues(const double (&values)[9]) {
    DenseMatrix m(3, 3);
    m.set(values);
    return m;
}

DenseMatrix DenseMatrix::rotation(double t) {
    const double c = std::cos(t);
    const double s = std::sin(t);
    return fromValues({1, 0, 0, 0, c, -s, 0, s, c});
}

DenseMatrix DenseMatrix::diagonal(double a, double b, double c) {
    return fromValues({a, 0, 0, 0, b, 0, 0, 0, c});
}

// The count comes from this matrix, not from the pointer: a 3 x 3 matrix reads exactly nine
// doubles.
void DenseMatrix::set(const double* values) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] = values[i];
    }
}

DenseMatrix DenseMatrix::operator*(const DenseMatrix& other) const {
    if (columns_ != other.rows_) {
        throw std::invalid_argument("matrix product of mismatched shapes");
    }
    DenseMatrix p(rows_, other.columns_);
    for (int i = 0; i < rows_; ++i) {
        for (int j = 0; j < other.columns_; ++j) {
            double sum = 0.0;
            for (int k = 0; k < columns_; ++k) {
                sum += at(i, k) * other.at(k, j);
            }
            p.at(i, j) = sum;
        }
    }
    return p;
}

bool DenseMatrix::inverse3(DenseMatrix& result) const {
    if (rows_ != 3 || columns_ != 3) {
        throw std::invalid_argument("inverse of a matrix that is not 3 x 3");
    }
    const DenseMatrix& a = *this;
    // Cofactor C(i, j) from the 2 x 2 minor without row i and column j.
    auto cofactor = [&a](int i, int j) {
        // The two indices left, in increasing order: i = 0 gives 1 and 2, i = 1 gives 0 and 2, i =
        // 2 gives 0 and 1.
        const int r0 = i == 0 ? 1 : 0;
        const int r1 = i == 2 ? 1 : 2;
        const int c0 = j == 0 ? 1 : 0;
        const int c1 = j == 2 ? 1 : 2;
        const double minor = a.at(r0, c0) * a.at(r1, c1) - a.at(r0, c1) * a.at(r1, c0);
        return (i + j) % 2 == 0 ? minor : -minor;
    };
    const double det =
        a.at(0, 0) * cofactor(0, 0) + a.at(0, 1) * cofactor(0, 1) + a.at(0, 2) * cofactor(0, 2);
    // Assigned before the test so that failure leaves zeros. result must not be this matrix: the
    // cofactors below still read it.
    result = DenseMatrix(3, 3);
    if (det == 0.0) {
        return false;
    }
    // The adjugate is the transposed cofactor matrix. Dividing each element (rather than
    // multiplying by 1 / det) keeps Yi x Yc exact enough for the identity to come back
    // as exactly 4096 after truncation.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result.at(i, j) = cofactor(j, i) / det;
        }
    }
    return true;
}

// The first row adds up to 1 and the others to 0, so a grey has no U or V.
const DenseMatrix& Yc() {
    static const DenseMatrix m =
        DenseMatrix::fromValues({0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081});
    return m;
}

const DenseMatrix& Yi() {
    static const DenseMatrix m = [] {
        DenseMatrix inverse(3, 3);
        // The returned flag is not needed: the determinant of Yc is about 0.236.
        Yc().inverse3(inverse);
        return inverse;
    }();
    return m;
}

// Each row adds up to 1, so equal inputs come out equal, up to rounding.
const DenseMatrix& onePushFallback() {
    static const DenseMatrix m = DenseMatrix::fromValues(
        {1.227, -0.101, -0.126, -0.174, 1.268, -0.094, 0.051, -0.872, 1.821});
    return m;
}

}  // namespace vobx::colour
