#pragma once
// The small texts of the page's data literals and header: time texts, fixed-point numbers, the
// gap rule of the series, and the escaping of file names written into the page.

#include <string>
#include <string_view>
#include <vector>

#include "common/gtime.h"

namespace kavro::viewer {

/// "2006-01-02T15:04:05.000": t as held (GPS time), the milliseconds cut, not rounded, and no
/// zone designator (the page reads it as the data's own clock).
void AppendTimeText(std::string& out, Time t);
std::string TimeText(Time t);

/// v in fixed-point notation with prec decimals, correctly rounded, as printf's "%.*f"; NaN
/// prints as "NaN", infinities as "+Inf" and "-Inf".
void AppendFixed(std::string& out, double v, int prec);

/// A series pauses when the next point comes more than this after the last one; the page then
/// breaks its line.
inline constexpr double kGapSeconds = 600;

/// Whether a gap marker goes before a point at t when the series' last point was at last.
inline bool IsGap(Time last, Time t) { return t.Sub(last).Seconds() > kGapSeconds; }

/// s with & < > " ' written as character references, so that a file name cannot add markup or
/// script to the page; the browser shows the same text.
std::string HtmlEscape(std::string_view s);

/// The paths joined with sep and HTML-escaped: the file line of the page's header.
std::string FileNamesText(const std::vector<std::string>& paths, std::string_view sep);

}  // namespace kavro::viewer
