/*
 * Solves for the receiver position and clock term in closed form. Each satellite gives one row of
 * B (position and pseudorange) and one α value; B is inverted exactly for four satellites and
 * least-squares otherwise. The solution lies on the line λu + v, where u = B⁺e and v = B⁺α. The
 * quadratic gives two values of λ and so two candidate points. The candidate whose geocentric
 * distance is nearer kReferenceRadius is kept, and its fourth component, a range in metres,
 * becomes the clock term in seconds.
 */
#include "gnss/bancroft/bancroft.h"

#include <cmath>

#include "common/freq.h"

namespace kavro::gnss::bancroft {

namespace {

double norm3(std::span<const double> w) { return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]); }

}  // namespace

Result<double> calcMinkowski4D(std::span<const double> a, std::span<const double> b) {
  if (a.size() != 4 || b.size() != 4) return std::unexpected(Error("invalid vector size"));
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] - a[3] * b[3];
}

Result<double> minkowski4D(std::span<const double> a, std::span<const double> b) { return calcMinkowski4D(a, b); }

Result<Matrix> generalizedInverse(const Matrix& b) { return PseudoInverse(b); }

Result<BancroftMatrices> constructBancroftMatrices(std::span<const SatData> sats) {
  const size_t n = sats.size();
  if (n < 4) return std::unexpected(Error("not enough satellite"));
  Matrix b(n, 4);
  BancroftMatrices m;
  m.Alpha.resize(n);
  m.E.assign(n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    const SatData& s = sats[i];
    b(i, 0) = s.X;
    b(i, 1) = s.Y;
    b(i, 2) = s.Z;
    b(i, 3) = s.PR;
    // α is half the Lorentz norm of the row (X, Y, Z, PR). For example, a satellite at (20000 km,
    // 0, 0) with PR = 20000 km gives α = 0.
    m.Alpha[i] = 0.5 * (s.X * s.X + s.Y * s.Y + s.Z * s.Z - s.PR * s.PR);
  }
  // Exactly four rows give a square B, which is inverted directly. More rows are solved by least
  // squares through (BᵀB)⁻¹Bᵀ.
  auto inv = n == 4 ? Inverse(b) : generalizedInverse(b);
  if (!inv) return std::unexpected(inv.error());
  m.BPlus = std::move(*inv);
  return m;
}

Result<std::pair<double, double>> solveBancroftQuadraticEq(std::span<const double> u, std::span<const double> v) {
  auto uu = minkowski4D(u, u);
  if (!uu) return std::unexpected(uu.error());
  auto uv = minkowski4D(u, v);
  if (!uv) return std::unexpected(uv.error());
  auto vv = minkowski4D(v, v);
  if (!vv) return std::unexpected(vv.error());
  // Writing the quadratic as uu·λ² + 2a·λ + vv = 0 with a = ⟨u,v⟩ − 1 gives the roots (−a ± √(a² −
  // uu·vv)) / uu. A zero uu turns both roots into infinities or NaN rather than an error.
  const double a = *uv - 1;
  const double s = std::sqrt(a * a - *uu * *vv);  // NaN when the roots are not real
  return std::pair{(s - a) / *uu, (-a - s) / *uu};
}

Result<Solution> CalcPos(std::span<const SatData> sats) {
  auto m = constructBancroftMatrices(sats);
  if (!m) return std::unexpected(m.error());
  const std::vector<double> u = MulVec(m->BPlus, m->E);
  const std::vector<double> v = MulVec(m->BPlus, m->Alpha);
  auto lambda = solveBancroftQuadraticEq(u, v);
  if (!lambda) return std::unexpected(lambda.error());
  double w1[4], w2[4];
  for (int i = 0; i < 4; ++i) {
    w1[i] = lambda->first * u[i] + v[i];
    w2[i] = lambda->second * u[i] + v[i];
  }
  // Of the two intersections of the light cones, the receiver is the one near the Earth's
  // surface; a NaN distance keeps the first.
  const double* w = std::fabs(kReferenceRadius - norm3(w1)) > std::fabs(kReferenceRadius - norm3(w2)) ? w2 : w1;
  // The fourth component is the clock bias as a range in metres. Dividing it by c gives seconds.
  return Solution{w[0], w[1], w[2], w[3] / common::kSpeedOfLight};
}

}  // namespace kavro::gnss::bancroft
