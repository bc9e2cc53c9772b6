/*
 * Thin wrappers in the detail namespace that forward number, date, leap-second and message-header
 * helpers to the shared utilities, plus a satellite-ID parser with a shortcut for the common form
 * and two observation-code lookups that turn a missing table or code into an empty optional.
 */
#include "rinex/obs_deps.h"

#include "common/debug.h"
#include "common/obscode.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/timeutil.h"

namespace kavro::rinex::detail {

Result<PRN> Str2PRN(std::string_view s) {
  // Fast lane for the usual "G05"; everything else goes to the shared parser.
  if (s.size() >= 3 && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9') {
    // Shortcut: a known system letter followed by two digits, e.g. "G05", gives Sys G, Num 0*10+5
    // = 5 and Str "G05".
    char c = s[0];
    if (c == 'G' || c == 'R' || c == 'E' || c == 'J' || c == 'C' || c == 'S' || c == 'I') {
      PRN p;
      p.Sys = SatSys(c);
      p.Num = (s[1] - '0') * 10 + (s[2] - '0');
      p.Str = s.substr(0, 3);
      return p;
    }
  }
  // Any other form, including unknown letters, goes to the shared parser.
  return utils::Str2PRN(s);
}

Result<int64_t> Str2int(std::string_view s) { return utils::Str2int(s); }
Result<double> Str2float(std::string_view s) { return utils::Str2float(s); }
Result<Time> ParseDate(std::string_view s) { return utils::ParseDate(s); }
int GPSLeapSec(Time t) { return utils::GPSLeapSec(t); }
std::string MsgHeader(std::source_location loc) { return common::MsgHeader(loc); }

// Empty when the version has no code table for the system or the code is not in it.
std::optional<ObsCode> LookupObsCode3(SatSys sys, std::string_view version, std::string_view code) {
  const common::ObsCodeTable* t = common::GetObsCodeTable(sys, version);
  if (!t) return std::nullopt;
  auto it = t->find(code);
  if (it == t->end()) return std::nullopt;
  return it->second;
}

// Empty when the RINEX 2 conversion reports no match.
std::optional<ObsCode> LookupObsCode2(std::string_view code, std::string_view version) {
  auto [c, ok] = common::ToObsCodeVer2(code, version);
  if (!ok) return std::nullopt;
  return c;
}

}  // namespace kavro::rinex::detail
