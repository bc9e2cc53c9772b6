#pragma once
// The Earth's main magnetic field from the International Geomagnetic Reference Field, 14th
// generation (IGRF-14), for the higher-order ionospheric corrections, which need the field at
// the ionospheric pierce point of every observation.
//
// The model table is built once, on first use (thread-safe), and only read afterwards, so
// GetGeoMagnetic may run in any number of threads at once.

#include <array>
#include <span>

#include "common/gtime.h"
#include "igrf/igrf_coeffs.h"

namespace kavro::igrf {

/// One model of the table.
struct GeomagneticData {
  Time sdate;                      ///< the model's epoch, and the start of the span where it is the earlier model
  Time edate;                      ///< end of that span (exclusive)
  int nmx = 0;                     ///< maximum degree and order: 10 or 13
  std::span<const double> gmdata;  ///< nmx × (nmx + 2) Gauss coefficients, nT or nT/year
};

/// The 27 models: main field 1900, 1905, …, 2025 (degree 10 up to 1990, 13 from 1995), then the
/// secular variation 2025–2030 (sdate 2025, edate 2035).
const std::array<GeomagneticData, kIgrfModelCount>& IgrfModels();

/// 1900-01-01 00:00:00 UTC: the first instant with a field.
Time IgrfStart();
/// 2030-01-01 00:00:00 UTC: the first instant past the model.
Time IgrfEnd();
/// 2025-01-01 00:00:00 UTC: from here the 2025 model is extrapolated by its secular variation.
Time IgrfSecVarStart();
/// Whether t lies in [IgrfStart(), IgrfEnd()), where the model gives a field.
bool InIgrfSpan(Time t);

/// The field in the local geodetic frame, nT.
struct GeoMagneticField {
  double X = 0;  ///< northward
  double Y = 0;  ///< eastward
  double Z = 0;  ///< vertical, positive downward
  double F = 0;  ///< total intensity √(X² + Y² + Z²)
};

/// The main field at instant t (taken as it is: no time-scale conversion), at height alt (km)
/// above the WGS 84 ellipsoid, geodetic colatitude colat and east longitude elon (degrees).
/// Between model epochs the coefficients are interpolated linearly in time, from 2025 on
/// extrapolated by the secular variation. Outside [1900, 2030) all four values are 0.
GeoMagneticField GetGeoMagnetic(Time t, double alt, double colat, double elon);

/// The synthesis alone: the field of the coefficients gh (degree nmx, nT) at the point.
GeoMagneticField SynthesiseField(std::span<const double> gh, int nmx, double alt, double colat, double elon);

}  // namespace kavro::igrf
