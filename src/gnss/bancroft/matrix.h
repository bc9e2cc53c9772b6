#pragma once
// Small dense matrices for the closed-form position solution: products, transpose, inverse
// and the left pseudo-inverse. Sizes are a handful of rows and columns, so plain row-major
// storage and Gauss-Jordan elimination are all that is needed.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "common/error.h"

namespace kavro::gnss::bancroft {

/// A row-major matrix of 64-bit floats.
class Matrix {
 public:
  Matrix() = default;
  /// A rows × cols matrix of zeros.
  Matrix(size_t rows, size_t cols) : rows_(rows), cols_(cols), v_(rows * cols, 0.0) {}
  /// A matrix from its rows; every row must have the same length.
  Matrix(std::initializer_list<std::initializer_list<double>> rows);

  size_t Rows() const { return rows_; }
  size_t Cols() const { return cols_; }
  double& operator()(size_t r, size_t c) { return v_[r * cols_ + c]; }
  double operator()(size_t r, size_t c) const { return v_[r * cols_ + c]; }

  [[nodiscard]] Matrix T() const;

 private:
  size_t rows_ = 0, cols_ = 0;
  std::vector<double> v_;
};

/// a · b; a.Cols() must equal b.Rows().
[[nodiscard]] Matrix Mul(const Matrix& a, const Matrix& b);
/// a · x; a.Cols() must equal x.size().
[[nodiscard]] std::vector<double> MulVec(const Matrix& a, std::span<const double> x);

/// The inverse of a square matrix. Fails for a non-square, singular or numerically
/// near-singular matrix (1-norm condition number above 1e16).
Result<Matrix> Inverse(const Matrix& a);

/// (AᵀA)⁻¹Aᵀ, the left pseudo-inverse of a matrix with at least as many rows as columns.
/// Fails as Inverse does when AᵀA cannot be inverted.
Result<Matrix> PseudoInverse(const Matrix& a);

}  // namespace kavro::gnss::bancroft
