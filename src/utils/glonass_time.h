#pragma once
// GLONASS broadcast times: the ephemeris counts its times in Moscow time (UTC + 3 h) within a
// day it does not name. The RTCM 3 and BINEX conversions resolve that day by the same rule.

#include <cstdint>

#include "common/gnss_time.h"

namespace kavro::utils {

/// The message frame time tk of a GLONASS ephemeris (seconds of a Moscow day) as seconds of its
/// own UTC week (Sunday 00:00 UTC = 0), for the ephemeris' clock time toc (UTC). The Moscow day
/// is that of toc, moved by a day where that puts the frame within 12 hours of toc: a frame
/// sent before 03:00 Moscow time lies on the UTC day before, and one sent late on the evening
/// before a clock time just after Moscow midnight lies on the Moscow day before.
double GloFrameTimeOfWeek(Time toc, int64_t tk);

}  // namespace kavro::utils
