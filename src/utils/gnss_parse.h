#pragma once
// Satellite, system and observation-code texts read from RINEX records and options, turned into
// the shared identifier types. These parsers never log: the caller adds its context (file, line)
// to the error or decides to warn.

#include <string_view>

#include "common/error.h"
#include "common/types.h"

namespace kavro::utils {

namespace detail {
/// Str2PRN for every form; Str2PRN itself only adds the fast lane.
Result<common::PRN> Str2PRNAnyForm(std::string_view s);
}  // namespace detail

/// A satellite field: "G05", "R 1", " 12" (a blank system is GPS). The number is characters 2-3,
/// trimmed, with an optional sign; characters after the third are ignored. Str is rebuilt as
/// "%1s%02d" ("G05"). The satellite options have their own reader (common::ParsePrnOptionItem),
/// which keeps the user's text and words its errors for the command line.
inline Result<common::PRN> Str2PRN(std::string_view s) {
  // Every satellite of every record comes through here, inlined into the readers: the usual
  // "G05" needs neither the number parser nor the formatter, and its text is already the
  // canonical one. The letters are those common::SatSysByName takes.
  if (s.size() >= 3 && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9') {
    const char c = s[0];
    if (c == 'G' || c == 'R' || c == 'J' || c == 'E' || c == 'C' || c == 'S' || c == 'I') {
      common::PRN p;
      p.Sys = common::SatSys(c);
      p.Num = (s[1] - '0') * 10 + (s[2] - '0');
      p.Str = s.substr(0, 3);
      return p;
    }
  }
  return detail::Str2PRNAnyForm(s);
}

/// A system letter or three-letter name ("G", "GPS"); a single blank is GPS.
Result<common::SatSys> StrSatSys(std::string_view s);

/// A two-character (RINEX 2) or three-character (RINEX 3) code read by rule, without the tables.
Result<common::ObsCode> StrToObsCode(std::string_view s);

/// A RINEX 2 code: type C L D S, or P (pseudorange, channel P); band digit or attribute letter
/// A-D of RINEX 2.12 (A: 1C, B: 1X, C: 2X, D: 2C). Str keeps the two characters.
Result<common::ObsCode> StrToObsCode2(std::string_view s);

/// A RINEX 3 code: type C D L S, band digit and one of the tracking letters
/// A B C D E I L M N P Q S W X Y Z; characters after the third are ignored.
Result<common::ObsCode> StrToObsCode3(std::string_view s);

}  // namespace kavro::utils
