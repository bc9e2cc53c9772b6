/*
 * Maps a satellite system and band number to a carrier frequency. GLONASS FDMA bands are computed
 * from the satellite's channel number, GLONASS CDMA bands are fixed, and other systems are looked
 * up in a per-system table. The wavelength is the speed of light divided by that frequency.
 */
#include "common/freq.h"

#include <limits>

namespace kavro::common {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Band 1 to 9 of each system; NaN where the system has no signal on that band.
struct BandTable {
  char sys;
  double hz[9];
};
constexpr BandTable kBands[] = {
    {'G', {1575.42e6, 1227.60e6, kNaN, kNaN, 1176.45e6, 1278.75e6, kNaN, kNaN, kNaN}},
    {'J', {1575.42e6, 1227.60e6, kNaN, kNaN, 1176.45e6, 1278.75e6, kNaN, kNaN, kNaN}},
    {'E', {1575.42e6, kNaN, kNaN, kNaN, 1176.45e6, 1278.75e6, 1207.14e6, 1191.795e6, kNaN}},
    {'C', {1575.42e6, 1561.098e6, kNaN, kNaN, 1176.45e6, 1268.52e6, 1207.14e6, 1191.795e6, kNaN}},
    {'S', {1575.42e6, kNaN, kNaN, kNaN, 1176.45e6, kNaN, kNaN, kNaN, kNaN}},
    {'I', {1575.42e6, kNaN, kNaN, kNaN, 1176.45e6, kNaN, kNaN, kNaN, 2492.028e6}},
};

}  // namespace

double GetFreq(const PRN& prn, const ObsCode& code, const GloFreqNumber& gfn) {
  if (prn.Sys.empty() || code.Str.size() < 2) return kNaN;
  const int band = code.Band;
  if (prn.Sys == kSysGLO) {
    // FDMA: 1602 MHz + k × 562.5 kHz and 1246 MHz + k × 437.5 kHz; CDMA bands are fixed.
    switch (band) {
      // Channel -7 on band 1 gives 1602e6 - 7 × 562.5e3 = 1598.0625 MHz.
      case 1: return 1602e6 + static_cast<double>(gfn.GetFreqNum(prn)) * 562.5e3;
      case 2: return 1246e6 + static_cast<double>(gfn.GetFreqNum(prn)) * 437.5e3;
      case 3: return 1202.025e6;
      case 4: return 1600.995e6;
      case 6: return 1248.06e6;
      default: return kNaN;
    }
  }
  // Bands outside 1..9 would index past hz; a system missing from the table falls through to NaN.
  if (band < 1 || band > 9) return kNaN;
  for (const auto& t : kBands)
    if (t.sys == prn.Sys.Char()) return t.hz[band - 1];
  return kNaN;
}

double GetWavelen(const PRN& prn, const ObsCode& code, const GloFreqNumber& gfn) {
  return kSpeedOfLight / GetFreq(prn, code, gfn);
}

}  // namespace kavro::common
