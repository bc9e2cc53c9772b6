#include "binex/nav_output.h"

#include "rinex/converted_header.h"
#include "rinex/nav/ephemeris.h"
#include "utils/timeutil.h"
#include "utils/version_comment.h"

namespace kavro::binex {

Status OutputRinexNav(const std::vector<std::optional<BinexEphemeris>>& navs, const std::string& outfile,
                      const std::string& version, const rinex::OutOptRinexNav& opt) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::Ephemeris eph;
  for (const auto& n : navs) {
    if (n) eph.Data.push_back(n->ToEphData());
  }
  rinex::RinexNavHeader& h = eph.HeaderData;
  h = rinex::ConvertedNavHeader(version, utils::RunStamp(), utils::KavroVersionComment("tesmo"));
  if (!eph.Data.empty()) {
    h.LeapSeconds.LeapSec = utils::GPSLeapSec(eph.Data.front()->GetToc());
    h.LeapSeconds.LeapSecF = h.LeapSeconds.WeekF = h.LeapSeconds.DayNumF = -1;
    h.LeapSeconds.Sys = common::SatSys();
  } else {
    h.LeapSeconds = {0, 0, 0, 0, common::SatSys()};
  }
  return rinex::OutputNavRinex(outfile, eph, opt);
}

}  // namespace kavro::binex
