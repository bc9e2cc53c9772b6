#pragma once
// The small texts of the page's data literals and header: time texts, the gap rule of the
// series, and the escaping of file names written into the page.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/gtime.h"
#include "common/time_text.h"

namespace kavro::viewer {

/// "2021-03-04T05:06:07.890": t as held (GPS time), the milliseconds cut, not rounded, and no
/// zone designator (the page reads it as the data's own clock).
std::string TimeText(Time t);

/// TimeText for long runs of times: the date part is worked out once per day.
class TimeTextWriter : public common::DateTimeMsWriter {
 public:
  static constexpr size_t kMaxLen = common::kMaxDateTimeLen;  ///< room for one text
  TimeTextWriter() : DateTimeMsWriter('-', 'T') {}
};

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
