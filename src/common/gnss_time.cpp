#include "common/gnss_time.h"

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
  if (rem < 0) {
    rem += kSecondsPerWeek;
    --week;
  }
  return {week, kSecond * rem + Duration(ns)};
}

}  // namespace kavro::common
