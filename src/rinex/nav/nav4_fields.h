#pragma once
// Field-level helpers of the RINEX 4 message records beside the shared navigation line readers:
// the strict epoch field, the record-head test, and numbers written "%19.12e".

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::rinex::nav4 {

/// A 19-column epoch "2022 10 04 23 20 00": four-digit year, then month, day, hour, minute and
/// second of one or two digits, separated by runs of blanks, nothing after the seconds.
Result<Time> parseEpoch4(std::string_view s);

/// A line where a value line was expected that begins like a record head (longer than two
/// characters, first two not both blanks).
inline bool looksLikeRecordHead(std::string_view line) { return line.size() > 2 && line.substr(0, 2) != "  "; }

/// "%19.12e", NaN as "NaN", infinities as "+Inf"/"-Inf", right-aligned.
void appendE19(std::string& out, double v);

/// One value line: the indent and up to four values ("%19.12e", NaN as 19 blanks), trailing
/// blanks removed, then a line feed. No values: a lone line feed.
std::string fmtValues(std::string_view indent, const double* values, size_t n);

}  // namespace kavro::rinex::nav4
