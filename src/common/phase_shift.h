#pragma once
// Carrier-phase shifts (fractions of a cycle) per system or per satellite and observation code,
// and their listing in the layout of the RINEX 3 SYS / PHASE SHIFT record body.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"

namespace kavro::common {

/// One group of satellites sharing a shift that differs from their system's value.
struct satSpecificPhaseShift {
  SatSys sys;
  ObsCode code;
  std::vector<PRN> PRNs;
  double value = 0;
};

struct PhaseShifts {
  std::map<SatSys, std::map<ObsCode, double>> SysShifts;  ///< every satellite of a system
  std::map<PRN, std::map<ObsCode, double>> PRNShifts;     ///< one satellite

  /// The satellite's own value, else its system's; (0, false) when neither exists.
  std::pair<double, bool> ShiftValue(const PRN& prn, const ObsCode& code) const;
  /// Comment lines: system-wide shifts, then satellite groups.
  std::vector<std::string> ToHeaderRINEX() const;
  /// Satellite entries grouped by system, code and equal value; entries equal to the system's
  /// value are left out.
  std::vector<satSpecificPhaseShift> getSatelliteSpecificShifts() const;
};

}  // namespace kavro::common
