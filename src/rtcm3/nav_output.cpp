#include "rtcm3/nav_output.h"

#include "rinex/converted_header.h"
#include "utils/timeutil.h"

namespace kavro::rtcm3 {

rinex::Ephemeris MakeNavData(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& version,
                             const utils::HeaderStamp& stamp, const std::string& versionComment) {
  rinex::Ephemeris eph;
  eph.Data.reserve(ephs.size());
  for (const auto& e : ephs) eph.Data.push_back(e->ToEphData());
  rinex::RinexNavHeader& h = eph.HeaderData;
  h = rinex::ConvertedNavHeader(version, stamp, versionComment);
  if (!eph.Data.empty()) {
    h.LeapSeconds.LeapSec = utils::GPSLeapSec(eph.Data.front()->GetToc());
    h.LeapSeconds.LeapSecF = -1;
    h.LeapSeconds.WeekF = -1;
    h.LeapSeconds.DayNumF = -1;
    h.LeapSeconds.Sys = common::SatSys();
  }
  return eph;
}

Status OutputRinexNav(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::Ephemeris eph = MakeNavData(ephs, version, stamp, versionComment);
  return rinex::OutputNavRinex(outFile, eph, opt);
}

}  // namespace kavro::rtcm3
