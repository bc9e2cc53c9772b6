/*
 * Builds the navigation record class of a broadcast ephemeris message type.
 */
#include "rinex/nav/eph_types.h"

namespace kavro::rinex {

// The message type is copied, so the view need not outlive the result.
NavDataType EphType(SatSys sys, std::string_view msgType) { return NavDataType{sys, "EPH", std::string(msgType), {}}; }

}  // namespace kavro::rinex
