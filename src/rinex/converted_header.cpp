/*
 * Builds the headers that converted RINEX output starts from. One template sets the version, file
 * type, system and their header texts, plus the run stamp's program, run-by and date. The two
 * builders supply the navigation or observation values on top of that.
 */
#include "rinex/converted_header.h"

#include "common/message_format.h"

namespace kavro::rinex {

namespace {

// The type and system fields as both headers spell them, and the run's stamp.
template <class Header>
Header newHeader(std::string version, std::string fileType, std::string typeText, common::SatSys sys,
                 std::string sysText, const utils::HeaderStamp& s) {
  Header h;
  h.Version = std::move(version);
  h.FileType = std::move(fileType);
  h.FileTypeOrgStr = std::move(typeText);
  h.SatSys = sys;
  h.SatSysOrgStr = std::move(sysText);
  h.Pgm = s.Pgm;
  h.RunBy = s.RunBy;
  h.Date = s.Date();
  return h;
}

}  // namespace

RinexNavHeader ConvertedNavHeader(const std::string& version, const utils::HeaderStamp& stamp,
                                  const std::string& versionComment) {
  auto h = newHeader<RinexNavHeader>(version, "N", "N: GNSS NAV DATA", common::kSysGPS, "G: GPS", stamp);
  h.Comments.push_back(Sprintf("%-60s", versionComment));
  return h;
}

RinexObsHeader ConvertedObsHeader(const utils::HeaderStamp& stamp) {
  // Formatting 4.0 with "%4.2f" gives the version text "4.00".
  return newHeader<RinexObsHeader>(Sprintf("%4.2f", 4.0), "O", "OBSERVATION DATA", common::kSysMixed, "M: Mixed",
                                   stamp);
}

}  // namespace kavro::rinex
