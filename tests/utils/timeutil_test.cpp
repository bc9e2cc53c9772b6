/*
 * Checks time helpers with table-driven cases, each run under SCOPED_TRACE so a failing row is
 * named. It covers the GPS leap-second count at every step and at named dates, and two-digit year
 * expansion. It covers parsing of whitespace-separated date fields, where out-of-range values roll
 * over into the next unit. It also covers the signed offset of a time from its nearest whole
 * second.
 */
#include "utils/timeutil.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

TEST(GPSLeapSecTest, EveryStep) {
  // Each step happens at 00:00:00 UTC on the first of the month; one ns before it the old
  // count is still in force.
  const int kYm[18][2] = {{1981, 7}, {1982, 7}, {1983, 7}, {1985, 7}, {1988, 1}, {1990, 1},
                          {1991, 1}, {1992, 7}, {1993, 7}, {1994, 7}, {1996, 1}, {1997, 7},
                          {1999, 1}, {2006, 1}, {2009, 1}, {2012, 7}, {2015, 7}, {2017, 1}};
  // Step i is leap second number i + 1, so the count is i one nanosecond before it and i + 1 from
  // it on.
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(Sprintf("%d-%02d", kYm[i][0], kYm[i][1]));
    const Time step = Time::Date(kYm[i][0], kYm[i][1], 1, 0, 0, 0, 0);
    EXPECT_EQ(GPSLeapSec(step.Add(-kNanosecond)), i);
    EXPECT_EQ(GPSLeapSec(step), i + 1);
  }
}

TEST(GPSLeapSecTest, NamedDates) {
  struct Case {
    const char* name;
    Time t;
    int want;
  };
  // The count is 0 for the zero Time and before the first step, and stays at 18 after the last
  // step.
  const Case cases[] = {
      {"zero time", Time(), 0},
      {"GPS epoch", Time::Date(1980, 1, 6, 0, 0, 0, 0), 0},
      {"day before first step", Time::Date(1981, 6, 30, 0, 0, 0, 0), 0},
      {"last second of 2016", Time::Date(2016, 12, 31, 23, 59, 59, 0), 17},
      {"first second of 2017", Time::Date(2017, 1, 1, 0, 0, 0, 0), 18},
      {"far future", Time::Date(9999, 12, 31, 0, 0, 0, 0), 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GPSLeapSec(c.t), c.want);
  }
}

TEST(Yy2YearTest, Century) {
  // clang-format off
  struct Case { const char* name; std::string_view in; int want; };
  // Years from 80 to 99 go to the 1900s and those below 80 to the 2000s. Spaces around the digits
  // are allowed, and a single 0 gives 2000.
  const Case cases[] = {{"79", "79", 2079}, {"80", "80", 1980}, {"padded 05", " 05 ", 2005}, {"00", "0", 2000},
                        {"99", "99", 1999}};
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto y = Yy2Year(c.in);
    ASSERT_TRUE(y.has_value()) << y.error().What();
    EXPECT_EQ(*y, c.want);
  }
  // A non-digit gives an error quoting the text instead of a year.
  auto bad = Yy2Year("x1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().What(), "not a whole number: \"x1\"");
}

TEST(ParseDateTest, FieldsRollOverAndTruncation) {
  struct Case {
    const char* name;
    std::string_view in;
    Time want;
  };
  // Fields are year, month, day, hour, minute and seconds, and any whitespace separates them.
  // Fields after the sixth are ignored. Values out of range roll over, so day 0 of March 2024 is
  // 29 February, and -0.5 s gives 23:59:59.5 on the day before. An integer field that does not
  // read as a whole number counts as 0, but the seconds field must be a valid number.
  const Case cases[] = {
      {"epoch line", "2024  1  5 12 30 15.5000000", Time::Date(2024, 1, 5, 12, 30, 15, 500000000)},
      {"tabs and extra fields", "\t2021 3 4 5 6 7 0 1 G01", Time::Date(2021, 3, 4, 5, 6, 7, 0)},
      // Nanoseconds are truncated toward zero from the double: 29.999999999 - 29 is
      // 0.99999999899999… so the last digit is lost; no rounding up to the next second.
      {"truncated nanoseconds", "2020 6 25 0 0 29.999999999", Time::Date(2020, 6, 25, 0, 0, 29, 999999998)},
      {"just below a minute", "2020 6 25 0 0 59.9999999999", Time::Date(2020, 6, 25, 0, 0, 59, 999999999)},
      {"second 60 rolls into minute", "2016 12 31 23 59 60.0", Time::Date(2017, 1, 1, 0, 0, 0, 0)},
      {"month 13 rolls into year", "2020 13 1 0 0 0", Time::Date(2021, 1, 1, 0, 0, 0, 0)},
      {"day 0 is end of previous month", "2024 3 0 0 0 0", Time::Date(2024, 2, 29, 0, 0, 0, 0)},
      {"hour 24", "2024 2 28 24 0 0", Time::Date(2024, 2, 29, 0, 0, 0, 0)},
      {"negative seconds truncate toward zero", "2024 1 1 0 0 -0.5", Time::Date(2023, 12, 31, 23, 59, 59, 500000000)},
      {"unreadable integer field counts as 0", "2024 1 5 x 30 0", Time::Date(2024, 1, 5, 0, 30, 0, 0)},
      {"decimal year counts as 0", "2024.0 1 1 0 0 0", Time::Date(0, 1, 1, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ParseDate(c.in);
    ASSERT_TRUE(t.has_value()) << t.error().What();
    EXPECT_EQ(*t, c.want) << t->String() << " vs " << c.want.String();
  }
}

TEST(ParseDateTest, Errors) {
  struct Case {
    const char* name;
    std::string_view in;
    const char* err;
  };
  // Errors come from fewer than six fields, an unreadable seconds field, and values too large for
  // the second count. Each message quotes either the bad field or the whole line.
  const Case cases[] = {
      {"five fields", "2024 1 5 12 30", "not date string: s='2024 1 5 12 30'"},
      {"empty", "", "not date string: s=''"},
      {"bad seconds", "2024 1 5 12 30 1.5.0", "not a number: \"1.5.0\""},
      {"no D exponent in seconds", "2024 1 5 12 30 1D0", "not a number: \"1D0\""},
      // Values no calendar can hold would wrap the second count; they are refused.
      {"NaN seconds", "2024 1 5 12 30 NaN", "not date string: s='2024 1 5 12 30 NaN'"},
      {"infinite seconds", "2024 1 5 12 30 1e300", "not date string: s='2024 1 5 12 30 1e300'"},
      {"huge year", "9000000000000000000 1 1 0 0 0", "not date string: s='9000000000000000000 1 1 0 0 0'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ParseDate(c.in);
    // The streamed message is built only when the assert fails, that is when t holds a value, so
    // t-> is valid there.
    ASSERT_FALSE(t.has_value()) << t->String();
    EXPECT_EQ(t.error().What(), c.err);
  }
}

TEST(GetmsecTest, OffsetFromNearestSecond) {
  struct Case {
    const char* name;
    int64_t nsec;
    double want;
  };
  // Getmsec gives the fraction when it is below half a second and the fraction minus one
  // otherwise. So 0.6 s gives -0.4, exactly 0.5 s gives -0.5, and 0.999 s gives -0.001.
  const Case cases[] = {
      {"whole", 0, 0},
      {"0.4 s", 400000000, 0.4},
      {"0.6 s", 600000000, -0.4},
      {"half rounds up", 500000000, -0.5},
      {"1 ms early", 999000000, -0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(Getmsec(Time::Date(2024, 1, 5, 12, 0, 0, c.nsec)), c.want);
  }
}

}  // namespace
}  // namespace kavro::utils
