/*
 * Parses command-line date-times by trying a fixed list of text forms in order. Each form reads
 * fields into a Fields record using ReadDigits and literal characters, and must consume the whole
 * text. The first form whose fields also pass the calendar check becomes a UTC Time.
 */
#include "utils/time_parse.h"

#include <cstdint>

#include "common/number_parse.h"

namespace kavro::utils {

namespace {

bool lit(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

struct Fields {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  int64_t ns = 0;
};

// An optional fraction of a second after "." or ","; the text must end there.
bool fracTail(std::string_view s, Fields& f) {
  if (!s.empty() && (s[0] == '.' || s[0] == ',') && !ReadFraction(s, f.ns)) return false;
  return s.empty();
}

// "h:mm:ss" with an optional fraction; the text must end there.
bool clock(std::string_view s, int hourMin, Fields& f) {
  // Each caller passes hourMin 1, so both "3:00:00" and "03:00:00" read.
  if (!ReadDigits(s, hourMin, 2, f.h) || !lit(s, ':') || !ReadDigits(s, 2, 2, f.mi) || !lit(s, ':') ||
      !ReadDigits(s, 2, 2, f.se)) {
    return false;
  }
  return fracTail(s, f);
}

bool ymdSlash(std::string_view s, Fields& f) {  // forms 1-3
  if (!ReadDigits(s, 4, 4, f.y) || !lit(s, '/') || !ReadDigits(s, 1, 2, f.mo) || !lit(s, '/') ||
      !ReadDigits(s, 1, 2, f.d) || !lit(s, ' ')) {
    return false;
  }
  return clock(s, 1, f);
}

bool compact(std::string_view s, Fields& f) {  // form 4
  if (!ReadDigits(s, 4, 4, f.y) || !ReadDigits(s, 2, 2, f.mo) || !ReadDigits(s, 2, 2, f.d) || !lit(s, ' '))
    return false;
  if (!ReadDigits(s, 2, 2, f.h) || !ReadDigits(s, 2, 2, f.mi) || !ReadDigits(s, 2, 2, f.se)) return false;
  return fracTail(s, f);
}

bool ymdDash(std::string_view s, char sep, Fields& f) {  // forms 5 and 6
  if (!ReadDigits(s, 4, 4, f.y) || !lit(s, '-') || !ReadDigits(s, 2, 2, f.mo) || !lit(s, '-') ||
      !ReadDigits(s, 2, 2, f.d) || !lit(s, sep)) {
    return false;
  }
  return clock(s, 1, f);
}

bool mdySlash(std::string_view s, Fields& f) {  // forms 7-10
  if (!ReadDigits(s, 1, 2, f.mo) || !lit(s, '/') || !ReadDigits(s, 1, 2, f.d) || !lit(s, '/') ||
      !ReadDigits(s, 4, 4, f.y) || !lit(s, ' ')) {
    return false;
  }
  return clock(s, 1, f);
}

bool valid(const Fields& f) {
  // The day is checked against the month's length in that year via DaysIn; seconds stop at 59, so
  // a second of 60 is refused.
  return f.mo >= 1 && f.mo <= 12 && f.d >= 1 && f.d <= DaysIn(f.mo, f.y) && f.h <= 23 && f.mi <= 59 && f.se <= 59;
}

}  // namespace

Result<Time> TimeParse(std::string_view text) {
  using Form = bool (*)(std::string_view, Fields&);
  static constexpr Form kForms[] = {
      ymdSlash,
      compact,
      [](std::string_view s, Fields& f) { return ymdDash(s, ' ', f); },
      [](std::string_view s, Fields& f) { return ymdDash(s, 'T', f); },
      mdySlash,
  };
  // Each form starts from fresh zero fields. For example, 2017-01-01T03:00:00.5 fails the first
  // three forms and is read by the fourth.
  for (Form form : kForms) {
    Fields f;
    if (form(text, f) && valid(f)) return Time::Date(f.y, f.mo, f.d, f.h, f.mi, f.se, f.ns);
  }
  return Failf("cannot parse '%s' as dateTimestr", text);
}

}  // namespace kavro::utils
