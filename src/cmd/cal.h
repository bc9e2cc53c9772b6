#pragma once
// The GNSS week calendar: months laid out like cal(1), with the GNSS week of every row and the
// day of year of every day.

#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::cmd {

/// A calendar to print.
struct WeekCalendar {
  std::string sysName = "GPS";  ///< label in front of every month title
  bool highlight = true;        ///< reverse video on today's day
  Time date;                    ///< the date whose month, three months or year are shown
  int dateOffsetSec = 0;        ///< zone offset (east, s) in which date's year and month are read
  int layout = 0;               ///< 0 one month, 1 three months, 2 one year
  Time weekEpoch;               ///< start of week 0
  Time today;                   ///< 00:00 UTC of the current UTC date

  std::string String() const;
};

/// Options of the cal command.
struct CalOptions {
  std::string satsys = "GPS";
  bool three = false;
  bool hoff = false;
};

/// The calendar for the arguments ([[month] year]); now is the current instant and
/// localOffsetSec the local zone's offset at that instant. Notices go to standard output.
Result<WeekCalendar> GetCalWithOpt(const std::vector<std::string>& args, const CalOptions& opts, Time now,
                                   int localOffsetSec);

/// One month: title, weekday names, then a week line and a day-of-year line per week row.
std::vector<std::string> WeekCalendarMonth(int year, int month, Time today, bool highlight, Time weekEpoch,
                                           const std::string& sysName);

/// January 1 of the year minus the year modulo 4 (the GLONASS four-year cycle).
Time LeapYearDate(int year);

/// The help text of cal (written on standard error).
const std::string& CalHelpText();

}  // namespace kavro::cmd
