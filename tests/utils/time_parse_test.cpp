/*
 * Checks which date-time texts TimeParse accepts and which it refuses. Year-first forms with
 * slashes, dashes or compact digits parse, with an optional T and a fraction after a dot or comma,
 * and so do month-first forms. Every refused text gets the same message quoting the input.
 */
#include "utils/time_parse.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

TEST(TimeParseTest, Forms) {
  struct Case {
    const char* name;
    const char* text;
    Time want;
  };
  // One-digit fields pass with slashes but not with dashes. The fraction scales to nanoseconds, so
  // .25 gives 250000000.
  const Case cases[] = {
      {"slashes", "2017/01/01 03:00:00", Time::Date(2017, 1, 1, 3, 0, 0, 0)},
      {"one-digit fields", "2024/1/5 3:04:05", Time::Date(2024, 1, 5, 3, 4, 5, 0)},
      {"compact", "20240105 030405", Time::Date(2024, 1, 5, 3, 4, 5, 0)},
      {"dashes", "2024-01-05 03:04:05", Time::Date(2024, 1, 5, 3, 4, 5, 0)},
      {"T with fraction", "2024-01-05T03:04:05.25", Time::Date(2024, 1, 5, 3, 4, 5, 250000000)},
      {"comma fraction", "2024/01/05 03:04:05,5", Time::Date(2024, 1, 5, 3, 4, 5, 500000000)},
      {"month first", "01/05/2024 13:04:05", Time::Date(2024, 1, 5, 13, 4, 5, 0)},
      {"month first one digit", "1/5/2024 3:04:05", Time::Date(2024, 1, 5, 3, 4, 5, 0)},
      {"leap day", "2024/02/29 00:00:00", Time::Date(2024, 2, 29, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TimeParse(c.text);
    // The streamed error is built only when the assert fails, that is when t holds an error, so
    // t.error() is valid there.
    ASSERT_TRUE(t.has_value()) << t.error().What();
    EXPECT_EQ(*t, c.want) << t->String();
  }
}

TEST(TimeParseTest, Failures) {
  // Refused: month 13, 29 February of a non-leap year, a missing time, a one-digit month with
  // dashes, hour 24, a one-digit minute, a trailing space, and texts that are no date at all.
  for (const char* text : {"2024/13/01 00:00:00", "2023/02/29 00:00:00", "2024/01/05", "2024-1-05 00:00:00",
                           "2024/01/05 24:00:00", "2024/01/05 03:4:05", "2024/01/05 03:04:05 ", "x", ""}) {
    SCOPED_TRACE(text);
    auto t = TimeParse(text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().What(), std::string("cannot parse '") + text + "' as dateTimestr");
  }
}

}  // namespace
}  // namespace kavro::utils
