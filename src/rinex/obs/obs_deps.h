#pragma once
// Helpers the observation readers and writers lean on: satellite and number parsing, leap
// seconds, date texts, observation-code lookup and the message prefix of reader errors.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex::detail {

using common::ObsCode;
using common::PRN;
using common::SatSys;

/// A satellite such as "G05", "R 1" or " 12" (blank system = GPS); characters after the third
/// are ignored.
inline Result<PRN> Str2PRN(std::string_view s) { return utils::Str2PRN(s); }
/// Trimmed decimal integer.
Result<int64_t> Str2int(std::string_view s);
/// Trimmed float; a Fortran "D" exponent near the end is accepted.
Result<double> Str2float(std::string_view s);
/// Blank-separated "year month day hour min sec.fraction", UTC.
Result<Time> ParseDate(std::string_view s);
/// GPS − UTC in whole seconds in force at t.
int GPSLeapSec(Time t);
/// "2006/01/02 15:04:05 file.cpp:41: " for a call on line 42 of file.cpp.
std::string MsgHeader(std::source_location loc = std::source_location::current());

/// The canonical code of a RINEX 3/4 code text of a system and version; nullopt when the
/// tables do not hold it.
std::optional<ObsCode> LookupObsCode3(SatSys sys, std::string_view version, std::string_view code);
/// The code of a RINEX 2 two-character text for a whole file: canonical Type/Band/Chan with
/// the file's text as Str.
std::optional<ObsCode> LookupObsCode2(std::string_view code, std::string_view version);

/// Blank-trimmed view.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
/// Columns [pos, pos+n) of a line, 0-based, clipped to the line.
inline std::string_view Field(std::string_view line, size_t pos, size_t n) {
  if (pos >= line.size()) return {};
  return line.substr(pos, n);
}
inline bool IsBlank(std::string_view s) { return Trim(s).empty(); }

}  // namespace kavro::rinex::detail
