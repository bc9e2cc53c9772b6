/*
 * Places a GLONASS frame time, given as seconds of a Moscow day, on the UTC week that holds it,
 * using the ephemeris clock time to choose the day.
 */
#include "utils/glonass_time.h"

namespace kavro::utils {

namespace {

using common::kSecondsPerDay;

// 00:00 UTC of the day of t.
Time dayStart(Time t) {
  const int64_t s = t.UnixSec();
  // Floor modulo, so times before 1970 also map back to their day start: s = −1 gives −86400.
  return Time::Unix(s - ((s % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay);
}

}  // namespace

double GloFrameTimeOfWeek(Time toc, int64_t tk) {
  const Duration ahead = kSecond * common::kGlonassAheadOfUtcSec;
  const Time moscowDay = dayStart(toc.Add(ahead)).Add(-ahead);
  Time frame = moscowDay.Add(kSecond * tk);
  if (frame.Sub(toc) > kHour * 12) frame = frame.Add(-kHour * 24);
  if (toc.Sub(frame) > kHour * 12) frame = frame.Add(kHour * 24);
  const Time weekStart = dayStart(frame).Add(-kHour * 24 * frame.ToCivil().wday);
  return frame.Sub(weekStart).Seconds();
}

}  // namespace kavro::utils
