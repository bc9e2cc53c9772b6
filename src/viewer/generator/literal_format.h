#pragma once
// The small texts of the page's data literals and header: time texts, fixed-point numbers, the
// gap rule of the series, and the escaping of file names written into the page.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/gtime.h"

namespace kavro::viewer {

/// "2006-01-02T15:04:05.000": t as held (GPS time), the milliseconds cut, not rounded, and no
/// zone designator (the page reads it as the data's own clock).
void AppendTimeText(std::string& out, Time t);
std::string TimeText(Time t);

/// AppendTimeText for long runs of times: the date part is worked out once per day.
class TimeTextWriter {
 public:
  static constexpr size_t kMaxLen = 32;  ///< longest text (a year beyond 9999 has more digits)

  void Append(std::string& out, Time t);
  /// Writes the text at p (room for kMaxLen bytes); returns its end.
  char* Write(char* p, Time t);

 private:
  int64_t day_ = INT64_MIN;  // days since 0001-01-01 of date_
  char date_[11] = {};       // "2006-01-02T"
};

/// v in fixed-point notation with prec decimals, correctly rounded, as printf's "%.*f"; NaN
/// prints as "NaN", infinities as "+Inf" and "-Inf".
void AppendFixed(std::string& out, double v, int prec);
/// AppendFixed into [p, end) (kMaxFixedLen bytes suffice for prec <= 3); returns the text's end.
char* WriteFixed(char* p, char* end, double v, int prec);
inline constexpr size_t kMaxFixedLen = 320;

/// A series pauses when the next point comes more than this after the last one; the page then
/// breaks its line.
inline constexpr double kGapSeconds = 600;

/// Whether a gap marker goes before a point at t when the series' last point was at last.
inline bool IsGap(Time last, Time t) { return t.Sub(last).Seconds() > kGapSeconds; }

/// Where the literal writers put their text: CountSink only measures it, CopySink writes it
/// into room made before. Writing every satellite twice, first to measure, lets the whole
/// literal be written in parallel straight into one text of the right size.
struct CountSink {
  size_t n = 0;
  void Put(const char*, size_t k) { n += k; }
  void Put(std::string_view s) { n += s.size(); }
};
struct CopySink {
  char* p;
  void Put(const char* s, size_t k) {
    std::memcpy(p, s, k);
    p += k;
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
};

/// opening, then the text of every satellite i < n in order, then "};". count(i) gives the
/// length of satellite i's text and write(i, at) writes it at at; both run in parallel on a
/// bounded pool.
std::string JoinSatelliteTexts(std::string_view opening, size_t n, const std::function<size_t(size_t)>& count,
                               const std::function<void(size_t, char*)>& write);

/// s with & < > " ' written as character references, so that a file name cannot add markup or
/// script to the page; the browser shows the same text.
std::string HtmlEscape(std::string_view s);

/// The paths joined with sep and HTML-escaped: the file line of the page's header.
std::string FileNamesText(const std::vector<std::string>& paths, std::string_view sep);

}  // namespace kavro::viewer
