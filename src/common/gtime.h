#pragma once
// Points in time and durations. A Time counts seconds and nanoseconds from
// 0001-01-01 00:00:00 UTC (the "zero time" of records), so every year from 1 to 9999 is
// representable; 64-bit nanoseconds since 1970 would not reach that far.
// All times are UTC on the proleptic Gregorian calendar; time scales (GPS, GLONASS, BDT)
// are handled by the callers as offsets.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/message_format.h"

namespace kavro {

/// A span of time in nanoseconds.
class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t ns) : ns_(ns) {}
  constexpr int64_t Nanoseconds() const { return ns_; }
  constexpr double Seconds() const { return static_cast<double>(ns_) / 1e9; }
  constexpr double Minutes() const { return static_cast<double>(ns_) / 60e9; }
  constexpr double Hours() const { return static_cast<double>(ns_) / 3600e9; }
  /// Hours, minutes and seconds, largest unit first: "1h2m3.5s", "2m0s"; below a second in
  /// ms, µs or ns: "300ms"; zero as "0s".
  std::string String() const;
  /// Rounded (halves away from zero, saturating) or truncated (toward zero) to a multiple of
  /// m; m <= 0 returns the duration unchanged.
  Duration Round(Duration m) const;
  Duration Truncate(Duration m) const;
  Duration Abs() const;

  constexpr auto operator<=>(const Duration&) const = default;
  constexpr Duration operator+(Duration o) const { return Duration(ns_ + o.ns_); }
  constexpr Duration operator-(Duration o) const { return Duration(ns_ - o.ns_); }
  constexpr Duration operator-() const { return Duration(-ns_); }
  constexpr Duration operator*(int64_t k) const { return Duration(ns_ * k); }
  constexpr int64_t operator/(Duration o) const { return ns_ / o.ns_; }
  constexpr Duration operator/(int64_t k) const { return Duration(ns_ / k); }
  constexpr Duration operator%(Duration o) const { return Duration(ns_ % o.ns_); }
  // clang-format off
  Duration& operator+=(Duration o) { ns_ += o.ns_; return *this; }
  Duration& operator-=(Duration o) { ns_ -= o.ns_; return *this; }
  // clang-format on

 private:
  int64_t ns_ = 0;
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000000};
inline constexpr Duration kSecond{1000000000};
inline constexpr Duration kMinute{60 * 1000000000LL};
inline constexpr Duration kHour{3600 * 1000000000LL};

/// Seconds (may be fractional) as a Duration, rounded to the nearest nanosecond.
Duration DurationFromSeconds(double s);

/// Calendar fields of a Time.
struct Civil {
  int year = 1, month = 1, day = 1;  ///< month 1..12, day 1..31
  int hour = 0, min = 0, sec = 0;
  int nsec = 0;
  int yday = 1;  ///< day of year, 1..366
  int wday = 1;  ///< day of week, 0 = Sunday
};

class Time {
 public:
  constexpr Time() = default;

  /// The time of a calendar date in UTC: out-of-range fields carry into the next larger unit
  /// (month 13 is January of the next year, second 60 the next minute, day 0 the last of the
  /// previous month).
  static Time Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t min, int64_t sec, int64_t nsec);
  static Time Unix(int64_t sec, int64_t nsec = 0);
  /// The current time, UTC.
  static Time Now();

  Civil ToCivil() const;
  int Year() const { return ToCivil().year; }

  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }
  int64_t UnixSec() const { return sec_ - kUnixToInternal; }
  /// Seconds since 0001-01-01 and the nanoseconds within that second.
  int64_t InternalSec() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }

  Time Add(Duration d) const;
  /// t - u; saturates at the largest and smallest Duration.
  Duration Sub(Time u) const;
  /// Whole seconds from u to t, truncated toward zero; exact over the whole range of Time,
  /// where Sub saturates beyond about 292 years.
  int64_t SecondsSince(Time u) const;
  /// t down to (Truncate) or to the nearest (Round, halves up) multiple of d since the zero
  /// time 0001-01-01; d <= 0 returns t unchanged.
  Time Truncate(Duration d) const;
  Time Round(Duration d) const;

  bool Before(Time u) const { return *this < u; }
  bool After(Time u) const { return *this > u; }
  bool Equal(Time u) const { return *this == u; }
  constexpr auto operator<=>(const Time&) const = default;

  /// "2021-03-04 05:06:07 +0000 UTC", with a fraction (trailing zeros cut) only when non-zero.
  std::string String() const;

  static constexpr int64_t kUnixToInternal = 62135596800;  ///< seconds from 0001-01-01 to 1970-01-01

 private:
  constexpr Time(int64_t sec, int32_t nsec) : sec_(sec), nsec_(nsec) {}
  int64_t sec_ = 0;   ///< seconds since 0001-01-01 00:00:00 UTC
  int32_t nsec_ = 0;  ///< 0..999999999
};

/// Days from 0001-01-01 to the given proleptic Gregorian date (month 1..12, day may overflow).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
/// Days in a month of a year.
int DaysIn(int month, int year);
bool IsLeapYear(int64_t year);

/// English month names, January first, and weekday names, Sunday first.
inline constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                                 "May",       "June",     "July",     "August",
                                                                 "September", "October",  "November", "December"};
inline constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                  "Thursday", "Friday", "Saturday"};

/// The time zone offset east of UTC, in seconds, of the local zone at t, and its name.
struct LocalZone {
  int offsetSec = 0;
  std::string name;
};
LocalZone LocalZoneAt(Time t);

inline void AppendFormatted(std::string& out, const Time& t, const FormatSpec& spec) { PadToWidth(out, t.String(), spec); }
inline void AppendFormatted(std::string& out, const Duration& d, const FormatSpec& spec) {
  if (spec.verb == 'd') {
    AppendFormattedInt(out, d.Nanoseconds(), spec);
  } else {
    PadToWidth(out, d.String(), spec);
  }
}

}  // namespace kavro
