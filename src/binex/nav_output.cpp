#include "binex/nav_output.h"

#include <pwd.h>
#include <unistd.h>

#include "common/time_text.h"
#include "rinex/nav/ephemeris.h"
#include "utils/timeutil.h"
#include "utils/version_comment.h"

namespace kavro::binex {

std::string RunByName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != 0) {
    return pw->pw_name;
  }
  return "unknown";
}

Status OutputRinexNav(const std::vector<std::optional<BinexEphemeris>>& navs, const std::string& outfile,
                      const std::string& version, const rinex::OutOptRinexNav& opt) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::Ephemeris eph;
  for (const auto& n : navs) {
    if (n) eph.Data.push_back(n->ToEphData());
  }
  rinex::RinexNavHeader& h = eph.HeaderData;
  h.Version = version;
  h.FileType = "N";
  h.FileTypeOrgStr = "N: GNSS NAV DATA";
  h.SatSys = common::kSysGPS;
  h.SatSysOrgStr = "G: GPS";
  h.Pgm = "kavro v.0.9.6";
  h.RunBy = RunByName();
  h.Date = common::CompactDateTimeText(Time::Now()) + "UTC";
  h.Comments.push_back(utils::KavroVersionComment("tesmo", "0.9.6"));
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
