// Placeholders for the RINEX 4 record loop and Keplerian record writer until they are built:
// version 4 data sections are reported as unsupported, and version 4 Keplerian output is empty.
#include "common/log.h"
#include "rinex/nav_reader.h"
#include "rinex/nav_records.h"

namespace kavro::rinex {

Status parseNav4Data(NavLineReader& /*lines*/, std::string_view version, Ephemeris& /*out*/) {
  return Failf("%snot supported version: %s", MsgHeader(), version);
}

std::string toStringNav4(const NavData& /*nav*/, std::string_view version) {
  logger::Warnf("not supported version='%s'", version);
  return {};
}

std::string ToString(const NavSTO& /*r*/) { return {}; }
std::string ToString(const NavEOP& /*r*/) { return {}; }
std::string ToString(const NavION& /*r*/) { return {}; }

}  // namespace kavro::rinex
