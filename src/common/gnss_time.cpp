/*
 * Splits a time into weeks and time into the week from an origin, and words the warning about
 * items outside the supported years.
 */
#include "common/gnss_time.h"

#include "common/log.h"

namespace kavro::common {

WeekAndSecond WeekAndSeconds(Time origin, Time t) {
  int64_t sec = t.InternalSec() - origin.InternalSec();
  int64_t ns = static_cast<int64_t>(t.Nanosecond()) - origin.Nanosecond();
  if (ns < 0) {
    --sec;
    ns += 1000000000;
  }
  int64_t week = sec / kSecondsPerWeek;
  int64_t rem = sec % kSecondsPerWeek;
  // The remainder is made non-negative, so 1 s before the origin lands in week -1 at 604799 s.
  if (rem < 0) {
    rem += kSecondsPerWeek;
    --week;
  }
  return {week, kSecond * rem + Duration(ns)};
}

void WarnOutsideSupportedYears(std::string_view name, uint64_t n, std::string_view one, std::string_view many) {
  if (n == 0) return;
  logger::Warnf("%s: %d %s outside the years kavro supports (%s) and %s left out\n", name, n, n == 1 ? one : many,
                kSupportedYearsText, n == 1 ? "is" : "are");
}

}  // namespace kavro::common
