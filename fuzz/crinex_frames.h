#pragma once
// Headers the Compact RINEX fuzz target puts in front of its input, shared with the regression
// test that replays kept inputs the same way.

#include <string>

namespace kavro::crinex::fuzzframes {

inline std::string line60(std::string body, const char* label) {
  body.resize(60, ' ');
  return body + label + "\n";
}

/// kind 0: no header; 1: a Compact RINEX 3 header; 2: a Compact RINEX 1 header.
inline std::string Frame(int kind) {
  if (kind == 0) return {};
  if (kind == 1) {
    return line60("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
           line60("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE") +
           line60("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
           line60("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") + line60("R    2 C1C L1C", "SYS / # / OBS TYPES") +
           line60("", "END OF HEADER");
  }
  return line60("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
         line60("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE") +
         line60("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
         line60("     3    C1    L1    S1", "# / TYPES OF OBSERV") + line60("", "END OF HEADER");
}

}  // namespace kavro::crinex::fuzzframes
