// Time layouts of the CSV export: the user's time format turned into fields and times written
// in it.

#include "csv/time_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace kavro::csv {
namespace {

// The fraction is 890'123'456 ns, so a seven-decimal layout shows .8901234, with the last digits
// dropped rather than rounded.
const Time kT = Time::Date(2021, 3, 4, 5, 6, 7, 890'123'456);

// Each case checks both the formatted kT and Length. Length follows the text written, not the
// pattern: HH:MM:SS is 8 characters but writes 16.
TEST(ConvertTimeFormatTest, Patterns) {
  struct Case {
    const char* name;
    const char* format;
    const char* want;  // kT in the layout
    size_t length;     // heading width
  };
  const Case cases[] = {
      {"default", "YYYY-mm-dd HH:MM:SS.SSS", "2021-03-04 05:06:07.890", 23},
      {"empty stands for the default", "", "2021-03-04 05:06:07.890", 23},
      {"yyyy", "yyyy", "2021", 4},
      {"YY and mm", "YY/mm", "21/03", 5},
      {"yy and the single letters", "yy-m-d h:M", "21-3-4 05:6", 11},
      {"dd", "dd.mm.", "04.03.", 6},
      {"hours in all four spellings", "HH hh H h", "05 05 05 05", 11},
      {"MM", "HH:MM", "05:06", 5},
      {"SS without a point: seven decimals", "HH:MM:SS", "05:06:07.8901234", 16},
      {"slashes", "YYYY/mm/dd HH:MM:SS", "2021/03/04 05:06:07.8901234", 27},
      {"S without a point", "M:S", "6:7.8901234", 11},
      {"ss without a point", "ss", "07.8901234", 10},
      {"s without a point", "s", "7.8901234", 9},
      {"SS. and two decimals", "SS.SS", "07.89", 5},
      {"S. and one decimal", "S.S", "7.8", 3},
      {"ss. and three decimals", "ss.sss", "07.890", 6},
      {"s. and none", "s.", "7.", 2},
      {"five Y: the fifth stands", "YYYYY", "2021Y", 5},
      {"minutes twice", "MMM", "066", 3},
      {"other characters and digits stand as they are", "T1 YYYY", "T1 2021", 7},
      {"no pattern", "xyz-", "xyz-", 4},
      {"a character of several bytes counts one", "YYYY\xe5\xb9\xb4", "2021\xe5\xb9\xb4", 5},
      {"a decimal away from the point is a 0", "SS.S-S", "07.8-0", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeLayout l = convertTimeFormat(c.format);
    EXPECT_EQ(l.Format(kT), c.want);
    EXPECT_EQ(l.Length(), c.length);
  }
}

// Rounded, 999'999'999 ns would carry into the next year. Cut, it keeps 23:59:59.999 with three
// decimals and 59.9999999 with seven.
TEST(ConvertTimeFormatTest, DecimalsAreCutNotRounded) {
  const Time late = Time::Date(2021, 12, 31, 23, 59, 59, 999'999'999);
  EXPECT_EQ(convertTimeFormat("").Format(late), "2021-12-31 23:59:59.999");
  EXPECT_EQ(convertTimeFormat("SS").Format(late), "59.9999999");
}

// As the cases show, each byte that is not a UTF-8 continuation byte counts one. A two-byte or a
// three-byte character therefore adds one, and a lone continuation byte adds nothing.
TEST(TextWidthTest, CountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t want;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "G01", 3},
      {"two-byte character", "\xc3\xa9l", 2},
      {"three-byte character", "\xe5\xb9\xb4", 1},
      {"a lone continuation byte adds none", "a\x80", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextWidth(c.text), c.want);
  }
}

}  // namespace
}  // namespace kavro::csv
