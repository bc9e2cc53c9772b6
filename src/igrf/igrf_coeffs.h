#pragma once
// The IGRF-14 Gauss coefficients as published, one entry per model, in the order of the
// published coefficient lists: for each degree n, g(n,0), then g(n,m), h(n,m) for m = 1..n.
// The values are generated into igrf_coeffs.cpp by scripts/gen-igrf-coeffs.

#include <array>
#include <cstddef>
#include <span>

namespace kavro::igrf {

/// One model of the table.
struct IgrfModelCoeffs {
  int StartYear;                   ///< 1 January of this year, 00:00 UTC: the model's epoch
  int EndYear;                     ///< end (exclusive) of the span in which the model is the earlier of a pair
  int Nmx;                         ///< maximum degree and order: 10 or 13
  std::span<const double> Values;  ///< Nmx × (Nmx + 2) values: nT (main field) or nT/year (last entry)
};

/// Main-field models 1900, 1905, …, 2025, then the secular variation 2025–2030.
inline constexpr std::size_t kIgrfModelCount = 27;
extern const std::array<IgrfModelCoeffs, kIgrfModelCount> kIgrfCoeffs;

}  // namespace kavro::igrf
