/*
 * Builds the text of the cal command: a cal(1)-like month grid where each week row starts with its
 * GNSS week number and each day has a day-of-year line below it. GetCalWithOpt turns the
 * positional arguments, the --satsys choice and the current instant into a WeekCalendar. String
 * then chooses one, three or twelve months and stacks the lines that WeekCalendarMonth produces.
 * CalCommand wires these together, and its declare and run closures share one CalOptions object.
 */
#include "cmd/cal.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>

#include "cmd/command.h"
#include "common/gnss_time.h"
#include "common/number_parse.h"

namespace kavro::cmd {

namespace {

// The dates of the tool end with the year 9999.
constexpr int64_t kLastYear = 9999;
constexpr std::string_view kYearRange = "the calendar covers the years 1980 to 9999";

// One --satsys name with the function that gives the start of its week 0; GetCalWithOpt compares
// opts.satsys with name exactly, so the match is case-sensitive.
struct Epoch {
  const char* name;
  Time (*origin)();
};
// Start of week 0 per --satsys text; GLO is computed per month.
constexpr Epoch kEpochs[] = {{"GPS", common::GpsOrigin},
                             {"GAL", common::GalileoOrigin},
                             {"QZS", common::GpsOrigin},
                             {"BDS", common::BeiDouOrigin}};

// Midnight opening the month's first day. WeekCalendarMonth also calls it with month+1 as the
// exclusive end of a month, which is why December there wraps to January of year+1.
Time firstDay(int year, int month) { return Time::Date(year, month, 1, 0, 0, 0, 0); }

// Year and month of t read at a zone offset.
std::pair<int, int> yearMonth(Time t, int offsetSec) {
  // The instant is shifted by the offset before its civil fields are read. For example, with
  // offsetSec 32400, 2024-01-31 23:00 reads as February 2024.
  Civil c = t.Add(kSecond * offsetSec).ToCivil();
  return {c.year, c.month};
}

// Full weeks since the epoch, as computed by common::WeekAndSeconds; WeekCalendarMonth calls it
// only for days not before the epoch.
int64_t gnssWeek(Time t, Time epoch) { return common::WeekAndSeconds(epoch, t).week; }

// 34 is the width of a full week row: six columns for the week number plus seven days of four
// columns each (6 + 7*4 = 34). Longer strings are returned unchanged.
std::string pad34(const std::string& s) { return s.size() >= 34 ? s : s + std::string(34 - s.size(), ' '); }

std::vector<std::string> threeMonthLayout(int year, int month, Time today, bool highlight, Time weekEpoch,
                                          const std::string& sysName) {
  // Neighbouring months wrap across years: month 1 puts December of year-1 on the left, and month
  // 12 puts January of year+1 on the right.
  int ly = month == 1 ? year - 1 : year;
  int lm = month == 1 ? 12 : month - 1;
  int ry = month == 12 ? year + 1 : year;
  int rm = month == 12 ? 1 : month + 1;
  // For GLONASS each side month gets the four-year-cycle epoch of its own year, since a neighbour
  // may fall in another year; the middle month keeps the caller's weekEpoch.
  bool glo = sysName == "GLO";
  auto left = WeekCalendarMonth(ly, lm, today, highlight, glo ? LeapYearDate(ly) : weekEpoch, sysName);
  auto mid = WeekCalendarMonth(year, month, today, highlight, weekEpoch, sysName);
  auto right = WeekCalendarMonth(ry, rm, today, highlight, glo ? LeapYearDate(ry) : weekEpoch, sysName);
  // Months span different numbers of week rows, so shorter blocks are filled with blank 34-column
  // cells up to the longest block. Each row's three cells are joined by four spaces.
  size_t rows = std::max({left.size(), mid.size(), right.size()});
  std::vector<std::string> out;
  out.reserve(rows);
  auto col = [](const std::vector<std::string>& b, size_t i) { return pad34(i < b.size() ? b[i] : std::string()); };
  for (size_t i = 0; i < rows; ++i) out.push_back(col(left, i) + "    " + col(mid, i) + "    " + col(right, i));
  return out;
}

}  // namespace

// Example: 2023 gives 2020-01-01, and 2024 gives 2024-01-01.
Time LeapYearDate(int year) { return Time::Date(year - year % 4, 1, 1, 0, 0, 0, 0); }

std::vector<std::string> WeekCalendarMonth(int year, int month, Time today, bool highlight, Time weekEpoch,
                                           const std::string& sysName) {
  std::vector<std::string> lines;
  Time first = firstDay(year, month);
  Time end = month == 12 ? firstDay(year + 1, 1) : firstDay(year, month + 1);
  std::string title = Sprintf("%s %4d", kMonthNames[month - 1], year);
  // The title is right-aligned in a field of half its length plus 17, which puts its middle near
  // column 17 of the 34-column row. For example, "January 2024" (12 characters) gets a field of
  // 23, so 11 spaces lead it, and sysName goes in front of those.
  lines.push_back(sysName + Sprintf("%*s", static_cast<int>(title.size() / 2 + 17), title));
  lines.push_back("Week   Sun Mon Tue Wed Thu Fri Sat");
  std::string dayLine;
  std::string doyLine;
  for (Time d = first; d.Before(end); d = d.Add(kHour * 24)) {
    Civil c = d.ToCivil();
    // A row opens on the month's first day and on every Sunday. The week number is taken from that
    // opening day, or left blank while the day is before weekEpoch. Only the first row gets 4*wday
    // blank columns, so that day 1 sits under its weekday; a month starting on Wednesday (wday 3)
    // gets 12.
    if (d == first || c.wday == 0) {
      dayLine += d.Before(weekEpoch) ? std::string(6, ' ') : Sprintf("%4d  ", gnssWeek(d, weekEpoch));
      doyLine += std::string(6, ' ');
      dayLine += std::string(4 * static_cast<size_t>(c.wday), ' ');
      doyLine += std::string(4 * static_cast<size_t>(c.wday), ' ');
    }
    // Equality needs both values at midnight, and GetCalWithOpt truncates today to the day for
    // that. The escape pair turns reverse video on and off around the two digits.
    if (highlight && d == today) {
      dayLine += Sprintf("  \x1b[7m%2d\x1b[0m", c.day);
    } else {
      dayLine += Sprintf("  %2d", c.day);
    }
    doyLine += Sprintf(" %03d", c.yday);
    // Saturday ends a row: both lines are flushed and cleared for the next Sunday.
    if (c.wday == 6) {
      lines.push_back(std::move(dayLine));
      lines.push_back(std::move(doyLine));
      dayLine.clear();
      doyLine.clear();
    }
  }
  // If the next month starts on a Sunday, the last row ended on a Saturday and was already
  // flushed. Otherwise the partial last row is still pending here.
  if (end.ToCivil().wday != 0) {
    lines.push_back(std::move(dayLine));
    lines.push_back(std::move(doyLine));
  }
  return lines;
}

std::string WeekCalendar::String() const {
  // The year and month come from date read at dateOffsetSec. This way the default view follows the
  // local calendar, while an explicit month or year is read at offset 0.
  auto [year, month] = yearMonth(date, dateOffsetSec);
  std::vector<std::string> lines;
  switch (layout) {
    case 1: lines = threeMonthLayout(year, month, today, highlight, weekEpoch, sysName); break;
    case 2:
      // Blocks centred on February, May, August and November cover January to December of one
      // year, with a blank line between consecutive blocks.
      for (int m : {2, 5, 8, 11}) {
        if (!lines.empty()) lines.emplace_back();
        auto block = threeMonthLayout(year, m, today, highlight, weekEpoch, sysName);
        lines.insert(lines.end(), block.begin(), block.end());
      }
      break;
    default: lines = WeekCalendarMonth(year, month, today, highlight, weekEpoch, sysName);
  }
  std::string out;
  // The lines are joined with newlines and no trailing one; the run step adds the final newline.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

Result<WeekCalendar> GetCalWithOpt(const std::vector<std::string>& args, const CalOptions& opts, Time now,
                                   int localOffsetSec) {
  WeekCalendar cal;
  // today is cut to the day so that it equals the day the month loop reaches. date starts as today
  // read in the local zone, which gives the current local month when there is no argument or the
  // count is other than one or two.
  cal.today = now.Truncate(kHour * 24);
  cal.date = cal.today;
  cal.dateOffsetSec = localOffsetSec;
  cal.weekEpoch = common::GpsOrigin();
  // A lone year selects the twelve-month layout, read from January 1 of that year.
  if (args.size() == 1) {
    auto y = ParseInt(args[0], 10);
    if (!y || *y < 1980) return Failf("invalid year: %s", args[0]);
    if (*y > kLastYear) return Failf("invalid year: %s: %s", args[0], kYearRange);
    cal.date = firstDay(static_cast<int>(*y), 1);
    cal.dateOffsetSec = 0;
    cal.layout = 2;
  } else if (args.size() == 2) {
    // Two arguments are month then year. Both must parse before any range check, so "13 x" reports
    // the year, not the month.
    auto m = Atoi(args[0]);
    if (!m) return Failf("invalid month: %s, error: %v", args[0], m.error());
    auto y = Atoi(args[1]);
    if (!y) return Failf("invalid year: %s, error: %v", args[1], y.error());
    if (*m < 1 || *m > 12) return Failf("invalid month: %d", *m);
    if (*y < 1980) return Failf("invalid year: %d", *y);
    if (*y > kLastYear) return Failf("invalid year: %d: %s", *y, kYearRange);
    // When the requested month is the current local month, date stays today at the local offset,
    // giving the same result as no arguments. Otherwise the month's first day is read at offset 0.
    auto [ty, tm] = yearMonth(cal.today, localOffsetSec);
    if (!(ty == *y && tm == *m)) {
      cal.date = firstDay(static_cast<int>(*y), static_cast<int>(*m));
      cal.dateOffsetSec = 0;
    }
  }
  bool known = false;
  for (const auto& e : kEpochs) {
    if (opts.satsys == e.name) {
      cal.sysName = e.name;
      cal.weekEpoch = e.origin();
      known = true;
    }
  }
  // GLONASS has no fixed entry. Its epoch is the start of the four-year cycle containing the shown
  // date's year, read at the same offset that String uses.
  if (opts.satsys == "GLO") {
    cal.sysName = "GLO";
    cal.weekEpoch = LeapYearDate(yearMonth(cal.date, cal.dateOffsetSec).first);
    known = true;
  }
  // An unknown name only prints a notice: sysName and weekEpoch keep their GPS defaults, and a
  // calendar is still returned.
  if (!known) std::cout << MessageSprintf("unknown SatSys: '%s'. use GPST instead.\n", opts.satsys);
  // -3 is applied last, so it overrides the twelve-month layout that a lone year selects.
  if (opts.three) cal.layout = 1;
  if (opts.hoff) cal.highlight = false;
  return cal;
}

const std::string& CalHelpText() {
  // Built once on first call; the returned reference stays valid for the rest of the program.
  static const std::string text =
      "\n"
      "cal - displays a GNSS calendar\n"
      "\n"
      "Usage:\n"
      "  kavro cal [Flags] [[month] year]\n"
      "\n"
      "Description:\n"
      "  The tovelin displays a calendar similar to 'cal' command except for displaying \n"
      "  gnss week and doy. For default, tovelin displays only the current month.\n"
      "  If month or year is given, print the specified month / year. In the case only\n"
      "  the year is specified, a gnss calender for one year period is displayed.\n"
      "\n"
      "Flags:\n"
      "  -h, --help help for tovelin\n"
      "  -n, --hoff turns off highlight of today [default: highlight on]\n"
      "  -3         three-month layout that displays previous, current and next months\n"
      "  --satsys   satellite system of GNSS week; 'GPS', 'QZS', 'GAL', 'BDS', or 'GLO' [default: GPS]";
  return text;
}

CommandRow CalCommand() {
  // Shared by the declare and run closures, so the values CLI11 stores while parsing are the ones
  // the run step reads.
  auto opts = std::make_shared<CalOptions>();
  CommandRow row;
  row.name = "cal";
  row.use = "cal";
  row.shortHelp = "Displays a GNSS calendar";
  row.longHelp =
      "The tovelin displays a calendar similar to 'cal' command except for displaying \n"
      "gnss week and doy. For default, tovelin displays only the current month.\n"
      "If month or year is given, print the specified month / year. In the case only\n"
      "the year is specified, a gnss calender for one year period is displayed.";
  row.declare = [opts](CLI::App& app) {
    app.add_option("--satsys", opts->satsys, "satellite system of GNSS week to be shown");
    app.add_flag("-3", opts->three, "three month layout");
    app.add_flag("-n,--hoff", opts->hoff, "turns off highlight of today");
  };
  row.help = [] {
    std::cerr << CalHelpText() << "\n";
    std::cerr.flush();
  };
  row.run = [opts](const CommandContext& ctx) {
    Time now = Time::Now();
    // The zone offset is taken at the same instant and passed in, so GetCalWithOpt itself reads
    // neither the clock nor the zone.
    auto cal = GetCalWithOpt(ctx.args, *opts, now, LocalZoneAt(now).offsetSec);
    // An error is printed on standard output, and the exit status is 1.
    if (!cal) {
      std::cout << cal.error().What() << "\n";
      return 1;
    }
    std::cout << cal->String() << "\n";
    return 0;
  };
  return row;
}

}  // namespace kavro::cmd
