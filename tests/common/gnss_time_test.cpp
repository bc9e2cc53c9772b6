/*
 * Checks the GNSS week helpers: the GPS, Galileo and BeiDou origins, the last date handled,
 * WeekTime building a Time from a week and the time into it, WeekAndSeconds splitting a Time back
 * into both, and SecondsBetween as a signed double. Some cases lie past the roughly 292 years that
 * a nanosecond Duration spans and must still come out exact.
 */
#include "common/gnss_time.h"

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

TEST(GnssTimeTest, OriginsAreTheCalendarDates) {
  struct Case {
    const char* name;
    Time got, want;
  };
  const Case cases[] = {
      {"GPS", GpsOrigin(), Time::Date(1980, 1, 6, 0, 0, 0, 0)},
      {"Galileo", GalileoOrigin(), Time::Date(1999, 8, 22, 0, 0, 0, 0)},
      {"BeiDou", BeiDouOrigin(), Time::Date(2006, 1, 1, 0, 0, 0, 0)},
      {"last date: the whole last second of 2079", LastDate(), Time::Date(2079, 12, 31, 23, 59, 59, 999999999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // Each system's week starts on a Sunday.
  for (Time t : {GpsOrigin(), GalileoOrigin(), BeiDouOrigin()}) EXPECT_EQ(t.ToCivil().wday, 0);
}

TEST(GnssTimeTest, WeekTime) {
  struct Case {
    const char* name;
    Time origin;
    int64_t week;
    Duration into;
    Time want;
  };
  // The time into the week may be negative and reaches back: week 1 less one second is the last
  // second of week 0.
  const Case cases[] = {
      {"origin", GpsOrigin(), 0, Duration(), GpsOrigin()},
      {"GPS week 2190 Monday", GpsOrigin(), 2190, kHour * 24, Time::Date(2021, 12, 27, 0, 0, 0, 0)},
      {"BeiDou week 0 noon", BeiDouOrigin(), 0, kHour * 12, Time::Date(2006, 1, 1, 12, 0, 0, 0)},
      {"negative seconds reach back", GpsOrigin(), 1, -kSecond, Time::Date(1980, 1, 12, 23, 59, 59, 0)},
      {"fraction kept", GpsOrigin(), 0, Duration(1500000000), Time::Date(1980, 1, 6, 0, 0, 1, 500000000)},
      // 65535 weeks is some 1256 years: beyond what a Duration holds, still exact.
      {"16-bit week", GpsOrigin(), 65535, Duration(), Time::Unix(kGpsOriginUnixSec + 65535 * kSecondsPerWeek)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WeekTime(c.origin, c.week, c.into), c.want);
    // Offsets of whole seconds are also passed as a count of seconds to the other WeekTime form,
    // which must give the same Time.
    if (c.into.Nanoseconds() % 1000000000 == 0) {
      EXPECT_EQ(WeekTime(c.origin, c.week, c.into.Nanoseconds() / 1000000000), c.want);
    }
  }
}

TEST(GnssTimeTest, WeekAndSeconds) {
  struct Case {
    const char* name;
    Time origin, t;
    int64_t week;
    Duration into;
  };
  // intoWeek stays in [0, one week): half a second before the origin is week -1 with a week less
  // 500 ms, not week 0 with a negative offset.
  const Case cases[] = {
      {"origin", GpsOrigin(), GpsOrigin(), 0, Duration()},
      {"week start", GpsOrigin(), Time::Date(2021, 12, 19, 0, 0, 0, 0), 2189, Duration()},
      {"last nanosecond of a week", GpsOrigin(), Time::Date(2021, 12, 18, 23, 59, 59, 999999999), 2188,
       kSecond * kSecondsPerWeek - kNanosecond},
      {"before the origin: week -1", GpsOrigin(), Time::Date(1980, 1, 5, 23, 59, 59, 500000000), -1,
       kSecond * kSecondsPerWeek - kMillisecond * 500},
      {"Galileo", GalileoOrigin(), Time::Date(2024, 3, 5, 6, 7, 8, 0), 1280,
       kHour * 48 + kHour * 6 + kMinute * 7 + kSecond * 8},
      // Beyond the 292 years a Duration spans.
      {"year 9999", GpsOrigin(), Time::Date(9999, 12, 26, 0, 0, 0, 0), 418462, Duration()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WeekAndSecond got = WeekAndSeconds(c.origin, c.t);
    EXPECT_EQ(got.week, c.week);
    EXPECT_EQ(got.intoWeek, c.into);
    // Each split must rebuild the same instant through WeekTime.
    EXPECT_EQ(WeekTime(c.origin, got.week, got.intoWeek), c.t);
  }
}

TEST(GnssTimeTest, SecondsBetween) {
  struct Case {
    const char* name;
    Time to, from;
    double want;
  };
  const Time t0 = Time::Date(2021, 3, 4, 5, 6, 7, 0);
  // The centuries case is expected as whole Unix seconds cast to double, with no Duration in
  // between.
  const Case cases[] = {
      {"same", t0, t0, 0},
      {"fraction", t0.Add(kMillisecond * 1500), t0, 1.5},
      {"fraction backwards", t0, t0.Add(kMillisecond * 1500), -1.5},
      // Exact whole seconds where a Duration would saturate.
      {"centuries", Time::Date(9999, 1, 1, 0, 0, 0, 0), GpsOrigin(),
       static_cast<double>(Time::Date(9999, 1, 1, 0, 0, 0, 0).UnixSec() - kGpsOriginUnixSec)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecondsBetween(c.to, c.from), c.want);
  }
}

}  // namespace
}  // namespace kavro::common
