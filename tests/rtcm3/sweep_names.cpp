// The names of the dorvan sweep's cases (stream_sweep.h Case::Name) and their reading back, so
// that every case of every sweep, drawn at random or not, is run again from its name alone.

#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rtcm3/stream_sweep.h"

namespace kavro::testing::sweep {
namespace {

// The day count is floor division: one is taken off when the remainder is negative, so a time
// before zero counts in the day it falls in. The double modulo keeps the index in 0..6, with day
// zero read as "Sun". Example: t = -1 gives 0 - 1 = -1 days, and (-1 % 7 + 7) % 7 = 6, so "Sat".
const char* weekdayName(int64_t t) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const int64_t days = t / kDay - (t % kDay < 0);
  return names[(days % 7 + 7) % 7];
}

// "2d", "26h", "150m".
std::string durationText(int64_t s) {
  // The largest unit that divides s evenly wins. A whole number of days that is also whole hours
  // is still written in days. Twenty-six hours are not whole days but are whole hours, so they
  // read "26h".
  char b[32];
  if (s % kDay == 0) {
    std::snprintf(b, sizeof b, "%lldd", static_cast<long long>(s / kDay));
  } else if (s % 3600 == 0) {
    std::snprintf(b, sizeof b, "%lldh", static_cast<long long>(s / 3600));
  } else {
    std::snprintf(b, sizeof b, "%lldm", static_cast<long long>(s / 60));
  }
  return b;
}

// The seconds of a text of durationText, or of a rate ("30s", "100ms" in ms); -1 when not one.
int64_t durationOf(const std::string& text, bool ms = false) {
  // Reads a run of leading digits and then takes the rest as the unit. A sign, a space or an empty
  // text leaves i at 0 and gives -1.
  size_t i = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // At most twelve digits, so stoll cannot overflow, and n times a day's seconds stays well inside
  // int64_t.
  if (i == 0 || i > 12) return -1;
  const int64_t n = std::stoll(text.substr(0, i));
  const std::string unit = text.substr(i);
  // With ms set, "30s" gives 30000 and "100ms" gives 100. Units of minutes, hours or days give -1
  // here.
  if (ms) return unit == "ms" ? n : unit == "s" ? n * 1000 : -1;
  return unit == "d" ? n * kDay : unit == "h" ? n * 3600 : unit == "m" ? n * 60 : unit == "s" ? n : -1;
}

// Each table's index is the value of its enum, so Name indexes by static_cast<int> and FromName's
// indexOf maps a word back to that value. The reordering of any table changes every name that uses
// it.
const char* const kSystemNames[] = {"G", "R", "E", "J", "C", "GRECJ", "GR", "RE", "RC", "RJ"};
const char* const kLayoutNames[] = {"one-file", "nav,obs", "obs,nav", "split"};
// The entries carry their own leading space and Name appends them directly. FromName adds a space
// before looking a word up, and index 0 ("" for none) is refused there as k <= 0.
const char* const kSecondNames[] = {"", " gap2d", " gap5d", " gap7d", " gap9d", " next-week"};
const char* const kAprNames[] = {"none", "instant", "day", "day-2", "day+2", "day-21", "day+21", "day-90", "day+90"};
const char* const kStrayNames[] = {"",
                                   " stray=1013+7d",
                                   " stray=1013-mjd65535",
                                   " stray=far-week",
                                   " stray=1087-all-bits",
                                   " stray=1020-tb96",
                                   " stray=1020-tb127",
                                   " stray=lone-1020",
                                   " stray=lone-epoch"};
const char* const kDateNames[] = {"", " 1013", " 1013-first", " 1013-later"};

}  // namespace

// Only the date, the weekday and HH:MM of start are written, so seconds of start do not appear.
// ephInterval and resend appear in whole minutes.
std::string Case::Name() const {
  std::string s = CivilText(start).substr(0, 10) + " " + weekdayName(start) + " " + CivilText(start).substr(11, 5) +
                  " +" + durationText(length) + " eph " + std::to_string(ephInterval / 60) + "m/" +
                  (resend == 0 ? std::string("once") : std::to_string(resend / 60) + "m") + " " +
                  kSystemNames[static_cast<int>(systems)];
  // The optional words appear only when the field differs from its default, so FromName starts
  // from a default Case and sets just what it finds.
  if (!gloDayGiven) s += " R-no-day";
  // A nonzero msm7Ms is written in ms and takes precedence over msm7Rate, which is written in
  // seconds.
  s += RateMs() == 0 ? std::string(" no-obs")
       : msm7Ms != 0 ? " obs " + std::to_string(msm7Ms) + "ms"
                     : " obs " + std::to_string(msm7Rate) + "s";
  s += kDateNames[static_cast<int>(with1013)];
  // An interval of 3600 s writes no suffix and 0 writes "/once". For example, every1013 = 7200
  // appends "/2h".
  if (with1013 != With1013::None && every1013 != 3600) s += every1013 == 0 ? "/once" : "/" + durationText(every1013);
  s += std::string(" ") + kLayoutNames[static_cast<int>(layout)] +
       (second == Second::Custom ? " gap" + durationText(gap) : kSecondNames[static_cast<int>(second)]) +
       " apr=" + kAprNames[static_cast<int>(aprdate)] + kStrayNames[static_cast<int>(stray)];
  if (weekField == WeekField::Clock) s += " week=clock";
  if (weekField == WeekField::Resent) s += " week=resent";
  if (stale != 0) s += " stale=" + durationText(stale);
  if (staleOnly) s += " stale-only";
  if (sundayLate != 0) s += " sun-late=" + durationText(sundayLate);
  if (gloEpochDay == GloEpochDay::Unknown) s += " R-dow7";
  if (gloEpochDay == GloEpochDay::UnknownAlone) s += " R-dow7-alone";
  return s;
}

// Reads the words in the fixed order Name writes them, and tests optional words by their leading
// text. Any word it does not expect returns false.
bool Case::FromName(const std::string& text, Case* out) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  size_t i = 0;
  // Past the last word, next gives "". Each later test then fails on it, or the loop over trailing
  // words stops on it.
  auto next = [&]() -> std::string { return i < w.size() ? w[i++] : std::string(); };
  auto indexOf = [](const auto& names, const std::string& x) -> int {
    for (size_t k = 0; k < std::size(names); ++k) {
      if (x == names[k]) return static_cast<int>(k);
    }
    return -1;
  };
  Case c;
  int y, mo, d, h, mi;
  const std::string date = next();
  // The weekday is not checked here. A weekday that does not match the date fails the final
  // comparison with Name.
  next();  // the day of week, which the date gives
  const std::string hm = next();
  if (std::sscanf((date + " " + hm).c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5) return false;
  c.start = Gps(y, mo, d, h, mi);
  std::string x = next();
  // length must be positive. For example, "+26h" gives 93600.
  if (x.empty() || x[0] != '+' || (c.length = durationOf(x.substr(1))) <= 0) return false;
  if (next() != "eph") return false;
  x = next();
  const size_t slash = x.find('/');
  if (slash == std::string::npos || (c.ephInterval = durationOf(x.substr(0, slash))) <= 0) return false;
  c.resend = x.substr(slash + 1) == "once" ? 0 : durationOf(x.substr(slash + 1));
  if (c.resend < 0) return false;
  const int sys = indexOf(kSystemNames, next());
  if (sys < 0) return false;
  c.systems = static_cast<Systems>(sys);
  x = next();
  if (x == "R-no-day") {
    c.gloDayGiven = false;
    x = next();
  }
  if (x == "obs") {
    const int64_t ms = durationOf(next(), true);
    if (ms <= 0) return false;
    // An obs rate that is whole seconds goes to msm7Rate in seconds, and any other goes to msm7Ms.
    if (ms % 1000 == 0) {
      c.msm7Rate = ms / 1000;
    } else {
      c.msm7Ms = ms;
    }
  } else if (x != "no-obs") {
    return false;
  }
  x = next();
  if (x.starts_with("1013")) {
    const size_t sl = x.find('/');
    // With no slash, sl is npos and substr takes the whole word. "1013-first/2h" looks up "
    // 1013-first" (index 2), then every1013 = 7200.
    const int k = indexOf(kDateNames, " " + x.substr(0, sl));
    if (k <= 0) return false;
    c.with1013 = static_cast<With1013>(k);
    if (sl != std::string::npos) {
      c.every1013 = x.substr(sl + 1) == "once" ? 0 : durationOf(x.substr(sl + 1));
      if (c.every1013 < 0) return false;
    }
    x = next();
  }
  const int layout = indexOf(kLayoutNames, x);
  if (layout < 0) return false;
  c.layout = static_cast<Layout>(layout);
  x = next();
  // A table word such as "gap5d" selects its entry. Any other "gapN" is Second::Custom, with gap
  // read from after "gap": "gap26h" gives 93600.
  if (x.starts_with("gap") || x == "next-week") {
    const int k = indexOf(kSecondNames, " " + x);
    if (k > 0) {
      c.second = static_cast<Second>(k);
    } else {
      c.second = Second::Custom;
      if ((c.gap = durationOf(x.substr(3))) <= 0) return false;
    }
    x = next();
  }
  if (!x.starts_with("apr=")) return false;
  const int apr = indexOf(kAprNames, x.substr(4));
  if (apr < 0) return false;
  c.aprdate = static_cast<AprDate>(apr);
  // Trailing words are accepted in any order, and a later one overwrites an earlier one. The
  // comparison with Name below then admits only Name's own order.
  for (x = next(); !x.empty(); x = next()) {
    if (x.starts_with("stray=")) {
      const int k = indexOf(kStrayNames, " " + x);
      if (k <= 0) return false;
      c.stray = static_cast<Stray>(k);
    } else if (x == "week=clock") {
      c.weekField = WeekField::Clock;
    } else if (x == "week=resent") {
      c.weekField = WeekField::Resent;
    } else if (x == "stale-only") {
      c.staleOnly = true;
    } else if (x.starts_with("stale=")) {
      if ((c.stale = durationOf(x.substr(6))) <= 0) return false;
    } else if (x.starts_with("sun-late=")) {
      if ((c.sundayLate = durationOf(x.substr(9))) <= 0) return false;
    } else if (x == "R-dow7") {
      c.gloEpochDay = GloEpochDay::Unknown;
    } else if (x == "R-dow7-alone") {
      c.gloEpochDay = GloEpochDay::UnknownAlone;
    } else {
      return false;
    }
  }
  // Only the text Name() gives of the case is its name.
  if (c.Name() != text) return false;
  *out = c;
  // out is written only after every check, so a failed read leaves *out as it was.
  return true;
}

}  // namespace kavro::testing::sweep
