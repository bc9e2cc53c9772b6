#pragma once
// Record classes of navigation data (system, record type, message type, subtype) and the
// small helpers the navigation side shares: the message prefix of deep reader errors and the
// BeiDou GEO test.

#include <source_location>
#include <string>
#include <string_view>

#include "common/debug.h"
#include "common/message_format.h"
#include "common/gnss_time.h"
#include "common/navtypes.h"
#include "common/types.h"

namespace kavro::rinex {

using common::PRN;
using common::SatSys;
using common::SecondsBetween;

using common::MsgHeader;
using common::NavDataType;
using common::NavMsgTypeOrder;

/// The class (sys, "EPH", msgType) with an empty subtype.
NavDataType EphType(SatSys sys, std::string_view msgType);


/// True for the BeiDou satellites that broadcast geostationary ephemerides (C01–C05, C59–C63).
inline bool IsBeiDouGEO(int num) { return (num >= 1 && num <= 5) || (num >= 59 && num <= 63); }

}  // namespace kavro::rinex
