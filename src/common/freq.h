#pragma once
// Carrier frequencies and wavelengths per system and band.

#include "common/types.h"

namespace kavro::common {

/// Speed of light in vacuum, m/s.
inline constexpr double kSpeedOfLight = 299792458;

/// Carrier frequency in Hz of the code's band for the satellite's system; GLONASS bands 1 and
/// 2 take the satellite's channel number from gfn (0 when it has none). NaN for an empty
/// system, a code text shorter than two characters, or a system and band not in the table.
/// The observation type does not matter.
double GetFreq(const PRN& prn, const ObsCode& code, const GloFreqNumber& gfn);
/// kSpeedOfLight / GetFreq, in metres (NaN where the frequency is NaN).
double GetWavelen(const PRN& prn, const ObsCode& code, const GloFreqNumber& gfn);

}  // namespace kavro::common
