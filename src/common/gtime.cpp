/*
 * Calendar and duration arithmetic for Time and Duration. A Time is whole seconds since 0001-01-01
 * UTC plus a nanosecond part. DaysFromCivil and ToCivil convert between that day count and
 * proleptic Gregorian dates, so Date, ToCivil and String number days the same way. Duration is one
 * signed nanosecond count; its String writes digits backwards into a fixed buffer through fmtFrac
 * and fmtInt. LocalZoneAt is the only code here that asks the system for zone data.
 */
#include "common/gtime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace kavro {
namespace {

constexpr int64_t kSecPerDay = 86400;

// Divides rounding toward negative infinity, unlike C++ truncation. floorDiv(-1, 12) is -1, so
// month and second carries in Date, and day counts before the zero time, come out right.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A fraction of a second, ".5", ".000123": with trim, trailing zeros cut and zero empty.
std::string fraction(int32_t nsec, int digitsMax, bool trim) {
  if (nsec == 0 && trim) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09d", nsec);
  // Keeps only the leading digitsMax of the nine digits. 500000000 with 9 digits and trim becomes
  // ".5".
  std::string f(buf, static_cast<size_t>(digitsMax));
  if (trim) {
    while (!f.empty() && f.back() == '0') f.pop_back();
    if (f.empty()) return "";
  }
  std::string out(1, '.');
  out += f;
  return out;
}

// Writes the fraction of v (prec digits, trailing zeros dropped) backwards into
// buf ending at w; returns the new start and v without the fraction.
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  bool print = false;
  // Consumes exactly prec low digits whatever is printed, so v leaves with only the integer part.
  // Zeros below the first non-zero digit are skipped: 1500000000 with prec 9 writes ".5" and
  // leaves v at 1.
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

// Writes v in decimal backwards into buf ending at w.
size_t fmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[(month - 1) % 12];
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Hinnant's days_from_civil, shifted to count from 0001-01-01.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 719162;
}

// ---- Duration ----

std::string Duration::String() const {
  // Largest unit first ("1h2m3.5s"), written backwards into a fixed buffer.
  if (ns_ == 0) return "0s";
  char buf[32];
  size_t w = sizeof buf;
  bool neg = ns_ < 0;
  // Negated in unsigned arithmetic so the smallest int64 still yields its magnitude.
  uint64_t u = neg ? static_cast<uint64_t>(0) - static_cast<uint64_t>(ns_) : static_cast<uint64_t>(ns_);
  // Below one second the unit follows the size: 1500 ns takes prec 3 and prints "1.5µs".
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    if (u < 1000ULL) {
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      buf[--w] = '\xB5';  // "µ" in UTF-8
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    // Only the seconds below a minute are written here. Minutes and hours follow while the
    // remaining count is non-zero, so 90 s prints "1m30s" and 3600 s prints "1h0m0s".
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Duration Duration::Truncate(Duration m) const {
  if (m.ns_ <= 0) return *this;
  // C++ % keeps the sign of ns_, so this moves toward zero: -15 truncated to 10 gives -10.
  return Duration(ns_ - ns_ % m.ns_);
}

Duration Duration::Round(Duration m) const {
  if (m.ns_ <= 0) return *this;
  int64_t r = ns_ % m.ns_;
  if (ns_ < 0) {
    r = -r;
    // Works on the magnitude of the remainder: -15 rounded to 10 has r 5, not below half, so it
    // goes to -20. The d1 < ns_ test catches wraparound and saturates instead.
    if (r + r < m.ns_) return Duration(ns_ + r);
    int64_t d1 = ns_ - m.ns_ + r;
    if (d1 < ns_) return Duration(d1);
    return Duration(std::numeric_limits<int64_t>::min());
  }
  // Halves go up: 15 rounded to 10 gives 20. If the addition overflows, d1 is not above ns_ and
  // the result saturates at the largest Duration.
  if (r + r < m.ns_) return Duration(ns_ - r);
  int64_t d1 = ns_ + m.ns_ - r;
  if (d1 > ns_) return Duration(d1);
  return Duration(std::numeric_limits<int64_t>::max());
}

Duration Duration::Abs() const {
  if (ns_ >= 0) return *this;
  // The smallest int64 has no positive counterpart, so it saturates.
  if (ns_ == std::numeric_limits<int64_t>::min()) return Duration(std::numeric_limits<int64_t>::max());
  return Duration(-ns_);
}

Duration DurationFromSeconds(double s) { return Duration(static_cast<int64_t>(std::llround(s * 1e9))); }

// ---- Time ----

Time Time::Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t min, int64_t sec, int64_t nsec) {
  // Normalise: month into year, nsec into sec, sec into min, min into hour, hour into day.
  int64_t m = month - 1;
  // floorDiv keeps m in 0..11: month 13 gives m 12, then year + 1 and m 0 (January); month 0 gives
  // December of the previous year.
  year += floorDiv(m, 12);
  m -= floorDiv(m, 12) * 12;
  sec += floorDiv(nsec, 1000000000);
  nsec -= floorDiv(nsec, 1000000000) * 1000000000;
  min += floorDiv(sec, 60);
  sec -= floorDiv(sec, 60) * 60;
  hour += floorDiv(min, 60);
  min -= floorDiv(min, 60) * 60;
  day += floorDiv(hour, 24);
  hour -= floorDiv(hour, 24) * 24;
  // Counting from the first of the month makes day 0 the last day of the previous month and lets
  // day 32 spill into the next.
  int64_t days = DaysFromCivil(year, m + 1, 1) + (day - 1);
  return Time(days * kSecPerDay + hour * 3600 + min * 60 + sec, static_cast<int32_t>(nsec));
}

Time Time::Unix(int64_t sec, int64_t nsec) {
  // Floor division carries nsec into seconds and leaves it in 0..999999999, so Unix(0, -1) is one
  // nanosecond before 1970.
  sec += floorDiv(nsec, 1000000000);
  nsec -= floorDiv(nsec, 1000000000) * 1000000000;
  return Time(sec + kUnixToInternal, static_cast<int32_t>(nsec));
}

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Unix(0, ns);
}

Civil Time::ToCivil() const {
  Civil c;
  // Floor division keeps rem in 0..86399 even for times before the zero time.
  int64_t days = floorDiv(sec_, kSecPerDay);
  int64_t rem = sec_ - days * kSecPerDay;
  c.hour = static_cast<int>(rem / 3600);
  c.min = static_cast<int>(rem % 3600 / 60);
  c.sec = static_cast<int>(rem % 60);
  c.nsec = nsec_;
  // Hinnant's civil_from_days on days since 1970-01-01.
  int64_t z = days - 719162 + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  c.year = static_cast<int>(y);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  // Difference to 1 January of the same year, plus one, so January 1st is day 1.
  c.yday = static_cast<int>(days - DaysFromCivil(y, 1, 1) + 1);
  // 0001-01-01 was a Monday.
  int64_t w = (days + 1) % 7;
  // % is negative for days before the zero time; adding 7 brings it into 0..6.
  if (w < 0) w += 7;
  c.wday = static_cast<int>(w);
  return c;
}

Time Time::Add(Duration d) const {
  // Both / and % truncate, so the nanosecond remainder has the sign of d, and one carry step
  // restores 0..999999999. nsec_ 900000000 plus 200 ms gives 1100000000, which becomes one more
  // second and 100000000.
  int64_t dsec = d.Nanoseconds() / 1000000000;
  int64_t nsec = nsec_ + d.Nanoseconds() % 1000000000;
  if (nsec >= 1000000000) {
    ++dsec;
    nsec -= 1000000000;
  } else if (nsec < 0) {
    --dsec;
    nsec += 1000000000;
  }
  return Time(sec_ + dsec, static_cast<int32_t>(nsec));
}

Duration Time::Sub(Time u) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // 128-bit arithmetic keeps the nanosecond product from overflowing before the saturation checks.
  __int128 d = static_cast<__int128>(sec_ - u.sec_) * 1000000000 + (nsec_ - u.nsec_);
  if (d > kMax) return Duration(kMax);
  if (d < kMin) return Duration(kMin);
  return Duration(static_cast<int64_t>(d));
}

int64_t Time::SecondsSince(Time u) const {
  // Example: 5 whole seconds and -1 ns apart is 4.999999999 s, so the result is 4.
  int64_t s = sec_ - u.sec_;
  const int32_t ns = nsec_ - u.nsec_;
  // The fraction has the other sign: the whole seconds are one fewer in magnitude.
  if (s > 0 && ns < 0) --s;
  if (s < 0 && ns > 0) ++s;
  return s;
}

Time Time::Truncate(Duration d) const {
  if (d.Nanoseconds() <= 0) return *this;
  // Nanoseconds since the zero time exceed int64 after about 292 years, so the count is kept in
  // 128 bits.
  __int128 total = static_cast<__int128>(sec_) * 1000000000 + nsec_;
  __int128 r = total % d.Nanoseconds();
  return Add(Duration(-static_cast<int64_t>(r)));
}

Time Time::Round(Duration d) const {
  if (d.Nanoseconds() <= 0) return *this;
  __int128 total = static_cast<__int128>(sec_) * 1000000000 + nsec_;
  int64_t r = static_cast<int64_t>(total % d.Nanoseconds());
  // A remainder of exactly half of d rounds up, moving forward by d - r.
  if (r + r < d.Nanoseconds()) return Add(Duration(-r));
  return Add(Duration(d.Nanoseconds() - r));
}

std::string Time::String() const {
  Civil c = ToCivil();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.min, c.sec);
  std::string s = buf;
  s += fraction(nsec_, 9, true);
  s += " +0000 UTC";
  return s;
}

LocalZone LocalZoneAt(Time t) {
  LocalZone z;
  std::time_t tt = static_cast<std::time_t>(t.UnixSec());
  std::tm tm{};
  // tm_gmtoff and tm_zone are POSIX/BSD extensions to struct tm. If localtime_r fails, z keeps a
  // zero offset and an empty name.
  if (localtime_r(&tt, &tm)) {
    z.offsetSec = static_cast<int>(tm.tm_gmtoff);
    z.name = tm.tm_zone ? tm.tm_zone : "";
  }
  return z;
}

}  // namespace kavro
