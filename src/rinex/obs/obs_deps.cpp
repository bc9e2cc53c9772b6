/*
 * Forwards the header's parsing, leap-second and message helpers to the utils and common
 * libraries, and turns observation-code table lookups into optionals.
 */
#include "rinex/obs/obs_deps.h"

#include "common/debug.h"
#include "common/obscode.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/timeutil.h"

namespace kavro::rinex::detail {

// Each of these five passes its argument unchanged to the same-named utils or common function.
Result<int64_t> Str2int(std::string_view s) { return utils::Str2int(s); }
Result<double> Str2float(std::string_view s) { return utils::Str2float(s); }
Result<Time> ParseDate(std::string_view s) { return utils::ParseDate(s); }
int GPSLeapSec(Time t) { return utils::GPSLeapSec(t); }
std::string MsgHeader(std::source_location loc) { return common::MsgHeader(loc); }

std::optional<ObsCode> LookupObsCode3(SatSys sys, std::string_view version, std::string_view code) {
  const common::ObsCodeTable* t = common::GetObsCodeTable(sys, version);
  // A missing table for this system and version gives nullopt, as does a code the table lacks.
  if (!t) return std::nullopt;
  auto it = t->find(code);
  if (it == t->end()) return std::nullopt;
  return it->second;
}

std::optional<ObsCode> LookupObsCode2(std::string_view code, std::string_view version) {
  auto [c, ok] = common::ToObsCodeVer2(code, version);
  // A false flag from ToObsCodeVer2 becomes nullopt.
  if (!ok) return std::nullopt;
  return c;
}

}  // namespace kavro::rinex::detail
