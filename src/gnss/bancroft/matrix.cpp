/*
 * Provides small dense matrices stored row-major in one vector. Any size mismatch aborts the
 * process at once through require, in release builds too. Inverse runs Gauss-Jordan elimination
 * with partial pivoting on a working copy of the matrix and on an identity matrix side by side. It
 * then rejects results whose 1-norm condition number exceeds 1e16 or is NaN. PseudoInverse forms
 * AᵀA, inverts it with Inverse, and multiplies the result by Aᵀ. A failure of Inverse is passed on
 * unchanged.
 */
#include "gnss/bancroft/matrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <utility>

namespace kavro::gnss::bancroft {

namespace {

// A size mismatch is a programming error, not bad input: stop at once, release builds too.
void require(bool ok, std::source_location loc = std::source_location::current()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%u: matrix size mismatch\n", loc.file_name(), static_cast<unsigned>(loc.line()));
  std::abort();
}

// Beyond this the inverse has no correct digit left in 64-bit floats.
constexpr double kMaxCondition = 1e16;

double norm1(const Matrix& a) {
  double best = 0;
  for (size_t c = 0; c < a.Cols(); ++c) {
    double sum = 0;
    for (size_t r = 0; r < a.Rows(); ++r) sum += std::fabs(a(r, c));
    if (!(sum <= best)) best = sum;  // NaN propagates
  }
  return best;
}

}  // namespace

Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : rows_(rows.size()), cols_(rows.size() ? rows.begin()->size() : 0) {
  v_.reserve(rows_ * cols_);
  for (const auto& r : rows) {
    require(r.size() == cols_);
    v_.insert(v_.end(), r.begin(), r.end());
  }
}

Matrix Matrix::T() const {
  Matrix t(cols_, rows_);
  for (size_t r = 0; r < rows_; ++r)
    for (size_t c = 0; c < cols_; ++c) t(c, r) = (*this)(r, c);
  return t;
}

Matrix Mul(const Matrix& a, const Matrix& b) {
  require(a.Cols() == b.Rows());
  Matrix m(a.Rows(), b.Cols());
  for (size_t r = 0; r < a.Rows(); ++r)
    for (size_t k = 0; k < a.Cols(); ++k) {
      const double ark = a(r, k);
      // m starts as zeros, so += accumulates each product term. The r, k, c loop order reads each
      // row of b contiguously.
      for (size_t c = 0; c < b.Cols(); ++c) m(r, c) += ark * b(k, c);
    }
  return m;
}

std::vector<double> MulVec(const Matrix& a, std::span<const double> x) {
  require(a.Cols() == x.size());
  std::vector<double> y(a.Rows(), 0.0);
  for (size_t r = 0; r < a.Rows(); ++r) {
    double s = 0;
    for (size_t c = 0; c < a.Cols(); ++c) s += a(r, c) * x[c];
    y[r] = s;
  }
  return y;
}

Result<Matrix> Inverse(const Matrix& a) {
  const size_t n = a.Rows();
  if (n != a.Cols() || n == 0) {
    return std::unexpected(Errorf("matrix is not square: %dx%d", a.Rows(), a.Cols()));
  }
  // Gauss-Jordan with partial pivoting on [A | I].
  Matrix w = a;
  Matrix inv(n, n);
  for (size_t i = 0; i < n; ++i) inv(i, i) = 1;
  for (size_t col = 0; col < n; ++col) {
    size_t piv = col;
    // The pivot is the row with the largest absolute value at or below the diagonal. A pivot that
    // is 0, NaN or infinite fails the inversion.
    double best = std::fabs(w(col, col));
    for (size_t r = col + 1; r < n; ++r) {
      const double v = std::fabs(w(r, col));
      if (v > best) {
        best = v;
        piv = r;
      }
    }
    if (!(best > 0) || !std::isfinite(best)) return std::unexpected(Error("matrix singular or near-singular"));
    if (piv != col) {
      for (size_t c = 0; c < n; ++c) {
        std::swap(w(piv, c), w(col, c));
        std::swap(inv(piv, c), inv(col, c));
      }
    }
    const double d = w(col, col);
    for (size_t c = 0; c < n; ++c) {
      // The pivot row is scaled so that its diagonal becomes 1. Every other row then has a
      // multiple of it subtracted, which clears the column. Rows that already hold 0 in that
      // column are skipped.
      w(col, c) /= d;
      inv(col, c) /= d;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = w(r, col);
      if (f == 0) continue;
      for (size_t c = 0; c < n; ++c) {
        w(r, c) -= f * w(col, c);
        inv(r, c) -= f * inv(col, c);
      }
    }
  }
  // The condition number is ‖A‖₁·‖A⁻¹‖₁; the identity gives exactly 1. The !(≤) comparison also
  // rejects a NaN result.
  const double cond = norm1(a) * norm1(inv);
  if (!(cond <= kMaxCondition)) {
    return std::unexpected(Errorf("matrix singular or near-singular with condition number %.4e", cond));
  }
  return inv;
}

Result<Matrix> PseudoInverse(const Matrix& a) {
  const Matrix at = a.T();
  // AᵀA is square with as many rows as A has columns, for example 4 × 4 for the Bancroft matrix.
  // With fewer rows than columns it is singular, so the inversion fails.
  auto inv = Inverse(Mul(at, a));
  if (!inv) return std::unexpected(inv.error());
  return Mul(*inv, at);
}

}  // namespace kavro::gnss::bancroft
