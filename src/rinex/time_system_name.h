#pragma once

#include <string_view>

#include "common/types.h"

namespace kavro::rinex {

/// The system of a three-letter time-system name in a header ("GPS", "GLO", "GAL", "QZS", "BDT",
/// "IRN"); an empty SatSys for any other text. Callers add the aliases their record allows.
inline common::SatSys SatSysOfTimeSystemName(std::string_view s) {
  if (s == "GPS") return common::kSysGPS;
  if (s == "GLO") return common::kSysGLO;
  if (s == "GAL") return common::kSysGAL;
  if (s == "QZS") return common::kSysQZS;
  if (s == "BDT") return common::kSysBDS;
  if (s == "IRN") return common::kSysIRN;
  return {};
}

}  // namespace kavro::rinex
