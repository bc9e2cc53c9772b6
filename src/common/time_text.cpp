/*
 * Writes a time's calendar date and clock into a caller's buffer or a std::string, each writer
 * returning the end of its text so writers chain. The private helpers build each piece left to
 * right. The public forms differ only in separators and the fraction added, and DateTimeMsWriter
 * keeps the date text so that times on one day rewrite only the clock.
 */
#include "common/time_text.h"

#include <algorithm>
#include <cstdio>

namespace kavro::common {

namespace {

// Fills exactly width places from the right with v's last digits and pads with zeros: digits(p, 7,
// 2) writes "07" and returns p + 2.
char* digits(char* p, int v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

char* writeDate(char* p, const Civil& c, char sep) {
  if (c.year >= 0 && c.year <= 9999) {
    p = digits(p, c.year, 4);
  } else {
    p += std::snprintf(p, 16, "%04d", c.year);  // a sign or a fifth digit
  }
  // A zero separator writes none, which gives "20210304" for the compact form.
  if (sep != 0) *p++ = sep;
  p = digits(p, c.month, 2);
  if (sep != 0) *p++ = sep;
  return digits(p, c.day, 2);
}

char* writeClock(char* p, int h, int m, int s) {
  p = digits(p, h, 2);
  *p++ = ':';
  p = digits(p, m, 2);
  *p++ = ':';
  return digits(p, s, 2);
}

char* writeDateTime(char* p, const Civil& c, char dateSep, char between) {
  p = writeDate(p, c, dateSep);
  *p++ = between;
  return writeClock(p, c.hour, c.min, c.sec);
}

std::string text(const char* b, const char* e) { return std::string(b, e); }

}  // namespace

char* WriteDateTime(char* p, Time t, char dateSep, char between) {
  return writeDateTime(p, t.ToCivil(), dateSep, between);
}

char* WriteDateTimeMs(char* p, Time t, char dateSep, char between) {
  const Civil c = t.ToCivil();
  p = writeDateTime(p, c, dateSep, between);
  *p++ = '.';
  return digits(p, c.nsec / 1000000, 3);
}

std::string DateTimeText(Time t, char dateSep) {
  char buf[kMaxDateTimeLen];
  return text(buf, WriteDateTime(buf, t, dateSep, ' '));
}

std::string DateTimeMsText(Time t, char dateSep) {
  char buf[kMaxDateTimeLen];
  return text(buf, WriteDateTimeMs(buf, t, dateSep, ' '));
}

std::string CompactDateTimeText(Time t) {
  char buf[kMaxDateTimeLen];
  return text(buf, WriteDateTime(buf, t, 0, ' '));
}

std::string DateTime100nsText(Time t) {
  char buf[kMaxDateTimeLen];
  char* p = WriteDateTime(buf, t, '-', ' ');
  // Seven places of 100 ns with trailing zeros dropped: 890000000 ns gives 8900000, cut five times
  // to 89 with n 2, so ".89"; 100 ns gives 1 with n 7, so ".0000001".
  int ticks = t.Nanosecond() / 100;
  if (ticks != 0) {
    int n = 7;
    while (ticks % 10 == 0) {
      ticks /= 10;
      --n;
    }
    *p++ = '.';
    p = digits(p, ticks, n);
  }
  return text(buf, p);
}

char* DateTimeMsWriter::Write(char* p, Time t) {
  const int64_t sec = t.InternalSec();
  // Floor division: sec -1 gives day -1 and sod 86399, so a time before the zero second still gets
  // its right clock.
  int64_t day = sec / 86400;
  int64_t sod = sec % 86400;
  if (sod < 0) {
    sod += 86400;
    --day;
  }
  // day_ starts at INT64_MIN, so the first call always builds the date; a date that is not ten
  // characters long, such as one with a zero separator, is never kept.
  if (day != day_) {
    char d[kMaxDateTimeLen];
    char* e = writeDate(d, t.ToCivil(), dateSep_);
    if (e - d != 10) return WriteDateTimeMs(p, t, dateSep_, between_);  // a year of other than four digits
    *e = between_;
    std::copy(d, d + sizeof date_, date_);
    day_ = day;
  }
  p = std::copy(date_, date_ + sizeof date_, p);
  p = writeClock(p, static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  *p++ = '.';
  return digits(p, t.Nanosecond() / 1000000, 3);
}

}  // namespace kavro::common
