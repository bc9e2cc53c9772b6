#pragma once
// Calendar texts of a time as the tool's outputs and messages write them: the time as held
// (no zone conversion), numbers zero-padded, a fraction of a second cut, never rounded, so a
// time just before midnight never reads as the next day.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/gtime.h"

namespace kavro::common {

/// Room that any writer below needs.
inline constexpr std::size_t kMaxDateTimeLen = 40;

/// "2021-03-04 05:06:07" with dateSep '-' and between ' ' ("2021/03/04 05:06:07" with '/');
/// written at p, returns the text's end.
char* WriteDateTime(char* p, Time t, char dateSep, char between);
/// WriteDateTime and the milliseconds, cut: "2021-03-04 05:06:07.890".
char* WriteDateTimeMs(char* p, Time t, char dateSep, char between);

/// "2021-03-04 05:06:07" (dateSep '-') or "2021/03/04 05:06:07" ('/').
std::string DateTimeText(Time t, char dateSep);
/// "2021-03-04 05:06:07.890" (dateSep '-') or "2021/03/04 05:06:07.890" ('/'), milliseconds cut.
std::string DateTimeMsText(Time t, char dateSep);
/// "20210304 05:06:07": the date without separators, as program stamps in file headers give it.
std::string CompactDateTimeText(Time t);
/// "2021-03-04 05:06:07.89": the fraction to RINEX's 100 ns, cut, trailing zeros dropped, and
/// none at all on a whole second.
std::string DateTime100nsText(Time t);

/// WriteDateTimeMs for long runs of times: the date part is worked out once per day.
class DateTimeMsWriter {
 public:
  DateTimeMsWriter(char dateSep, char between) : dateSep_(dateSep), between_(between) {}

  /// Writes the text at p (room for kMaxDateTimeLen bytes); returns its end.
  char* Write(char* p, Time t);
  /// Write appended to a text or a buffer (std::string, fmt::memory_buffer).
  template <class Out>
  void Append(Out& out, Time t) {
    char buf[kMaxDateTimeLen];
    const char* begin = buf;
    out.append(begin, static_cast<const char*>(Write(buf, t)));
  }

 private:
  char dateSep_;
  char between_;
  int64_t day_ = INT64_MIN;  // days since 0001-01-01 of date_
  char date_[11] = {};       // "2021-03-04" and between
};

}  // namespace kavro::common
