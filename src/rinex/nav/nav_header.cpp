/*
 * Reads and writes the header of a RINEX navigation file. ParseNavHeader walks the lines of a
 * LineScanner and keeps every raw line and label. It offers each record to TakeSharedRecord first
 * and stores the rest by label, with RINEX VERSION / TYPE decoded into version, file type and
 * system, and LEAP SECONDS read strictly and then loosely. On the way out, ToStringRinex chooses
 * which labels the output version carries and in what order, and PrintHeader renders each one as
 * 60 content columns plus the label. The type and system texts kept by the reader steer how
 * PrintHeader rewrites them, so a header read in one version can be written in another.
 */
#include "rinex/nav/nav_header.h"

#include <algorithm>

#include "common/log.h"
#include "common/rinex_version.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "rinex/nav/eph_types.h"
#include "rinex/shared_header_records.h"
#include "rinex/time_system_name.h"

namespace kavro::rinex {
namespace {

bool isSysLetter(char c) { return std::string_view("CEGIJMRS").find(c) != std::string_view::npos && c != 0; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isV2(std::string_view v) { return RinexVersion::Of(v).Major == 2; }
bool atLeast(std::string_view v, RinexVersion min) { return RinexVersion::Of(v) >= min; }

// Pads or cuts the content to exactly 60 columns and then appends the label; e.g. content "ABC"
// gives "ABC", 57 blanks, then the label.
std::string line60(std::string_view content, std::string_view label) { return Sprintf("%-60.60s%-s", content, label); }

// The version comes from the first 9 columns, the type letter from column 21 and the system letter
// from column 41 (indices 20 and 40); a line too short for either reads a blank there.
void parseVersionType(RinexNavHeader& h, std::string_view line) {
  h.Version = std::string(TrimSpace(Field(line, 0, 9)));
  const char c21 = line.size() > 20 ? upper(line[20]) : ' ';
  h.FileType = std::string(1, c21);
  // A version 1 file is then read with the version 2 rules that follow.
  if (h.Version == "1") {
    logger::Warnf("RINEX v1 nav file is found, but is considered as v2.");
    h.Version = "2";
  }
  const char c41 = line.size() > 40 ? upper(line[40]) : ' ';
  // In version 2 the type letter names the system (G GLONASS, H SBAS, J QZSS, ...) and is
  // normalised to N; from version 3 on the system comes from column 41.
  if (isV2(h.Version)) {
    switch (c21) {
      // clang-format off
      case 'G': h.FileType = "N"; h.SatSys = common::kSysGLO; break;
      case 'J': h.FileType = "N"; h.SatSys = common::kSysQZS; break;
      case 'C': h.FileType = "N"; h.SatSys = common::kSysBDS; break;
      case 'E': h.FileType = "N"; h.SatSys = common::kSysGAL; break;
      // clang-format on
      case 'H':
        // The SBAS (GEO) navigation file, as G is the GLONASS one; the writer gives the letter
        // back in version 2.
        h.FileType = "N";
        h.SatSys = common::kSysSBS;
        break;
      case 'N':
        h.FileType = "N";
        // A version 2 N file is GPS unless column 41 holds one of the known system letters.
        h.SatSys = isSysLetter(c41) ? SatSys(c41) : common::kSysGPS;
        break;
      default: break;
    }
  } else if (atLeast(h.Version, {3, 0})) {
    // Any other non-blank character in column 41 leaves SatSys as it was.
    if (isSysLetter(c41)) {
      h.SatSys = SatSys(c41);
    } else if (c41 == ' ') {
      h.SatSys = common::kSysGPS;
    }
  }
  // The raw texts are kept so that PrintHeader can write the type and system back in the form they
  // were read, short letter or long text.
  h.FileTypeOrgStr = std::string(TrimSpace(Field(line, 20, 20)));
  h.SatSysOrgStr = std::string(TrimSpace(Field(line, 40, 20)));
  // This non-standard type text overrides whatever was decoded above, whatever the version.
  if (Field(line, 20, 16) == "J: QZSS NAV DATA") {
    h.FileType = "N";
    h.SatSys = common::kSysQZS;
    logger::Warnf("non-standard file type found '%s'\n", Field(line, 20, 16));
    logger::Warnf("set ftype ='N', satsys = 'J'\n");
  }
}

}  // namespace

const Error& ErrNavHeaderNoLabel() {
  static const Error e("nav header ends with no label", ErrCode::InvalidHeader);
  return e;
}

// A negative number, such as the -1 of an absent one, is written as six blanks so the later
// columns keep their place; 4×6 number columns, 3 system columns and 33 blanks make the 60 content
// columns.
std::string NavLeapSeconds::ToHeaderRinex3() const {
  auto num = [](int v) { return v < 0 ? std::string(6, ' ') : Sprintf("%6d", v); };
  std::string_view sys = "   ";
  switch (Sys.Char()) {
    case 'G': sys = "GPS"; break;
    case 'R': sys = "GLO"; break;
    case 'E': sys = "GAL"; break;
    case 'J': sys = "QZS"; break;
    case 'C': sys = "BDS"; break;
    case 'S': sys = "SBS"; break;
    case 'I': sys = "IRN"; break;
    default: break;
  }
  return num(LeapSec) + num(LeapSecF) + num(WeekF) + num(DayNumF) + std::string(sys) + std::string(33, ' ');
}

// Reads up to four 6-column integers. Only the first must be present and valid; a later field that
// is blank, not a number or cut off by the end of the text stays -1. E.g. "    18" gives LeapSec
// 18 and the other three -1.
Result<NavLeapSeconds> ParseNavLeapsec(std::string_view s) {
  NavLeapSeconds ls;
  s = TrimRight(s);
  // Five characters or fewer cannot hold the first 6-column field.
  if (s.size() <= 5) return Failf("%stoo short string=%s", MsgHeader(), s);
  int vals[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    const size_t from = static_cast<size_t>(i) * 6;
    // A field that is not held in full ends the reading; only the absence of the first field is an
    // error.
    if (from + 6 > s.size()) {
      if (i == 0) return Fail(Error("leap sec is blank"));
      break;
    }
    const auto f = TrimSpace(s.substr(from, 6));
    if (f.empty()) {
      if (i == 0) return Fail(Error("leap sec is blank"));
      continue;
    }
    auto v = Atoi(f);
    if (!v) {
      if (i == 0) return Failf("invalid leap sec, err=%w", v.error());
      continue;
    }
    vals[i] = static_cast<int>(*v);
  }
  ls.LeapSec = vals[0];
  ls.LeapSecF = vals[1];
  ls.WeekF = vals[2];
  ls.DayNumF = vals[3];
  // The system at columns 25-27 is read only when the text, trimmed at both ends, is still 27
  // characters long; a blank system there means GPS.
  if (TrimSpace(s).size() >= 27) {
    const auto t = TrimSpace(Field(s, 24, 3));
    ls.Sys = t.empty() ? common::kSysGPS : SatSysOfTimeSystemName(t);
  }
  return ls;
}

// The fallback for a LEAP SECONDS line whose columns are shifted: the first token up to a blank or
// tab is taken as the count, and every other number stays absent.
Result<NavLeapSeconds> ParseNavLeapsecLoosely(std::string_view s) {
  NavLeapSeconds ls;
  const auto t = TrimSpace(s);
  if (t.empty()) return Fail(Error("leap sec is blank"));
  const auto sp = t.find_first_of(" \t");
  auto v = Atoi(t.substr(0, sp));
  if (!v) return Failf("invalid leap sec, err=%w", v.error());
  ls.LeapSec = static_cast<int>(*v);
  return ls;
}

// Every line, END OF HEADER included, goes into HeaderStrings before any check. A blank line stops
// reading with ErrNavHeaderNoLabel, and a line without a label is kept but skipped.
Status ParseNavHeader(utils::LineScanner& sc, RinexNavHeader& h) {
  while (sc.Next()) {
    const std::string_view line = sc.Line();
    h.HeaderStrings.emplace_back(line);
    if (TrimSpace(line).empty()) return Fail(ErrNavHeaderNoLabel());
    // A label shifted right by blanks is still read here.
    const std::string label(TrimSpace(HeaderLabel(line)));
    if (label.empty()) continue;
    h.OrgHeaderLabels.push_back(label);
    if (logger::g_debug) logger::Debugf("label: s='%s'\n", label);
    // The content is the first 60 columns, or fewer when the line is shorter.
    const std::string body(line.substr(0, 60));
    // Labels shared with other file kinds are taken here first; once one is taken, no branch below
    // sees it.
    if (TakeSharedRecord(h, label, body)) continue;
    if (label == "RINEX VERSION / TYPE") {
      parseVersionType(h, line);
    } else if (label == "PGM / RUN BY / DATE") {
      h.Pgm = body.substr(0, 20);
      h.RunBy = body.substr(20, 20);
      h.Date = body.substr(40, 20);
    } else if (label == "REC # / TYPE / VERS") {
      h.Receiver.Number = body.substr(0, 20);
      h.Receiver.Type = body.substr(20, 20);
      h.Receiver.Version = body.substr(40, 20);
    } else if (label == "COMMENT") {
      h.Comments.push_back(body);
    } else if (label == "IONOSPHERIC CORR") {
      h.IonCorr.push_back(body);
    } else if (label == "ION ALPHA") {
      h.IonAlpha = body;
    } else if (label == "ION BETA") {
      h.IonBeta = body;
    } else if (label == "DELTA-UTC: A0,A1,T,W") {
      h.DUTCGPS = body;
    } else if (label == "CORR TO SYSTEM TIME") {
      h.DUTCGLO = body;
    } else if (label == "D-UTC A0,A1,T,W,S,U") {
      h.DUTCGEO = body;
    } else if (label == "TIME SYSTEM CORR") {
      h.TimeSystemCorr.push_back(body);
    } else if (label == "MERGED FILE") {
      // An optional record: a broken count must not cost the whole file.
      auto n = Atoi(TrimSpace(body.substr(0, 9)));
      if (!n) {
        logger::Warnf("%serror in header: 'MERGED FILE', err=%v\n", MsgHeader(), n.error());
      } else {
        h.MergedFile = static_cast<int>(*n);
      }
    } else if (label == "LEAP SECONDS") {
      auto ls = ParseNavLeapsec(body);
      // If the strict reading fails, the loose one is tried; if both fail, the header keeps its
      // previous leap seconds and reading goes on.
      if (!ls) ls = ParseNavLeapsecLoosely(body);
      if (ls) {
        h.LeapSeconds = *ls;
      } else {
        logger::Warnf("invalid 'LEAP SECONDS' record, err=%v\n", ls.error());
      }
    } else if (label == "END OF HEADER") {
      return {};
    } else {
      // Unrecognised labels keep their content grouped by label, so PrintHeader can echo it as
      // COMMENT lines.
      h.Unknowns[label].push_back(body);
    }
  }
  // Input that ends without END OF HEADER returns the scanner's error if it had one, and otherwise
  // a missing-label error.
  if (const Error* e = sc.Err()) return Fail(*e);
  return Failf("%serror in header: not found 'END OF HEADER'", MsgHeader());
}

std::string RinexNavHeader::PrintHeader(std::string_view label) const {
  // Joins one line per element with '\n'. An empty list still yields one line of blank content
  // with the label. With skipRepeats, a line equal to one already written is dropped, e.g. two
  // identical TIME SYSTEM CORR lines become one.
  auto listLines = [&](const std::vector<std::string>& list, bool skipRepeats, auto&& transform) {
    if (list.empty()) return line60("", label);
    std::string out;
    std::vector<std::string_view> seen;
    for (const auto& l : list) {
      if (skipRepeats) {
        if (std::find(seen.begin(), seen.end(), std::string_view(l)) != seen.end()) continue;
        seen.emplace_back(l);
      }
      if (!out.empty()) out += '\n';
      out += line60(transform(l), label);
    }
    return out;
  };
  auto same = [](const std::string& l) { return l; };

  if (label == "RINEX VERSION / TYPE") {
    std::string typeText = FileTypeOrgStr, sysText = SatSysOrgStr;
    // Below version 3, GLONASS and SBAS headers get their own type letter, in the long form when
    // the text read was longer than one character.
    if (!atLeast(Version, {3, 0})) {
      if (SatSys == common::kSysGLO) typeText = FileTypeOrgStr.size() > 1 ? "G: GLONASS NAV DATA" : "G";
      if (SatSys == common::kSysSBS) typeText = FileTypeOrgStr.size() > 1 ? "H: GEO NAV MSG DATA" : "H";
    }
    // When a system text was read, the merge command's long text wins, then a letter that differs
    // from the one read. A matching letter from a long text is rewritten in long form, and
    // otherwise the text read stands.
    if (!SatSysOrgStr.empty()) {
      if (!SatSysLong.empty()) {
        sysText = SatSysLong;
      } else if (!SatSys.empty() && SatSys.Char() != SatSysOrgStr[0]) {
        sysText = SatSys.String();
      } else if (!SatSys.empty() && SatSysOrgStr.size() > 1) {
        sysText = std::string(SatSys.ToLongStr());
      }
    } else if (atLeast(Version, {3, 0})) {
      typeText = FileType;
      sysText = SatSysLong.empty() ? SatSys.String() : SatSysLong;
    } else if (SatSys == common::kSysQZS && typeText != "J: QZSS NAV DATA") {
      // A version 2 QZSS file names its system in column 41; without it the records would be
      // read as GPS records, which they are not laid out as.
      sysText = SatSys.String();
    }
    // A header built in code has no type text of its own: without one the file could not be
    // read back.
    if (typeText.empty()) typeText = FileType;
    // The GLONASS (G) and SBAS (H) files of version 2 are navigation files (N) in version 3.
    if (atLeast(Version, {3, 0}) && !typeText.empty() && (typeText[0] == 'G' || typeText[0] == 'H'))
      typeText = typeText.size() > 1 ? "N: GNSS NAV DATA" : "N";
    return Sprintf("%9.9s%11s%-20.20s%-20.20s%-s", Version, "", typeText, sysText, label);
  }
  if (label == "PGM / RUN BY / DATE") return Sprintf("%-20.20s%-20.20s%-20.20s%-s", Pgm, RunBy, Date, label);
  if (label == "REC # / TYPE / VERS")
    return Sprintf("%-20.20s%-20.20s%-20.20s%-s", Receiver.Number, Receiver.Type, Receiver.Version, label);
  if (label == "COMMENT") return listLines(Comments, false, same);
  if (label == "IONOSPHERIC CORR") return listLines(IonCorr, true, same);
  if (label == "ION ALPHA") return line60(IonAlpha, label);
  if (label == "ION BETA") return line60(IonBeta, label);
  if (label == "DELTA-UTC: A0,A1,T,W") return line60(DUTCGPS, label);
  if (label == "CORR TO SYSTEM TIME") return line60(DUTCGLO, label);
  if (label == "D-UTC A0,A1,T,W,S,U") return line60(DUTCGEO, label);
  if (label == "DOI") return line60(DOI, label);
  if (label == "TIME SYSTEM CORR") {
    return listLines(TimeSystemCorr, true, [&](const std::string& l) {
      std::string r = l;
      // From version 3.4 the Galileo-GPS code is written GAGP and below it GPGA, whichever of the
      // two was read.
      if (atLeast(Version, {3, 4}) && r.starts_with("GPGA")) {
        r.replace(0, 4, "GAGP");
        logger::Infof("TimeSystemCorr: the GPGA label was replaced by GAGP");
      } else if (!atLeast(Version, {3, 4}) && r.starts_with("GAGP")) {
        r.replace(0, 4, "GPGA");
        logger::Infof("TimeSystemCorr: the GAGP label was replaced by GPGA");
      }
      return r;
    });
  }
  if (label == "MERGED FILE") return Sprintf("%9d%51s%-s", MergedFile, "", label);
  if (label == "LICENSE OF USE") return listLines(License, false, same);
  if (label == "STATION INFORMATION") return listLines(StaInfo, false, same);
  if (label == "LEAP SECONDS") {
    // Below version 3.1 only the count is written, in 6 columns; a negative count leaves the
    // content blank.
    if (!atLeast(Version, {3, 1})) {
      if (LeapSeconds.LeapSec >= 0) return Sprintf("%6d%54s%-s", LeapSeconds.LeapSec, "", label);
      return line60("", label);
    }
    return Sprintf("%60s%-s", LeapSeconds.ToHeaderRinex3(), label);
  }
  if (label == "END OF HEADER") return line60("", label);

  // A label without a branch of its own is written as a COMMENT that names it, followed by any
  // stored content as COMMENT lines.
  std::string out = line60(std::string("Ignored unknown header label: '") + std::string(label) + "'", "COMMENT");
  if (auto it = Unknowns.find(std::string(label)); it != Unknowns.end()) {
    out += '\n';
    out += line60("The ignored header content is as follows:", "COMMENT");
    for (const auto& l : it->second) {
      out += '\n';
      out += line60(l, "COMMENT");
    }
  }
  return out;
}

// Version/type and program come first and END OF HEADER last. Each record in between is written
// only when the output version carries it and it holds data.
std::vector<std::string> RinexNavHeader::ToStringRinex() const {
  std::vector<std::string> out;
  const std::string& v = Version;
  out.push_back(PrintHeader("RINEX VERSION / TYPE"));
  out.push_back(PrintHeader("PGM / RUN BY / DATE"));
  auto notBlank = [](std::string_view s) { return !TrimSpace(s).empty(); };
  if (atLeast(v, {4, 0}) && (notBlank(Receiver.Number) || notBlank(Receiver.Type) || notBlank(Receiver.Version)))
    out.push_back(PrintHeader("REC # / TYPE / VERS"));
  if (!Comments.empty()) out.push_back(PrintHeader("COMMENT"));
  for (const auto& kv : Unknowns) out.push_back(PrintHeader(kv.first));  // std::map: ascending labels
  // Both IONOSPHERIC CORR and TIME SYSTEM CORR are written for "2.12" and for the versions that
  // VersionBetween places between 3.0 and 3.5.
  const bool v3Corr = v == "2.12" || VersionBetween(v, {3, 0}, {3, 5});
  if (v3Corr && !IonCorr.empty()) out.push_back(PrintHeader("IONOSPHERIC CORR"));
  // The bare "2" of --outver 2 is written as the latest version 2 and takes every version 2 record.
  if (v == "2" || VersionBetween(v, {2, 10}, {2, 12})) {
    if (!IonAlpha.empty()) out.push_back(PrintHeader("ION ALPHA"));
    if (!IonBeta.empty()) out.push_back(PrintHeader("ION BETA"));
  }
  if ((v == "2" || VersionBetween(v, {2, 10}, {2, 11})) && !DUTCGPS.empty())
    out.push_back(PrintHeader("DELTA-UTC: A0,A1,T,W"));
  // Version 2.01 GLONASS files carry CORR TO SYSTEM TIME as well.
  if (v == "2" || VersionBetween(v, {2, 0}, {2, 11})) {
    if (!DUTCGLO.empty()) out.push_back(PrintHeader("CORR TO SYSTEM TIME"));
    if (!DUTCGEO.empty()) out.push_back(PrintHeader("D-UTC A0,A1,T,W,S,U"));
  }
  if (v3Corr && !TimeSystemCorr.empty()) out.push_back(PrintHeader("TIME SYSTEM CORR"));
  if (atLeast(v, {4, 0})) {
    if (MergedFile > 0) out.push_back(PrintHeader("MERGED FILE"));
    if (notBlank(DOI)) out.push_back(PrintHeader("DOI"));
    if (!License.empty()) out.push_back(PrintHeader("LICENSE OF USE"));
    if (!StaInfo.empty()) out.push_back(PrintHeader("STATION INFORMATION"));
  }
  // Written only for a positive count, so an absent count (-1) or a zero drops the line.
  if (LeapSeconds.LeapSec > 0) out.push_back(PrintHeader("LEAP SECONDS"));
  out.push_back(PrintHeader("END OF HEADER"));
  return out;
}

}  // namespace kavro::rinex
