/*
 * Checks ParseDuration against two tables: strings it must turn into a signed nanosecond count,
 * and strings it must refuse with an exact error text. Each accepted string is a sign, a number
 * with an optional fraction, and a unit, and several of these can be chained, as in "1h30m".
 */
#include "utils/duration_parse.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

TEST(ParseDurationTest, Accepted) {
  struct Case {
    const char* in;
    int64_t ns;
  };
  // Each unit is scaled before the parts are summed, so "1h30m" is 3600 s + 1800 s = 5400 s, which
  // is 5'400'000'000'000 ns. "0" is the one accepted string without a unit.
  const Case cases[] = {
      // clang-format off
      {"120s", 120'000'000'000}, {"2m0s", 120'000'000'000}, {"1h30m", 5'400'000'000'000},
      {"1.5h", 5'400'000'000'000}, {"-90ms", -90'000'000}, {"+5s", 5'000'000'000}, {"0", 0},
      {"0.001000s", 1'000'000}, {"-0.001000s", -1'000'000}, {"1us", 1000}, {"1\u00b5s", 1000}, {"1\u03bcs", 1000},
      {"3ns", 3}, {".5s", 500'000'000}, {"5.s", 5'000'000'000}, {"300.000000s", 300'000'000'000},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = ParseDuration(c.in);
    // ASSERT ends the case before d is dereferenced, and it prints the parser's own message.
    ASSERT_TRUE(d.has_value()) << d.error().What();
    EXPECT_EQ(d->Nanoseconds(), c.ns);
  }
}

TEST(ParseDurationTest, Rejected) {
  struct Case {
    const char* in;
    const char* msg;
  };
  // "9999999999h" is about 3.6e22 ns, which is past the int64 limit of about 9.2e18, so it is
  // refused as not a duration. "1.5.3s" is refused as having no unit.
  const Case cases[] = {
      {"300", "duration without a unit: \"300\""},
      {"", "not a duration: \"\""},
      {"s", "not a duration: \"s\""},
      {"2d", "unknown unit \"d\" in duration \"2d\""},
      {"NaNs", "not a duration: \"NaNs\""},
      {"+Infs", "not a duration: \"+Infs\""},
      {"1.5.3s", "duration without a unit: \"1.5.3s\""},
      {"9999999999h", "not a duration: \"9999999999h\""},
      {" 5s", "not a duration: \" 5s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = ParseDuration(c.in);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().What(), c.msg);
  }
}

}  // namespace
}  // namespace kavro::utils
