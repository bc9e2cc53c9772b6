// The GNSS calendar: layouts, week epochs, argument errors and highlighting.

#include "cmd/cal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::cmd {
namespace {

using testing::RunKavro;
using testing::RunResult;

// Splits on newlines with getline, so a trailing newline adds no empty last element and the count
// equals the printed rows; an empty string gives an empty vector.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Runs the built binary as "kavro cal …" with HOME set to a temporary folder owned by the fixture
// and TZ set to UTC, so "today" and the current month come from the UTC date.
class CalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  // Takes args by value so "cal" can be put in front without touching the caller's list.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "cal");
    return RunKavro(args, {{"HOME", home_.Path().string()}, {"TZ", "UTC"}});
  }
  testing::TempDir home_;
};

// January 1, 2024 falls on a Monday, so the first row of GPS week 2295 leaves the Sunday cell
// blank. Each week row is followed by a row of three-digit day-of-year numbers, two title lines
// come first, and 2 + 5 × 2 gives 12 lines.
TEST_F(CalRunTest, OneMonth) {
  RunResult r = Run({"1", "2024"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "GPS           January 2024\n"
            "Week   Sun Mon Tue Wed Thu Fri Sat\n"
            "2295         1   2   3   4   5   6\n"
            "           001 002 003 004 005 006\n"
            "2296     7   8   9  10  11  12  13\n"
            "       007 008 009 010 011 012 013\n"
            "2297    14  15  16  17  18  19  20\n"
            "       014 015 016 017 018 019 020\n"
            "2298    21  22  23  24  25  26  27\n"
            "       021 022 023 024 025 026 027\n"
            "2299    28  29  30  31\n"
            "       028 029 030 031\n");
  EXPECT_EQ(r.err, "");
}

// March 2024 starts on a Friday and ends in a sixth week, giving 2 + 6 × 2 = 14 lines. In the leap
// year, March 1 is day 31 + 29 + 1 = 061 and March 31 is day 091. Every cell is four characters
// wide after a six-character week column.
TEST_F(CalRunTest, SixWeekRows) {
  auto lines = splitLines(Run({"3", "2024"}).out);
  ASSERT_EQ(lines.size(), 14u);
  // Friday 1 and Saturday 2 after five empty cells.
  EXPECT_EQ(lines[2], "2303  " + std::string(5 * 4, ' ') + "   1   2");
  EXPECT_EQ(lines[3], "      " + std::string(5 * 4, ' ') + " 061 062");
  EXPECT_EQ(lines[12], "2308    31");
  EXPECT_EQ(lines[13], "       091");
}

// "-3 2 2024" shows January to March around February. Each month is padded to 34 characters and
// columns are joined by four blanks, so every line is 34 × 3 + 8 = 110 characters. Shorter months
// are filled with 34-blank rows down to March's sixth week.
TEST_F(CalRunTest, ThreeMonths) {
  auto lines = splitLines(Run({"-3", "2", "2024"}).out);
  ASSERT_EQ(lines.size(), 14u);
  auto pad = [](std::string s) { return s + std::string(34 - s.size(), ' '); };
  EXPECT_EQ(lines[0], pad("GPS           January 2024") + "    " + pad("GPS          February 2024") + "    " +
                          pad("GPS            March 2024"));
  for (const auto& l : lines) EXPECT_EQ(l.size(), 34u * 3 + 8) << l;
  const std::string blank(34, ' ');
  EXPECT_EQ(lines[12], blank + "    " + blank + "    " + "2308    31                        ");
  EXPECT_EQ(lines[13], blank + "    " + blank + "    " + "       091                        ");
}

TEST_F(CalRunTest, OneYear) {
  auto lines = splitLines(Run({"2024"}).out);
  // Four three-month blocks, each as tall as its tallest month (March and June 2024 have six
  // week rows, the others at most five), with one empty line between two blocks.
  ASSERT_EQ(lines.size(), 14u + 14 + 12 + 12 + 3);
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[29], "");
  EXPECT_EQ(lines[42], "");
  EXPECT_TRUE(lines[0].starts_with("GPS           January 2024")) << lines[0];
  EXPECT_TRUE(lines[15].starts_with("GPS            April 2024 ")) << lines[15];
  EXPECT_NE(lines[43].find("December 2024"), std::string::npos);
  EXPECT_NE(lines.back(), "");

  // With -3 and a year alone, the first title row runs from December 2023 to February 2024.
  lines = splitLines(Run({"-3", "2024"}).out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("GPS          December 2023")) << lines[0];
  EXPECT_NE(lines[0].find("February 2024"), std::string::npos);
  EXPECT_EQ(lines[0].find("March"), std::string::npos);
}

// Each case fixes which check wins when several fail. A month that is not a number is caught
// before the year is converted, the year is converted before the month's range is checked, and the
// month's range is checked before the year's.
TEST_F(CalRunTest, ArgumentErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {"month zero", {"0", "2024"}, "invalid month: 0\n"},
      {"month thirteen", {"13", "2024"}, "invalid month: 13\n"},
      {"negative month after --", {"--", "-1", "2024"}, "invalid month: -1\n"},
      {"year alone too early", {"1979"}, "invalid year: 1979\n"},
      {"year alone not a number", {"20x4"}, "invalid year: 20x4\n"},
      {"year too early", {"1", "1979"}, "invalid year: 1979\n"},
      {"month not a number", {"x", "2024"}, "invalid month: x, error: not a whole number: \"x\"\n"},
      {"month conversion before year conversion", {"x", "y"}, "invalid month: x, error: not a whole number: \"x\"\n"},
      {"year conversion before month range", {"13", "y"}, "invalid year: y, error: not a whole number: \"y\"\n"},
      {"month range before year range", {"13", "1979"}, "invalid month: 13\n"},
      // Past 9999 the dates of the tool end; a year too large for 32 bits must not wrap.
      {"year alone too late", {"10000"}, "invalid year: 10000: the calendar covers the years 1980 to 9999\n"},
      {"year too late", {"1", "9999999999"}, "invalid year: 9999999999: the calendar covers the years 1980 to 9999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out);
    // Errors go to standard output with status 1; standard error stays empty.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
  }
}

// Three positional arguments fall back to the current month, the same as a run with only a flag.
// The title rows of both runs must match and carry the current year.
TEST_F(CalRunTest, ExtraArgumentsShowTheCurrentMonth) {
  Time now = Time::Now();
  RunResult a = Run({"1", "2", "3"});
  RunResult b = Run({"--hoff"});
  EXPECT_EQ(a.status, 0);
  auto la = splitLines(a.out);
  auto lb = splitLines(b.out);
  ASSERT_FALSE(la.empty());
  ASSERT_FALSE(lb.empty());
  EXPECT_EQ(la[0], lb[0]);
  EXPECT_NE(la[0].find(std::to_string(now.ToCivil().year)), std::string::npos);
}

// System names match case-sensitively: "gps" is unknown while "GPS" is accepted. A warning is
// printed on standard output before the GPS calendar.
TEST_F(CalRunTest, UnknownSystemFallsBackToGPS) {
  RunResult r = Run({"--satsys", "gps", "1", "2024"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("unknown SatSys: 'gps'. use GPST instead.\nGPS           January 2024\n")) << r.out;
}

TEST_F(CalRunTest, WeekEpochs) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> weekCells;  // the first six characters of each week row
  };
  const Case cases[] = {
      {"BDS starts on 2006-01-01",
       {"--satsys", "BDS", "1", "2006"},
       {"   0  ", "   1  ", "   2  ", "   3  ", "   4  "}},
      {"BDS before its epoch", {"--satsys", "BDS", "12", "2005"}, {"      ", "      ", "      ", "      ", "      "}},
      {"GAL", {"--satsys", "GAL", "8", "1999"}, {"      ", "      ", "      ", "   0  ", "   1  "}},
      {"GLO counts from the leap year",
       {"--satsys", "GLO", "1", "2025"},
       {"  52  ", "  52  ", "  53  ", "  54  ", "  55  "}},
      {"QZS", {"--satsys", "QZS", "1", "2024"}, {"2295  ", "2296  ", "2297  ", "2298  ", "2299  "}},
      // More than 292 years after the epoch, where a difference in nanoseconds saturates.
      {"GPS after 2272", {"--satsys", "GPS", "1", "2300"}, {"16696 ", "16697 ", "16698 ", "16699 ", "16700 "}},
      {"GAL after 2291", {"--satsys", "GAL", "1", "2300"}, {"15672 ", "15673 ", "15674 ", "15675 ", "15676 "}},
      {"BDS after 2298", {"--satsys", "BDS", "1", "2300"}, {"15340 ", "15341 ", "15342 ", "15343 ", "15344 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.args);
    auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 2 + 2 * c.weekCells.size());
    EXPECT_TRUE(lines[0].starts_with(c.args[1])) << lines[0];
    for (size_t i = 0; i < c.weekCells.size(); ++i) EXPECT_EQ(lines[2 + 2 * i].substr(0, 6), c.weekCells[i]);
  }
}

// Help goes only to standard error with status 0, whether it is asked for with --help, -h or
// "kavro help cal".
TEST_F(CalRunTest, HelpGoesToStandardError) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, CalHelpText() + "\n");
  }
  RunResult r = RunKavro({"help", "cal"}, {{"HOME", home_.Path().string()}});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, CalHelpText() + "\n");
  EXPECT_TRUE(r.err.starts_with("\ncal - displays a GNSS calendar\n\nUsage:\n  kavro cal [Flags] [[month] year]\n"));
}

// A highlighted day is two blanks, then the reverse-video escape, then the day in %2d, then the
// reset escape. With -n the output contains no escape sequence at all.
TEST_F(CalRunTest, TodayIsHighlightedUnlessTurnedOff) {
  Civil today = Time::Now().ToCivil();
  std::string cell = Sprintf("  \x1b[7m%2d\x1b[0m", today.day);
  RunResult on = Run({});
  RunResult off = Run({"-n"});
  // The run may cross midnight; accept the next day's highlight then.
  if (on.out.find(cell) == std::string::npos && Time::Now().ToCivil().day != today.day) GTEST_SKIP();
  EXPECT_NE(on.out.find(cell), std::string::npos) << on.out;
  EXPECT_EQ(off.out.find("\x1b["), std::string::npos);
}

// ---- in-process: a fixed "today" ----

TEST(WeekCalendarTest, HighlightEscapesCountInThePadding) {
  // Runs in process with a fixed "now" and a zone offset of 0 seconds, so February 14 is the
  // highlighted cell.
  Time now = Time::Date(2024, 2, 14, 10, 0, 0, 0);
  auto cal = GetCalWithOpt({}, CalOptions{}, now, 0);
  ASSERT_TRUE(cal.has_value());
  auto lines = splitLines(cal->String());
  EXPECT_EQ(lines[0], "GPS          February 2024");
  EXPECT_EQ(lines[6], "2301    11  12  13  \x1b[7m14\x1b[0m  15  16  17");

  CalOptions three;
  three.three = true;
  cal = GetCalWithOpt({}, three, now, 0);
  ASSERT_TRUE(cal.has_value());
  lines = splitLines(cal->String());
  // The escape bytes count toward the 34-character column: the highlighted row is 42 bytes
  // wide, longer than the column, so no padding follows it and the right column comes straight
  // after the four blanks.
  const std::string mid = "2301    11  12  13  \x1b[7m14\x1b[0m  15  16  17";
  ASSERT_GE(lines.size(), 7u);
  // The middle column starts at 34 + 4 = 38. The two escapes add 4 + 4 bytes, so the row is 42
  // bytes and runs straight into the separator.
  EXPECT_EQ(lines[6].substr(38, mid.size() + 4), mid + "    ");
  // The highlighted row is exactly the 8 escape bytes longer than its neighbour.
  EXPECT_EQ(lines[6].size(), lines[5].size() + 8);
}

TEST(WeekCalendarTest, TodayIsTheUTCDateReadInTheLocalZone) {
  // 2024-03-31 20:00 at UTC-5 is 2024-04-01 01:00 UTC: today is April 1 (UTC), read locally as
  // March 31, so the current month shown is March and nothing in it is highlighted.
  Time now = Time::Date(2024, 4, 1, 1, 0, 0, 0);
  // The last argument is the zone offset in seconds: -5 × 3600 is UTC-5.
  auto cal = GetCalWithOpt({}, CalOptions{}, now, -5 * 3600);
  ASSERT_TRUE(cal.has_value());
  std::string s = cal->String();
  EXPECT_TRUE(s.starts_with("GPS            March 2024\n")) << s;
  EXPECT_EQ(s.find("\x1b["), std::string::npos);

  // Asking for that month explicitly keeps "today" as the date.
  cal = GetCalWithOpt({"3", "2024"}, CalOptions{}, now, -5 * 3600);
  ASSERT_TRUE(cal.has_value());
  // The stored date stays April 1 at midnight, the UTC day, while March is the month displayed.
  EXPECT_EQ(cal->date, Time::Date(2024, 4, 1, 0, 0, 0, 0));
  EXPECT_TRUE(cal->String().starts_with("GPS            March 2024\n"));
}

TEST(WeekCalendarTest, MonthTitleFieldWidth) {
  // A default Time is passed as today, so nothing is highlighted. The title shows the name it is
  // given ("GAL") even with the 1980-01-06 epoch.
  auto lines = WeekCalendarMonth(2024, 5, Time(), false, Time::Date(1980, 1, 6, 0, 0, 0, 0), "GAL");
  // "May 2024" is 8 characters: right-aligned in 8 / 2 + 17 = 21.
  EXPECT_EQ(lines[0], "GAL" + std::string(13, ' ') + "May 2024");
}

}  // namespace
}  // namespace kavro::cmd
