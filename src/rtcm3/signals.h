#pragma once
// MSM signal identifiers: their RINEX signal codes and carrier frequencies, and the powers of
// two that scale RTCM 3 fields.

#include <cmath>
#include <optional>
#include <string_view>

#include "common/types.h"

namespace kavro::rtcm3 {

/// The two-character RINEX signal code (band digit, attribute letter) of MSM signal
/// identifier id (1..32) of system sys (G R E S J C); empty when the table has none.
std::string_view ObsCode(common::SatSys sys, int id);

/// Carrier frequency, Hz, of signal id; nullopt where none is defined.
std::optional<double> GetGPSFreq(int id);
std::optional<double> GetQZSFreq(int id);
std::optional<double> GetGALFreq(int id);
std::optional<double> GetBDSFreq(int id);
/// GLONASS: k is the satellite's frequency channel number (−7..6).
std::optional<double> GetGLOFreq(int id, int k);

/// 2^e (e may be negative), exact.
constexpr double P2(int e) {
  double v = 1;
  if (e >= 0) {
    for (int i = 0; i < e; ++i) v *= 2;
  } else {
    for (int i = 0; i < -e; ++i) v /= 2;
  }
  return v;
}

}  // namespace kavro::rtcm3
