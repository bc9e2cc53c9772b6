#pragma once
// Header of a RINEX navigation file of version 2, 3 or 4: the record, its reader, and the
// writer that emits the labels in a fixed order for the output version.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/types.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {

/// REC # / TYPE / VERS: three 20-column texts, untrimmed.
struct NavReceiver {
  std::string Number, Type, Version;
};

/// LEAP SECONDS: -1 marks an absent number.
struct NavLeapSeconds {
  int LeapSec = -1, LeapSecF = -1, WeekF = -1, DayNumF = -1;
  common::SatSys Sys;
  /// The 60 content columns of a version 3 LEAP SECONDS line.
  std::string ToHeaderRinex3() const;
};

/// LEAP SECONDS content, strict column reading.
Result<NavLeapSeconds> ParseNavLeapsec(std::string_view s);
/// LEAP SECONDS content, first blank-separated number only.
Result<NavLeapSeconds> ParseNavLeapsecLoosely(std::string_view s);

/// Error of a header that ends with a blank line: "nav header ends with no label".
const Error& ErrNavHeaderNoLabel();

struct RinexNavHeader {
  std::string Version;
  std::string FileType;
  common::SatSys SatSys;
  /// A long system text ("M: MIXED") set by the merge command instead of SatSys; written as is.
  std::string SatSysLong;
  std::string Pgm, RunBy, Date;
  std::vector<std::string> IonCorr;
  std::string IonAlpha, IonBeta, DUTCGPS, DUTCGLO, DUTCGEO;
  std::vector<std::string> TimeSystemCorr;
  int MergedFile = 0;
  std::string DOI;
  std::vector<std::string> License, StaInfo;
  std::string FileTypeOrgStr, SatSysOrgStr;
  NavReceiver Receiver;
  NavLeapSeconds LeapSeconds;
  std::vector<std::string> Comments;
  std::map<std::string, std::vector<std::string>> Unknowns;
  std::vector<std::string> HeaderStrings;
  std::vector<std::string> OrgHeaderLabels;

  /// The text of one label (several lines joined by '\n', no final newline).
  std::string PrintHeader(std::string_view label) const;
  /// The whole header in writing order, one element per label.
  std::vector<std::string> ToStringRinex() const;

  /// Applies the command-line header values that a navigation header carries.
  template <class HeaderOpt>
  void Modify(const HeaderOpt& opt) {
    if (!opt.Agency.empty()) RunBy = opt.Agency;
    if (!opt.RecNum.empty()) Receiver.Number = opt.RecNum;
    if (!opt.RecType.empty()) Receiver.Type = opt.RecType;
    if (!opt.RecVer.empty()) Receiver.Version = opt.RecVer;
    if (std::string_view(opt.DOI).find_first_not_of(" \t") != std::string_view::npos) DOI = opt.DOI;
    if (!opt.License.empty()) License = opt.License;
    if (!opt.StaInfo.empty()) StaInfo = opt.StaInfo;
  }
};

/// Reads header lines up to and including END OF HEADER. On error the header read so far
/// comes back in `hdr` together with the error.
Status ParseNavHeader(utils::LineScanner& sc, RinexNavHeader& hdr);

}  // namespace kavro::rinex
