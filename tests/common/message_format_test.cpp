/*
 * Table-driven tests pin the exact text Sprintf produces for each verb, flag, width and precision.
 * They cover the markers for missing, extra and mismatched arguments, and the spelling of NaN,
 * infinities, containers, durations and times. A second test checks that Errorf with %w both puts
 * the cause's text into the message and keeps the cause reachable, so Is still matches it through
 * a further Wrap layer.
 */
#include "common/message_format.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro {
namespace {

TEST(SprintfTest, VerbsFollowTheirRules) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<int> list{1, 2, 3};
  const std::vector<std::string> strs{"a", "b"};
  const std::map<std::string, int> m{{"x", 1}, {"y", 2}};
  // Every Sprintf call runs while the array is built, and the loop below only compares, with
  // SCOPED_TRACE naming the failing case. The %v float cases mark the switch to exponent form:
  // 100000.0 prints plainly but 1000000.0 becomes 1e+06, and 123456789.0 becomes 1.23456789e+08
  // with all its digits kept.
  const Case cases[] = {
      {"plain %s", Sprintf("a %s b", "x"), "a x b"},
      {"%d", Sprintf("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, -42, 7), "42|   42|42   |-0042|+7"},
      {"%f", Sprintf("%f|%.3f|%14.3f|%4.2f", 1.5, -0.0005, 1234.5678, 2.1), "1.500000|-0.001|      1234.568|2.10"},
      {"%v float", Sprintf("%v %v %v %v %v", 1.0, 0.1, 1e21, 1e-5, 123456789.0), "1 0.1 1e+21 1e-05 1.23456789e+08"},
      {"%v float small exp", Sprintf("%v %v", 100000.0, 1000000.0), "100000 1e+06"},
      {"NaN and Inf", Sprintf("%v %v %v %f %5.1f", nan, inf, -inf, nan, nan), "NaN +Inf -Inf NaN   NaN"},
      {"%e %g", Sprintf("%e|%.3e|%g|%.3g", 1234.5678, 0.000123, 0.0001, 1234.5678),
       "1.234568e+03|1.230e-04|0.0001|1.23e+03"},
      {"%q", Sprintf("%q", "a\"b\n\x01"), "\"a\\\"b\\n\\x01\""},
      {"%q controls", Sprintf("%q", "\x7f\xC2\x85\xC2\xAD"), "\"\\x7f\\u0085\\u00ad\""},
      {"%c", Sprintf("%c%c", 'G', 0x4E16), "G\xE4\xB8\x96"},
      {"%x", Sprintf("%x %X %x", 255, 255, "ab"), "ff FF 6162"},
      {"lists", Sprintf("%v %v %q", list, strs, strs), "[1 2 3] [a b] [\"a\" \"b\"]"},
      {"map", Sprintf("%v", m), "map[x:1 y:2]"},
      {"bool", Sprintf("%v %t", true, false), "true false"},
      {"percent", Sprintf("100%%"), "100%"},
      {"missing", Sprintf("%d %s", 1), "1 %!s(MISSING)"},
      {"extra", Sprintf("%d", 1, 2), "1%!(EXTRA int=2)"},
      {"bad verb", Sprintf("%d", "x"), "%!d(string=x)"},
      {"width string", Sprintf("[%3s][%-3s][%.2s]", "a", "b", "xyz"), "[  a][b  ][xy]"},
      {"char as number", Sprintf("%v %d", 'A', 'A'), "65 65"},
      {"duration", Sprintf("%v %v %v %v", kSecond * 300, kMinute * 2, kMillisecond * 300, Duration(0)),
       "5m0s 2m0s 300ms 0s"},
      {"time", Sprintf("%v", Time::Date(2021, 3, 4, 5, 6, 7, 0)), "2021-03-04 05:06:07 +0000 UTC"},
      {"time fraction", Sprintf("%v", Time::Date(2021, 3, 4, 5, 6, 7, 500000000)), "2021-03-04 05:06:07.5 +0000 UTC"},
      {"zero time", Sprintf("%v", Time()), "0001-01-01 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // got comes first, so a failure shows the produced text before the expected one.
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ErrorfTest, WrapKeepsCauseAndText) {
  const Error base("rinex: Invalid epoch record", ErrCode::InvalidEpochRecord);
  // %w writes the cause's text as %v would and also records it as e.cause. The expected text shows
  // %q putting quotes around a.rnx.
  Error e = Errorf("failed to read %q: %w", "a.rnx", base);
  EXPECT_EQ(e.What(), "failed to read \"a.rnx\": rinex: Invalid epoch record");
  ASSERT_NE(e.cause, nullptr);
  EXPECT_TRUE(Is(e, base));
  EXPECT_TRUE(Is(e, ErrCode::InvalidEpochRecord));
  // Wrap prefixes its context and ": ". Is still finds base one level deeper, through the cause
  // chain.
  Error w = Wrap(e, "cmd.mergeObs");
  EXPECT_EQ(w.What(), "cmd.mergeObs: failed to read \"a.rnx\": rinex: Invalid epoch record");
  EXPECT_TRUE(Is(w, base));
  // An unrelated error with different text does not match base.
  EXPECT_FALSE(Is(Error("other"), base));
  // %v on an Error prints exactly What().
  EXPECT_EQ(Sprintf("err=%v", e), "err=" + e.What());
}

}  // namespace
}  // namespace kavro
