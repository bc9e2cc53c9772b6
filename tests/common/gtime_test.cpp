/*
 * Checks Time and Duration: civil dates from year 1 to 9999 and back with day of year and weekday,
 * Date's handling of fields out of range, rounding, truncation, saturating Sub, SecondsSince, and
 * the text of a Duration.
 */
#include "common/gtime.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(TimeTest, CivilRoundTripAcrossYears) {
  struct Case {
    int y, mo, d, h, mi, s;
    int yday, wday;
  };
  // yday starts at 1 and wday counts Sunday as 0, so the leap day of 2000 is day 60 and the last
  // day of 2024 is 366.
  const Case cases[] = {
      {1, 1, 1, 0, 0, 0, 1, 1},         {1970, 1, 1, 0, 0, 0, 1, 4},      {1980, 1, 6, 0, 0, 0, 6, 0},
      {2000, 2, 29, 23, 59, 59, 60, 2}, {2024, 12, 31, 12, 0, 0, 366, 2}, {9999, 12, 31, 23, 59, 59, 365, 5},
      {1600, 3, 1, 0, 0, 0, 61, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    Time t = Time::Date(c.y, c.mo, c.d, c.h, c.mi, c.s, 0);
    Civil cv = t.ToCivil();
    EXPECT_EQ(cv.year, c.y);
    EXPECT_EQ(cv.month, c.mo);
    EXPECT_EQ(cv.day, c.d);
    EXPECT_EQ(cv.hour, c.h);
    EXPECT_EQ(cv.min, c.mi);
    EXPECT_EQ(cv.sec, c.s);
    EXPECT_EQ(cv.yday, c.yday);
    EXPECT_EQ(cv.wday, c.wday);
  }
  // The zero Time is the start of year 1.
  EXPECT_TRUE(Time::Date(1, 1, 1, 0, 0, 0, 0).IsZero());
  EXPECT_EQ(Time::Date(1970, 1, 1, 0, 0, 0, 0).UnixSec(), 0);
}

TEST(TimeTest, DateNormalisesFieldsOutOfRange) {
  // A field past its range carries into the next larger one: month 13 is January of the next year,
  // day 0 is the last day of the month before, second 60 runs into the next day here, and
  // nanosecond -1 is the year before's last nanosecond.
  EXPECT_EQ(Time::Date(2021, 13, 1, 0, 0, 0, 0), Time::Date(2022, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(Time::Date(2021, 3, 0, 0, 0, 0, 0), Time::Date(2021, 2, 28, 0, 0, 0, 0));
  EXPECT_EQ(Time::Date(2021, 1, 1, 23, 59, 60, 0), Time::Date(2021, 1, 2, 0, 0, 0, 0));
  EXPECT_EQ(Time::Date(2021, 1, 1, 0, 0, 0, -1), Time::Date(2020, 12, 31, 23, 59, 59, 999999999));
}

TEST(TimeTest, ArithmeticAndRounding) {
  Time t = Time::Date(2020, 6, 25, 0, 0, 29, 999999900);
  // 29.9999999 s is 100 ns short of 30 s, so it rounds up at microsecond grain, while truncating
  // to a second drops the fraction.
  EXPECT_EQ(t.Round(kMicrosecond), Time::Date(2020, 6, 25, 0, 0, 30, 0));
  EXPECT_EQ(t.Truncate(kSecond), Time::Date(2020, 6, 25, 0, 0, 29, 0));
  EXPECT_EQ(t.Add(Duration(100)).Sub(t), Duration(100));
  EXPECT_EQ(Time::Date(2021, 1, 1, 0, 0, 0, 0).Sub(Time::Date(2020, 12, 31, 0, 0, 0, 0)), kHour * 24);
  // A span too large for a Duration saturates, here at the smallest int64.
  EXPECT_EQ(Time().Sub(Time::Date(9999, 1, 1, 0, 0, 0, 0)).Nanoseconds(), INT64_MIN);
}

TEST(TimeTest, SecondsSinceTruncatesTowardZeroWithoutSaturating) {
  struct Case {
    const char* name;
    Time t, u;
    int64_t want;
  };
  const Time gps = Time::Date(1980, 1, 6, 0, 0, 0, 0);
  // Truncation is toward zero: 2 s plus 100 ns less 200 ns is 1.9999999 s, giving 1, and -0.5 s
  // gives 0.
  const Case cases[] = {
      {"whole seconds", Time::Date(1980, 1, 6, 0, 1, 0, 0), gps, 60},
      {"fraction dropped", Time::Date(1980, 1, 6, 0, 0, 1, 999999999), gps, 1},
      {"fraction borrowed", Time::Date(1980, 1, 6, 0, 0, 2, 100), Time::Date(1980, 1, 6, 0, 0, 0, 200), 1},
      {"backwards, fraction dropped", gps, Time::Date(1980, 1, 6, 0, 0, 1, 500000000), -1},
      {"backwards, under a second", gps, Time::Date(1980, 1, 6, 0, 0, 0, 500000000), 0},
      // Past 2272 a difference in nanoseconds saturates.
      {"beyond a Duration", Time::Date(2300, 1, 1, 0, 0, 0, 0), gps, 10097827200},
      {"across the whole range", Time::Date(9999, 12, 31, 23, 59, 59, 0), Time(), 315537897599},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.SecondsSince(c.u), c.want);
    EXPECT_EQ(c.u.SecondsSince(c.t), -c.want);
  }
}

TEST(DurationTest, StringLargestUnitFirst) {
  struct Case {
    Duration d;
    const char* want;
  };
  const Case cases[] = {
      {Duration(0), "0s"},           {Duration(1), "1ns"},    {Duration(1500), "1.5\xC2\xB5s"},
      {kMillisecond * 300, "300ms"}, {kSecond * 300, "5m0s"}, {kHour + kMinute * 2 + kMillisecond * 3500, "1h2m3.5s"},
      {-kSecond * 14, "-14s"}};
  // Units run from hours down, and a zero seconds part is kept, as in 5m0s; under a second a
  // single smaller unit is used.
  for (const auto& c : cases) EXPECT_EQ(c.d.String(), c.want);
}

}  // namespace
}  // namespace kavro
