#pragma once
// Date-time texts given on the command line (--stime, --etime).

#include <string_view>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::utils {

/// Reads "2017/01/01 03:00:00" and its relatives (year/month/day, yyyymmdd hhmmss,
/// year-month-day with a blank or "T", month/day/year; one- or two-digit hour, an optional
/// fraction of a second after "." or ","), in UTC. Error "cannot parse '%s' as dateTimestr".
Result<Time> TimeParse(std::string_view text);

}  // namespace kavro::utils
