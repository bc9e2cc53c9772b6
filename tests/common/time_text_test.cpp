#include "common/time_text.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavro::common {
namespace {

// Every writer cuts the fraction: a time a nanosecond before midnight stays on its day.
TEST(TimeTextTest, EachWriterCutsTheFraction) {
  const Time t = Time::Date(2021, 3, 4, 15, 6, 7, 120000000);
  const Time late = Time::Date(2020, 12, 31, 23, 59, 59, 999999999);
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {"date and time, dashes", DateTimeText(t, '-'), "2021-03-04 15:06:07"},
      {"date and time, slashes", DateTimeText(t, '/'), "2021/03/04 15:06:07"},
      {"milliseconds, dashes", DateTimeMsText(t, '-'), "2021-03-04 15:06:07.120"},
      {"milliseconds, slashes", DateTimeMsText(t, '/'), "2021/03/04 15:06:07.120"},
      {"milliseconds cut", DateTimeMsText(late, '-'), "2020-12-31 23:59:59.999"},
      {"seconds cut", DateTimeText(late, '/'), "2020/12/31 23:59:59"},
      {"compact date", CompactDateTimeText(t), "20210304 15:06:07"},
      {"100 ns, trailing zeros dropped", DateTime100nsText(t), "2021-03-04 15:06:07.12"},
      {"100 ns, all seven", DateTime100nsText(late), "2020-12-31 23:59:59.9999999"},
      {"100 ns, whole second", DateTime100nsText(Time::Date(2021, 3, 4, 0, 0, 0, 0)), "2021-03-04 00:00:00"},
      {"100 ns, below the resolution", DateTime100nsText(Time::Date(2021, 3, 4, 0, 0, 0, 99)), "2021-03-04 00:00:00"},
      {"first year", DateTimeText(Time(), '-'), "0001-01-01 00:00:00"},
      {"five-digit year", DateTimeMsText(Time::Date(12345, 6, 7, 8, 9, 10, 0), '-'), "12345-06-07 08:09:10.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The writer for long runs keeps the date of the last day: it must follow every change of day,
// forwards and back, and a year that is not four digits long.
TEST(DateTimeMsWriterTest, SameTextAsDateTimeMsText) {
  const Time times[] = {Time::Date(2020, 6, 24, 23, 59, 59, 999000000), Time::Date(2020, 6, 25, 0, 0, 0, 0),
                        Time::Date(2020, 6, 24, 0, 0, 30, 0),           Time::Date(12345, 1, 1, 0, 0, 0, 0),
                        Time::Date(2021, 1, 1, 0, 0, 0, 1000000),       Time()};
  DateTimeMsWriter w('/', ' ');
  for (const Time& t : times) {
    fmt::memory_buffer out;
    w.Append(out, t);
    EXPECT_EQ(fmt::to_string(out), DateTimeMsText(t, '/'));
  }
}

}  // namespace
}  // namespace kavro::common
