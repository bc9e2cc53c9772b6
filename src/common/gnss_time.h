#pragma once
// The time scales of the satellite systems as this tool counts them: each system counts weeks
// from its own origin, held as UTC-labelled Times without leap seconds (a GPS week time is the
// date the receiver shows, not the UTC instant). GLONASS counts Moscow time, UTC + 3 h.

#include <cstdint>
#include <string_view>

#include "common/gtime.h"

namespace kavro::common {

inline constexpr int64_t kSecondsPerDay = 86400;
inline constexpr int64_t kSecondsPerWeek = 7 * kSecondsPerDay;

/// Seconds from 1970-01-01 to the week origins: GPS (also QZSS, NavIC and the Galileo week
/// of navigation files) 1980-01-06, Galileo system time 1999-08-22, BeiDou 2006-01-01.
inline constexpr int64_t kGpsOriginUnixSec = 315964800;
inline constexpr int64_t kGalileoOriginUnixSec = 935280000;
inline constexpr int64_t kBeiDouOriginUnixSec = 1136073600;
/// Seconds from 1970-01-01 to 2079-12-31 23:59:59, the last second kavro supports.
inline constexpr int64_t kLastDateUnixSec = 3471292799;

/// GLONASS time (Moscow time) runs this far ahead of UTC, s.
inline constexpr int64_t kGlonassAheadOfUtcSec = 3 * 3600;

inline Time GpsOrigin() { return Time::Unix(kGpsOriginUnixSec); }          ///< 1980-01-06 00:00:00
inline Time GalileoOrigin() { return Time::Unix(kGalileoOriginUnixSec); }  ///< 1999-08-22 00:00:00
inline Time BeiDouOrigin() { return Time::Unix(kBeiDouOriginUnixSec); }    ///< 2006-01-01 00:00:00
/// 2079-12-31 23:59:59.999999999, the latest time kavro supports: the whole last second of 2079
/// (an epoch at 23:59:59.5 lies in it).
inline Time LastDate() { return Time::Unix(kLastDateUnixSec, 999999999); }

/// Whether t lies in the years kavro supports, from the start of GPS time to the last second of
/// 2079, both included. The two-digit years of RINEX 2 name exactly these years (80-99 are
/// 1980-1999, 00-79 are 2000-2079): a later epoch written there would read back a century
/// early. No time window reaches beyond them, and epochs outside are left out with a warning.
inline bool InSupportedYears(Time t) { return !t.Before(GpsOrigin()) && !t.After(LastDate()); }
/// The span of InSupportedYears as messages name it.
inline constexpr std::string_view kSupportedYearsText = "1980-01-06 to 2079-12-31";
/// The warning of a reader that left n items of the file name out for lying outside the
/// supported years; one and many name an item with its verb ("epoch lies", "epochs lie").
/// Nothing when n is 0.
void WarnOutsideSupportedYears(std::string_view name, uint64_t n, std::string_view one, std::string_view many);

/// origin + week × 604800 s + sec s, exact in whole seconds over the whole range of Time (a
/// Duration would saturate beyond about 292 years, well within a 16-bit week count).
inline Time WeekTime(Time origin, int64_t week, int64_t sec) {
  return Time::Unix(origin.UnixSec() + week * kSecondsPerWeek + sec, origin.Nanosecond());
}
/// origin + week × 604800 s + intoWeek: a part of a second kept to the nanosecond.
inline Time WeekTime(Time origin, int64_t week, Duration intoWeek) {
  return WeekTime(origin, week, int64_t{0}).Add(intoWeek);
}

/// A time as a week count from an origin and the time into that week.
struct WeekAndSecond {
  int64_t week = 0;   ///< weeks from the origin; negative before it
  Duration intoWeek;  ///< 0 to just under 604800 s
};
/// The week of t counted from origin and the time into it: weeks run whole from the origin,
/// so a time before it lies in a negative week. Exact over the whole range of Time.
WeekAndSecond WeekAndSeconds(Time origin, Time t);

/// Seconds from `from` to `to` as whole seconds plus the remaining nanoseconds / 1e9 (exact
/// whole seconds however far apart the two are).
inline double SecondsBetween(Time to, Time from) {
  const int64_t s = to.InternalSec() - from.InternalSec();
  const int64_t ns = static_cast<int64_t>(to.Nanosecond()) - from.Nanosecond();
  return static_cast<double>(s) + static_cast<double>(ns) / 1e9;
}

}  // namespace kavro::common
