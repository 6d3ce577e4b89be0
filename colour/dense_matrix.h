#pragma once

// The small dense matrix arithmetic of the colour model: doubles stored row after row.
// Allocation failure raises std::bad_alloc; a product of mismatched shapes raises
// std::invalid_argument.

#include <vector>

namespace vobx::colour {

class DenseMatrix {
  public:
    // rows x columns, zero-filled.
    DenseMatrix(int rows, int columns);

    static DenseMatrix identity(int n);
    // 3 x 3 from nine values, row after row.
    static DenseMatrix fromValues(const double (&values)[9]);
    // Rotation of the second and third coordinates by t radians: ((1, 0, 0),
    // (0, cos t, -sin t), (0, sin t, cos t)).
    static DenseMatrix rotation(double t);
    static DenseMatrix diagonal(double a, double b, double c);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    double& at(int row, int column) { return values_[row * columns_ + column]; }
    double at(int row, int column) const { return values_[row * columns_ + column]; }

    // Overwrites every element from rows x columns values, row after row.
    void set(const double* values);

    // this x other; each element summed in increasing k.
    DenseMatrix operator*(const DenseMatrix& other) const;

    // The inverse of a 3 x 3 matrix as its adjugate divided, element by element, by the
    // determinant (cofactor expansion along the first row). A zero matrix and false when
    // the determinant is exactly 0.
    bool inverse3(DenseMatrix& result) const;

  private:
    int rows_;
    int columns_;
    std::vector<double> values_;
};

// Degrees to radians as the colour settings define it: 3.1415926535 / 180.
inline constexpr double kDegree = 0.017453292519444445;
// Every composed coefficient is clamped to these limits before conversion to 4.12.
inline constexpr double kClampLow = -8.0;
inline constexpr double kClampHigh = 7.999;
inline constexpr double kFixedScale = 4096.0;

// RGB to YUV (rows Y, U, V; columns R, G, B).
const DenseMatrix& Yc();
// YUV to RGB: the inverse of Yc, computed once.
const DenseMatrix& Yi();
// The base of one-push white balance when the selected table slot is empty.
const DenseMatrix& onePushFallback();

}  // namespace vobx::colour
