/*
 * Turns RINEX satellite, system and observation-code fields into the shared identifier types,
 * returning errors instead of logging. Str2PRNAnyForm takes the system from the first character
 * through StrSatSys and the number from the next two. StrToObsCode picks the RINEX 2 or RINEX 3
 * reader by the field's length, and both readers get the band digit through parseBand.
 */
#include "utils/gnss_parse.h"

#include "common/number_parse.h"

namespace kavro::utils {
namespace {

using common::ObsCode;

Result<int> parseBand(char c) {
  // A band character that is not a digit fails in Atoi, and that error is wrapped with %w.
  auto band = Atoi(std::string_view(&c, 1));
  if (!band) return Failf("failed to parse the band of obscode, w='%w'", band.error());
  return static_cast<int>(*band);
}

}  // namespace

Result<common::SatSys> StrSatSys(std::string_view s) {
  if (const common::SatSys sys = common::SatSysByName(s); !sys.empty()) return sys;
  if (s == " ") return common::kSysGPS;
  return Failf("not supported satsys: s='%s'", s);
}

Result<common::PRN> detail::Str2PRNAnyForm(std::string_view s) {
  if (s.size() < 3) return Failf("invalid PRN string: '%s'", s);
  auto sys = StrSatSys(s.substr(0, 1));
  if (!sys) return Fail(sys.error());
  auto num = Atoi(TrimSpace(s.substr(1, 2)));
  if (!num) return Fail(num.error());
  common::PRN p;
  p.Sys = *sys;
  p.Num = static_cast<int>(*num);
  // Str is rebuilt in canonical form, so "R 1" becomes "R01".
  p.Str = Sprintf("%1s%02d", p.Sys, p.Num);
  return p;
}

Result<ObsCode> StrToObsCode(std::string_view s) {
  // Only exactly two or three characters are accepted here, even though StrToObsCode3 itself
  // ignores characters after the third.
  switch (s.size()) {
    case 2: return StrToObsCode2(s);
    case 3: return StrToObsCode3(s);
    default: return Failf("invalid obsCode length, s='%s'", s);
  }
}

Result<ObsCode> StrToObsCode2(std::string_view s) {
  if (s.size() < 2) return Failf("too short msg, s='%s'", s);
  ObsCode c;
  switch (s[0]) {
    case 'C':
    case 'L':
    case 'D':
    case 'S': c.Type = s.substr(0, 1); break;
    case 'P':
      c.Type = "C";
      c.Chan = "P";
      break;
    default: return Failf("not supported obstype, s='%s'", s.substr(0, 1));
  }
  // RINEX 2.12 writes the attribute in place of the band: A and B on L1, C and D on L2.
  switch (s[1]) {
    // These overwrite the channel set for 'P' above: "PA" ends as type C, band 1, channel C.
    case 'A': c.Band = 1, c.Chan = "C"; break;
    case 'B': c.Band = 1, c.Chan = "X"; break;
    case 'C': c.Band = 2, c.Chan = "X"; break;
    case 'D': c.Band = 2, c.Chan = "C"; break;
    default: {
      auto band = parseBand(s[1]);
      if (!band) return Fail(band.error());
      c.Band = *band;
    }
  }
  // Str keeps the input text, not a RINEX 3 form: "P2" is stored as "P2".
  c.Str = s.substr(0, 2);
  return c;
}

Result<ObsCode> StrToObsCode3(std::string_view s) {
  if (s.size() < 3) return Failf("too short msg, s='%s'", s);
  if (std::string_view("CDLS").find(s[0]) == std::string_view::npos)
    return Failf("not supported obstype, s='%s'", s.substr(0, 1));
  auto band = parseBand(s[1]);
  if (!band) return Fail(band.error());
  if (std::string_view("ABCDEILMNPQSWXYZ").find(s[2]) == std::string_view::npos)
    return Failf("not supported obschan, s='%s'", s.substr(2, 1));
  ObsCode c;
  c.Type = s.substr(0, 1);
  c.Band = *band;
  c.Chan = s.substr(2, 1);
  c.Str = s.substr(0, 3);
  return c;
}

}  // namespace kavro::utils
