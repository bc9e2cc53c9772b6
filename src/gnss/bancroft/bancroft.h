#pragma once
// Bancroft's closed-form solution of receiver position and clock term from four or more
// pseudoranges. No initial guess and no iteration: one epoch with enough satellites suffices.
// The module knows nothing of RINEX; callers hand it satellite positions and pseudoranges.

#include <span>
#include <utility>
#include <vector>

#include "common/error.h"
#include "gnss/bancroft/matrix.h"

namespace kavro::gnss::bancroft {

/// The solution nearer to this geocentric distance (m) is taken.
inline constexpr double kReferenceRadius = 6378000.0;

/// One satellite's input.
struct SatData {
  double X = 0, Y = 0, Z = 0;  ///< satellite position, m, earth-centred earth-fixed
  double PR = 0;               ///< pseudorange corrected for the satellite clock, m
};

/// Receiver position and clock term.
struct Solution {
  double X = 0, Y = 0, Z = 0;  ///< m, earth-centred earth-fixed
  double Dt = 0;               ///< s; -k/c for pseudoranges PR = range + k
};

/// Position and clock term from at least four satellites. Fails with "not enough satellite"
/// for fewer, or with the inverse's failure for a singular geometry. Roots of the quadratic
/// that are not real give a NaN position, not an error.
Result<Solution> CalcPos(std::span<const SatData> sats);

/// The solver's matrices: B⁺ (4 × n; the inverse of B for n = 4, else (BᵀB)⁻¹Bᵀ), α and e.
struct BancroftMatrices {
  Matrix BPlus;
  std::vector<double> Alpha;
  std::vector<double> E;
};
Result<BancroftMatrices> constructBancroftMatrices(std::span<const SatData> sats);
/// (BᵀB)⁻¹Bᵀ.
Result<Matrix> generalizedInverse(const Matrix& b);
/// The two roots λ1, λ2 of ⟨u,u⟩λ² + 2(⟨u,v⟩ - 1)λ + ⟨v,v⟩ = 0; NaN when not real.
Result<std::pair<double, double>> solveBancroftQuadraticEq(std::span<const double> u, std::span<const double> v);
/// Lorentz product a1·b1 + a2·b2 + a3·b3 - a4·b4; "invalid vector size" unless both hold 4 values.
Result<double> minkowski4D(std::span<const double> a, std::span<const double> b);
Result<double> calcMinkowski4D(std::span<const double> a, std::span<const double> b);

}  // namespace kavro::gnss::bancroft
