#pragma once
// Removing the first-, second- and third-order ionospheric terms from the code and phase
// observations of a data set, from a TEC map and the geomagnetic field at the pierce point.
//
// Per epoch and satellite: the satellite position from the broadcast ephemerides, the pierce
// point and slant TEC from the IONEX maps, the IGRF field there; then every code (C, metres)
// and phase (L, cycles) value of the satellite gets the enabled corrections. A value not
// observed (blank, or 0.000 as receivers write it) is left as read. Satellites without
// ephemeris or TEC at an epoch keep their values; those spans come back as header comments.

#include <string>
#include <vector>

#include "common/error.h"
#include "common/types.h"
#include "ionex/ionex_data.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_data.h"

namespace kavro::ionex {

/// What CorrectIon does; the cmd layer fills it from the options.
struct IonCorrOpt {
  double PosX = common::NaNValue();  ///< receiver position, m, earth-centred; NaN in any: the header's
  double PosY = common::NaNValue();
  double PosZ = common::NaNValue();
  bool Corr1st = false;   ///< first-order term (40.3 TEC / f²)
  bool Corr2nd = false;   ///< second-order term (geomagnetic field along the ray)
  bool Corr3rd = false;   ///< third-order term
  bool Rotation = false;  ///< turn the TEC maps with the Sun between map epochs
};

/// Physical constants of the corrections.
inline constexpr double kTecUnit = 1e16;           ///< electrons per m² in one TEC unit
inline constexpr double kFirstOrderCoeff = 40.3;   ///< m³/s²: q = 40.3 × STEC
inline constexpr double kSecondOrderCoeff = 7527;  ///< s = 7527 × c × B·(−k) × STEC
inline constexpr double kThirdOrderFieldCoeff = 4.74e22;
inline constexpr double kThirdOrderDensityCoeff = 0.007103432176656152;  ///< times STEC²

/// The coefficients of one ray: q (first order), s (second), r (third), from the slant TEC
/// (electrons/m²), the field along the propagation direction b (T, positive when the field
/// points from satellite to receiver) and the field strength squared (T²).
struct IonoTerms {
  double q = 0, s = 0, r = 0;
};
IonoTerms ComputeIonoTerms(double stecElectrons, double bAlong, double b2);

/// What a correction run did: the header comment lines on what could not be corrected and the
/// code (C) and phase (L) values present (neither blank nor 0.000), counted by what became of them.
struct IonCorrResult {
  std::vector<std::string> Comments;  ///< spans without ephemeris or TEC, values below the horizon
  size_t Corrected = 0;               ///< values that got at least one order
  size_t NoEphemeris = 0;             ///< values of a satellite without ephemeris at the epoch
  size_t NoTec = 0;                   ///< values whose ray has no TEC (outside the maps in time or space)
  size_t BelowHorizon = 0;            ///< values of a satellite more than 5 degrees below the horizon
  size_t NoFrequency = 0;             ///< values whose carrier frequency is unknown
  size_t OutsideField = 0;            ///< values left because only orders needing the field were asked
                                      ///< for and the epoch is outside the field model
  size_t NoOrder = 0;                 ///< values left because no order was asked for
  double LowestElevation = 0;         ///< degrees, of those satellites (0 when none)

  /// Values present that were not corrected.
  size_t NotCorrected() const { return NoEphemeris + NoTec + BelowHorizon + NoFrequency + OutsideField + NoOrder; }
};

/// Corrects obs in place and says what it did; fails, changing nothing, when the receiver
/// position is unknown (no option and a zero header position). The spans without ephemeris or
/// TEC are logged as warnings too, unless none of the values was corrected although an order
/// was asked for: the caller then reports the run as a whole.
Result<IonCorrResult> CorrectIon(rinex::ObsD& obs, const rinex::Ephemeris& nav, const IonexData& ion,
                                 const IonCorrOpt& opt);

}  // namespace kavro::ionex
