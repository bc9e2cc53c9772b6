#include "rinex/converted_header.h"

#include "common/gofmt.h"

namespace kavro::rinex {

namespace {

template <class Header>
void stamp(Header& h, const utils::HeaderStamp& s) {
  h.Pgm = s.Pgm;
  h.RunBy = s.RunBy;
  h.Date = s.Date();
}

}  // namespace

RinexNavHeader ConvertedNavHeader(const std::string& version, const utils::HeaderStamp& s,
                                  const std::string& versionComment) {
  RinexNavHeader h;
  h.Version = version;
  h.FileType = "N";
  h.FileTypeOrgStr = "N: GNSS NAV DATA";
  h.SatSys = common::kSysGPS;
  h.SatSysOrgStr = "G: GPS";
  stamp(h, s);
  h.Comments.push_back(Sprintf("%-60s", versionComment));
  return h;
}

RinexObsHeader ConvertedObsHeader(const utils::HeaderStamp& s) {
  RinexObsHeader h;
  h.Version = Sprintf("%4.2f", 4.0);
  h.FileType = "O";
  h.FileTypeOrgStr = "OBSERVATION DATA";
  h.SatSys = common::kSysMixed;
  h.SatSysOrgStr = "M: Mixed";
  stamp(h, s);
  return h;
}

}  // namespace kavro::rinex
