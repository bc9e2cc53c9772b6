#pragma once
// Dates as RINEX writes them (two-digit years, blank-separated epoch fields) and the GPS−UTC
// leap seconds that move GLONASS epochs between UTC and GPS time.

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::utils {

/// A two-digit year: 1900 + n for n ≥ 80, else 2000 + n (text trimmed of white space).
Result<int> Yy2Year(std::string_view s);

/// Six blank-separated fields "year month day hour minute second[.fraction]" as a UTC time.
/// Fields 1-5 that do not read count as 0; field 6 is truncated to whole nanoseconds; values
/// out of range roll over as calendar arithmetic does (second 60 is the next minute).
/// Errors: fewer than six fields, "not date string: s='…'"; field 6 not a number, the
/// conversion's error.
Result<Time> ParseDate(std::string_view s);

/// GPS − UTC in whole seconds in force at t: 0 before 1981-07-01, 18 from 2017-01-01 on.
int GPSLeapSec(Time t);

/// t minus t rounded to the nearest whole second (halves up), in seconds: [-0.5, +0.5).
double Getmsec(Time t);

}  // namespace kavro::utils
