#pragma once
// Record classes of navigation data (system, record type, message type, subtype) and the
// small helpers the navigation side shares: the message prefix of deep reader errors, the
// seconds between two times and the BeiDou GEO test.

#include <source_location>
#include <string>
#include <string_view>

#include "common/debug.h"
#include "common/gofmt.h"
#include "common/gtime.h"
#include "common/navtypes.h"
#include "common/types.h"

namespace kavro::rinex {

using common::PRN;
using common::SatSys;

using common::MsgHeader;
using common::NavDataType;
using common::NavMsgTypeOrder;

/// The class (sys, "EPH", msgType) with an empty subtype.
NavDataType EphType(SatSys sys, std::string_view msgType);

/// Seconds from `from` to `to` as whole seconds plus the remaining nanoseconds / 1e9.
inline double SecondsBetween(Time to, Time from) {
  const int64_t s = to.InternalSec() - from.InternalSec();
  const int64_t ns = static_cast<int64_t>(to.Nanosecond()) - from.Nanosecond();
  return static_cast<double>(s) + static_cast<double>(ns) / 1e9;
}

/// True for the BeiDou satellites that broadcast geostationary ephemerides (C01–C05, C59–C63).
inline bool IsBeiDouGEO(int num) { return (num >= 1 && num <= 5) || (num >= 59 && num <= 63); }

}  // namespace kavro::rinex
