/*
 * Checks the text helpers used when the page is generated. These are timestamps with milliseconds,
 * and a writer that must produce the same text while reusing the date it wrote last. They also
 * include the rule for gaps between epochs and HTML escaping of file names.
 */
#include "viewer/generator/literal_format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kavro::viewer {
namespace {

TEST(TimeTextTest, MillisecondsAreCutNotRounded) {
  struct Case {
    const char* name;
    Time t;
    const char* want;
  };
  // The fraction is cut to whole milliseconds, so .7899 gives .789 and 59.999999999 stays in the
  // same second.
  const Case cases[] = {
      {"fraction cut", Time::Date(2020, 6, 25, 12, 34, 56, 789900000), "2020-06-25T12:34:56.789"},
      {"just below the next second", Time::Date(2020, 6, 25, 23, 59, 59, 999999999), "2020-06-25T23:59:59.999"},
      {"whole second", Time::Date(2024, 3, 31, 2, 30, 0, 0), "2024-03-31T02:30:00.000"},
      {"GPS start", Time::Date(1980, 1, 6, 0, 0, 0, 0), "1980-01-06T00:00:00.000"},
      {"leap day", Time::Date(2024, 2, 29, 1, 2, 3, 4000000), "2024-02-29T01:02:03.004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeText(c.t), c.want);
  }
}

// The writer for long runs keeps the date of the last day: it must follow every change of day,
// forwards and back.
TEST(TimeTextWriterTest, SameTextAsTimeText) {
  // The times cross midnight forwards and back, cross a year, and go to the Unix epoch and the
  // zero Time, so a kept date must be redone at each change.
  const Time times[] = {Time::Date(2020, 6, 24, 23, 59, 59, 999000000),
                        Time::Date(2020, 6, 25, 0, 0, 0, 0),
                        Time::Date(2020, 6, 25, 12, 34, 56, 789900000),
                        Time::Date(2020, 6, 24, 0, 0, 30, 0),
                        Time::Date(2021, 1, 1, 0, 0, 0, 1000000),
                        Time::Date(1970, 1, 1, 0, 0, 0, 0),
                        Time()};
  TimeTextWriter w;
  for (const Time& t : times) {
    std::string out = "<";
    // Append adds to the end of out, so the leading "<" must survive.
    w.Append(out, t);
    EXPECT_EQ(out, "<" + TimeText(t));
  }
}

TEST(GapRuleTest, StrictlyMoreThanTenMinutes) {
  const Time t0 = Time::Date(2024, 1, 1, 0, 0, 0, 0);
  // A gap needs strictly more than 600 s: exactly 600 s is not one, while 600 s plus 1 ns is.
  EXPECT_FALSE(IsGap(t0, t0.Add(kSecond * 30)));
  EXPECT_FALSE(IsGap(t0, t0.Add(kSecond * 600)));
  EXPECT_TRUE(IsGap(t0, t0.Add(kSecond * 600 + kNanosecond)));
  EXPECT_TRUE(IsGap(t0, t0.Add(kSecond * 601)));
  EXPECT_TRUE(IsGap(Time::Unix(0), t0));
}

TEST(HtmlEscapeTest, FileNamesCannotAddMarkup) {
  EXPECT_EQ(HtmlEscape("a.obs"), "a.obs");
  // &, <, > and both kinds of quote become entities, so a name cannot open a tag or close an
  // attribute.
  EXPECT_EQ(HtmlEscape("<img src=x onerror='alert(1)'>&\".rnx"),
            "&lt;img src=x onerror=&#39;alert(1)&#39;&gt;&amp;&#34;.rnx");
  // Each name is escaped, then the names are joined with the separator; an empty list gives an
  // empty string.
  EXPECT_EQ(FileNamesText({"a.obs", "<b>.obs"}, ", "), "a.obs, &lt;b&gt;.obs");
  EXPECT_EQ(FileNamesText({"x", "y"}, ","), "x,y");
  EXPECT_EQ(FileNamesText({}, ","), "");
}

}  // namespace
}  // namespace kavro::viewer
