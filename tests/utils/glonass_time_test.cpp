/*
 * Checks GloFrameTimeOfWeek, which takes a UTC clock time toc and a frame time tk in seconds of
 * the Moscow day. It returns seconds of the UTC week, counted from Sunday 00:00. Moscow is UTC+3,
 * so the function has to pick the Moscow day that puts the frame near toc, even across a day or
 * week boundary.
 */
#include "utils/glonass_time.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

Time T(int y, int mo, int d, int h, int mi) { return Time::Date(y, mo, d, h, mi, 0, 0); }
// For example, hm(5, 30) + 30 is 19830 s.
constexpr int64_t hm(int h, int m) { return h * 3600 + m * 60; }

TEST(GloFrameTimeOfWeekTest, MoscowDayNearTheClockTime) {
  struct Case {
    const char* name;
    Time toc;  // UTC
    int64_t tk;  // s of the Moscow day
    double want;
  };
  constexpr double day = 86400;
  // The first case is traced here: 05:30:30 Moscow is 02:30:30 UTC on Tuesday, which gives 2 ×
  // 86400 + 9030 = 181830 s.
  const Case cases[] = {
      {"frame and clock time on one UTC day", T(2024, 1, 30, 2, 45), hm(5, 30) + 30, 2 * day + hm(2, 30) + 30},
      // tb 13 (03:15 Moscow) is 00:15 UTC on Wednesday; 02:45 Moscow is 23:45 UTC on Tuesday.
      {"frame before 03:00 Moscow, clock time after", T(2024, 1, 31, 0, 15), hm(2, 45), 2 * day + hm(23, 45)},
      {"both before 03:00 Moscow", T(2024, 1, 30, 21, 45), hm(0, 30), 2 * day + hm(21, 30)},
      {"frame late on the Moscow evening before", T(2024, 1, 30, 21, 15), hm(23, 45), 2 * day + hm(20, 45)},
      {"frame in the UTC week before", T(2024, 2, 4, 0, 15), hm(2, 45), 6 * day + hm(23, 45)},
      {"frame at Moscow midnight of a Wednesday clock time", T(2024, 2, 28, 21, 0), 0, 3 * day + hm(21, 0)},
      {"frame a few minutes after the clock time", T(2024, 2, 3, 23, 45), hm(2, 50), 6 * day + hm(23, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact comparison of doubles is enough, because every expected value is a whole number of
    // seconds.
    EXPECT_EQ(GloFrameTimeOfWeek(c.toc, c.tk), c.want);
  }
}

}  // namespace
}  // namespace kavro::utils
