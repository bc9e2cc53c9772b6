/*
 * Checks the bancroft matrix helpers against hand-computed results: products, transpose,
 * matrix-vector product, inversion with row pivoting and its failure cases, and the pseudo-inverse
 * as a left inverse and a least-squares solver. expectNear compares shape first and then every
 * entry within a tolerance; identity supplies the unit matrix that each inverse is multiplied back
 * to.
 */
#include "gnss/bancroft/matrix.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kavro::gnss::bancroft {
namespace {

void expectNear(const Matrix& got, const Matrix& want, double tol) {
  // Shape is asserted first so that a mismatch leaves the helper before the loop indexes past the
  // smaller matrix.
  ASSERT_EQ(got.Rows(), want.Rows());
  ASSERT_EQ(got.Cols(), want.Cols());
  for (size_t r = 0; r < got.Rows(); ++r)
    for (size_t c = 0; c < got.Cols(); ++c) EXPECT_NEAR(got(r, c), want(r, c), tol) << "at " << r << "," << c;
}

Matrix identity(size_t n) {
  Matrix m(n, n);
  for (size_t i = 0; i < n; ++i) m(i, i) = 1;
  return m;
}

TEST(MatrixTest, ProductsAndTranspose) {
  const Matrix a{{1, 2, 3}, {4, 5, 6}};
  const Matrix b{{7, 8}, {9, 10}, {11, 12}};
  // First entry: 1·7 + 2·9 + 3·11 = 58.
  expectNear(Mul(a, b), Matrix{{58, 64}, {139, 154}}, 0);
  expectNear(a.T(), Matrix{{1, 4}, {2, 5}, {3, 6}}, 0);
  const std::vector<double> x{1, -1, 2};
  EXPECT_EQ(MulVec(a, x), (std::vector<double>{5, 11}));
}

TEST(MatrixTest, InverseNeedsPivoting) {
  // A zero on the diagonal: elimination without row swaps divides by zero.
  const Matrix a{{0, 2, 1, 0}, {1, 0, 0, 3}, {0, 1, 4, 0}, {2, 0, 1, 1}};
  auto inv = Inverse(a);
  ASSERT_TRUE(inv) << inv.error().What();
  // Both products are checked, since a matrix can be a one-sided inverse without being the other.
  expectNear(Mul(a, *inv), identity(4), 1e-14);
  expectNear(Mul(*inv, a), identity(4), 1e-14);
}

TEST(MatrixTest, InverseFailures) {
  struct Case {
    const char* name;
    Matrix a;
  };
  const Case cases[] = {
      {"singular (repeated row)", Matrix{{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}},
      {"singular (zero column)", Matrix{{0, 1}, {0, 2}}},
      {"near-singular", Matrix{{1, 1}, {1, 1 + 1e-17}}},
      {"rank deficient by rounding", Matrix{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"not square", Matrix{{1, 2, 3}, {4, 5, 6}}},
      {"NaN entry", Matrix{{1, 0}, {0, std::nan("")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Inverse(c.a));
  }
}

TEST(MatrixTest, PseudoInverseIsLeftInverse) {
  const Matrix a{{1, 0}, {1, 1}, {1, 2}, {1, 3}};
  auto p = PseudoInverse(a);
  ASSERT_TRUE(p) << p.error().What();
  ASSERT_EQ(p->Rows(), 2u);
  ASSERT_EQ(p->Cols(), 4u);
  expectNear(Mul(*p, a), identity(2), 1e-14);
  // Least squares fit of y = 1 + 2x with one disturbed point.
  const std::vector<double> y{1, 3, 5, 7.4};
  const auto coef = MulVec(*p, y);
  // With x = 0..3, the means are 1.5 and 4.1, the slope is 10.6 / 5 = 2.12, and the intercept is
  // 4.1 − 3.18 = 0.92.
  EXPECT_NEAR(coef[0], 0.92, 1e-12);
  EXPECT_NEAR(coef[1], 2.12, 1e-12);

  // The second column is twice the first, so AᵀA is singular.
  EXPECT_FALSE(PseudoInverse(Matrix{{1, 2}, {2, 4}, {3, 6}}));
}

}  // namespace
}  // namespace kavro::gnss::bancroft
