/*
 * Reads the header of a RINEX observation file from a LineScanner into a RinexObsHeader, one line
 * at a time up to END OF HEADER. ParseObsHeaderPartial keeps each line's text in HeaderStrings and
 * its label in OrgHeaderLabels, offers the record to TakeSharedRecord, and otherwise dispatches on
 * the label. Records that run over several lines (observation code lists, GLONASS slots) are read
 * by helpers that advance the same scanner and return their continuation lines for the caller to
 * append. When a helper stops on a line belonging to the next record, a reuse flag makes the loop
 * handle that line again instead of calling Next. Several numeric records fall back to a looser
 * parse split on whitespace, and some unreadable records are left out with a warning instead of
 * failing the header.
 */
#include "rinex/obs/obs_header.h"

#include <algorithm>

#include "common/debug.h"
#include "common/log.h"
#include "common/obscode.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "rinex/shared_header_records.h"
#include "rinex/time_system_name.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/timeutil.h"

namespace kavro::rinex {

using common::MsgHeader;
using common::ObsCode;
using common::SatSys;
using common::UnknownObsCode;

namespace {

// A code count; non-digits are dropped on a second try, with a warning.
Result<int> parseCount(std::string_view field, bool prefix) {
  // The trimmed field is tried as it stands first; a clean count such as "  8" returns here.
  auto n = Atoi(TrimSpace(field));
  if (n) return static_cast<int>(*n);
  std::string clean(field);
  // Every non-digit, a sign included, is blanked, so a field such as "8*" fails the first try and
  // reads as 8 here, with a warning.
  for (char& c : clean)
    if (c < '0' || c > '9') c = ' ';
  auto m = Atoi(TrimSpace(clean));
  if (!m) {
    // prefix selects the message form: the RINEX 3 caller gets MsgHeader and the first error
    // wrapped with %w, the RINEX 2 caller a plain formatted message.
    if (prefix) return Failf("%sfailed to parse numCodes, s='%s', err=%w", MsgHeader(), field, n.error());
    return Failf("failed to parse numCodes, s='%s', err=%v", field, n.error());
  }
  logger::Warnf("ignored non-numeric characters in numCodes, s='%s'\n", field);
  return static_cast<int>(*m);
}

// One SYS / # / OBS TYPES record: its system, its codes in file order, the continuation lines
// consumed and an error.
struct ObsTypesResult3 {
  SatSys sys;
  std::vector<ObsCode> codes;
  std::vector<std::string> extra;
  std::optional<Error> err;
};

// The scanner's current line is the first record line; on ErrObsTypesHeaderInterrupted the
// scanner stays on the line that was read too far.
ObsTypesResult3 parseObsTypesRinex3(utils::LineScanner& sc, std::string_view line, const std::string& version,
                                    bool& atEnd) {
  ObsTypesResult3 r;
  // The system letter is column 0 and the count columns 3-5, so at least six characters are
  // required.
  if (line.size() <= 5) {
    r.err = Errorf("%stoo short msg, s='%s'", MsgHeader(), line);
    return r;
  }
  r.sys = SatSys(line[0]);
  auto n = parseCount(Field(line, 3, 3), true);
  if (!n) {
    r.err = n.error();
    return r;
  }
  if (*n < 0) {
    r.err = Errorf("%sinvalid number of codes, s='%s'", MsgHeader(), Field(line, 3, 3));
    return r;
  }
  // Preset to UnknownObsCode so an unrecognised code still holds its index; epoch values are laid
  // out by position in this list.
  r.codes.assign(static_cast<size_t>(*n), UnknownObsCode);
  std::string cur(line);
  size_t k = 0;
  for (int j = 0; j < *n; ++j) {
    // Codes are three characters at column 7 + 4k, thirteen per line; for k = 12 that is columns
    // 55-57, which the size check requires.
    size_t pos = 7 + 4 * k;
    if (cur.size() < pos + 3) {
      r.err = Errorf("%stoo short msg, s='%s'", MsgHeader(), cur);
      return r;
    }
    std::string_view f = std::string_view(cur).substr(pos, 3);
    if (auto [c, ok] = common::toObsCodeWithVer(f, version, r.sys); ok) {
      r.codes[static_cast<size_t>(j)] = c;
    } else {
      logger::Warnf("not defined obscode: ver='%s', sys='%s', code='%s'", version, r.sys, f);
    }
    ++k;
    // A continuation line is read only when the thirteenth code is done and more remain, so a list
    // of exactly 13 consumes no extra line.
    if (k == 13 && j + 1 < *n) {
      if (!sc.Next()) {
        // atEnd tells the caller the scanner is exhausted so it must not call Next again.
        atEnd = true;
        r.err = ErrObsTypesHeaderInterrupted();
        return r;
      }
      std::string_view next = TrimRight(sc.Line());
      // A line without the label is not consumed: the caller sees the interruption and handles
      // that line as the next record.
      if (next.size() < 19 || !next.ends_with("SYS / # / OBS TYPES")) {
        r.err = ErrObsTypesHeaderInterrupted();
        return r;
      }
      r.extra.emplace_back(sc.Line());
      // Only the first 60 columns are kept, so the label is never read as a code; codes again
      // start at column 7.
      cur = std::string(Field(sc.Line(), 0, 60));
      k = 0;
    }
  }
  return r;
}

struct ObsTypesResult2 {
  common::ObsTypes types;
  std::vector<std::string> extra;
  std::optional<Error> err;
};

// RINEX 2 has one list for all systems; it is copied to every system the version allows.
ObsTypesResult2 parseObsTypesRinex2(utils::LineScanner& sc, std::string_view line, const std::string& version,
                                    bool& atEnd) {
  ObsTypesResult2 r;
  if (line.size() <= 5 || IsBlank(line)) {
    r.err = Errorf("%sinvalid obstypes, s='%s'", MsgHeader(), line);
    return r;
  }
  // Whitespace tokens of the line with the count removed, used when a fixed-column code is not
  // recognised.
  auto toks = Fields(line);
  if (!toks.empty()) toks.erase(toks.begin());
  auto n = parseCount(Field(line, 0, 6), false);
  if (!n) {
    r.err = n.error();
    return r;
  }
  // A satellite's values are counted in 16 bits; no real list comes near 1000 codes.
  if (*n < 0 || *n > 999) {
    r.err = Errorf("invalid number of codes, s='%s'", Field(line, 0, 6));
    return r;
  }
  std::vector<ObsCode> codes(static_cast<size_t>(*n), UnknownObsCode);
  // Called on the interrupted exits and at the end, so a list cut short keeps the codes read so
  // far.
  auto store = [&] {
    for (SatSys s : common::SatSysOfRinexVersion(version)) r.types[s] = codes;
  };
  std::string cur(line);
  size_t k = 0;
  for (int j = 0; j < *n; ++j) {
    // Codes are two characters at column 10 + 6k, nine per line; for k = 8 that is columns 58-59.
    size_t pos = 10 + 6 * k;
    if (cur.size() < pos + 2) {
      r.err = Errorf("too short msg, s='%s'", cur);
      return r;
    }
    std::string f = cur.substr(pos, 2);
    if (auto [c, ok] = common::ToObsCodeVer2(f, version); ok) {
      codes[static_cast<size_t>(j)] = c;
    } else {
      if (logger::g_verbose)
        logger::Infof(
            "The format of '# / TYPES OF OBSERV' may be wrong. Try to read using another method: obsCode='%s'\n", f);
      // The fallback uses the k-th token of the current line, which only matches when each token
      // is one code.
      if (k >= toks.size()) {
        r.err = Errorf("failed to parse obscode: codes required in this line='%d', found='%d'", k, toks.size());
        return r;
      }
      std::string t(toks[k]);
      // The token replaces the fixed-column field unless both are the same two characters.
      if (!(t.size() == 2 && t == f)) f = t;
      if (auto [c2, ok2] = common::ToObsCodeVer2(f, version); ok2) {
        codes[static_cast<size_t>(j)] = c2;
      } else {
        logger::Warnf("not defined obscode: code='%s'", f);
      }
    }
    ++k;
    if (k == 9 && j + 1 < *n) {
      if (!sc.Next()) {
        atEnd = true;
        store();
        r.err = ErrObsTypesHeaderInterrupted();
        return r;
      }
      std::string_view next = TrimRight(sc.Line());
      // The label must end the trimmed line; otherwise the line is left for the caller to reuse.
      if (next.size() <= 18 || !next.ends_with("# / TYPES OF OBSERV")) {
        store();
        r.err = ErrObsTypesHeaderInterrupted();
        return r;
      }
      r.extra.emplace_back(sc.Line());
      std::string_view body = sc.Line();
      if (body.size() > 60) body = body.substr(0, 60);
      // Tokens for the continuation are taken from its first 60 columns so the label words are not
      // taken as codes.
      toks = Fields(body);
      cur = std::string(sc.Line());
      k = 0;
    }
  }
  store();
  return r;
}

// An entry is a PRN in columns 0-2 and a frequency number in columns 4-5, e.g. "R05 -4" gives the
// R05 satellite with -4.
Result<std::pair<common::PRN, int>> parseFCN(std::string_view s) {
  auto prn = utils::Str2PRN(Field(s, 0, 3));
  if (!prn) return Failf("invalid PRN, PRN='%s', err=%w", Field(s, 0, 3), prn.error());
  auto n = Atoi(TrimSpace(Field(s, 4, 2)));
  if (!n) return Failf("invalid FCN number, FCN='%s', err=%w", Field(s, 4, 2), n.error());
  return std::pair{*prn, static_cast<int>(*n)};
}

struct GloResult {
  common::GloFreqNumber gfn;
  std::vector<std::string> extra;
  std::optional<Error> err;
};

// Continuation lines count only while they carry the GLONASS label: a real file that ends the
// list early must not lose the record that follows (END OF HEADER above all).
GloResult parseGLOFreqNumbers(utils::LineScanner& sc, std::string_view line, bool& pending) {
  GloResult r;
  if (line.size() <= 2) {
    r.err = Errorf("%stoo short msg, s='%s'", MsgHeader(), line);
    return r;
  }
  auto n = Atoi(TrimSpace(Field(line, 0, 3)));
  if (!n) {
    r.err =
        Errorf("%serror in header: 'GLONASS SLOT / FRQ #', nGfn=%s, err=%w", MsgHeader(), Field(line, 0, 3), n.error());
    return r;
  }
  std::string cur(line);
  size_t k = 0;
  // Entries are six characters at column 4 + 7k, eight per line.
  for (int64_t j = 0; j < *n; ++j) {
    size_t pos = 4 + 7 * k;
    if (cur.size() < pos + 6) {
      r.err = Errorf("%stoo short msg, s='%s'", MsgHeader(), cur);
      return r;
    }
    std::string_view f = std::string_view(cur).substr(pos, 6);
    if (auto e = parseFCN(f)) {
      r.gfn[e->first] = e->second;
    } else {
      // A bad entry is skipped with a warning; the rest of the list is still read.
      logger::Warnf("skipped invalid GloFreqNum: s='%s', err=%v\n", f, e.error());
    }
    ++k;
    if (k == 8 && j + 1 < *n) {
      if (!sc.Next()) {
        r.err = Errorf("%sGLONASS SLOT / FRQ # continuation line missing", MsgHeader());
        return r;
      }
      // A line with another label ends the list early without error: the entries read so far are
      // kept and pending makes the caller reuse that line.
      if (TrimSpace(HeaderLabel(sc.Line())) != "GLONASS SLOT / FRQ #") {
        logger::Warnf("'GLONASS SLOT / FRQ #' announces %d satellites but lists %d\n", *n, j + 1);
        pending = true;
        return r;
      }
      r.extra.emplace_back(sc.Line());
      cur = std::string(Field(sc.Line(), 0, 60));
      k = 0;
    }
  }
  return r;
}

}  // namespace

// One static instance, so callers can recognise the error with Is.
const Error& ErrObsTypesHeaderInterrupted() {
  static const Error e("obstypes header is interrupted", ErrCode::InvalidHeader);
  return e;
}

RinexObsHeader NewRinexObsHeader() { return RinexObsHeader{}; }

// The time scale comes from TIME OF FIRST OBS; if that system is not supported, from the file's
// system with mixed read as GPS, and SBAS is always read as GPS. E.g. a mixed file with a blank
// time system gives GPS.
SatSys RinexObsHeader::TimeSystem() const {
  common::SatSys s = TimeFirstObs.Sys;
  if (!common::IsSupportedSatSys(s)) {
    s = SatSys;
    if (s == common::kSysMixed) s = common::kSysGPS;
  }
  if (s == common::kSysSBS) s = common::kSysGPS;
  return s;
}

// True when the TIME OF FIRST OBS time system renders as three blanks.
bool RinexObsHeader::IsTimeSysBlank() const { return TimeFirstObs.Sys.To3ChSysTimeStr() == "   "; }

// The date is read from the first 43 characters; the time system name from columns 48-50 only when
// the line reaches column 50, otherwise Sys keeps its default.
Result<TimeGNSS> ParseTimeGNSS(std::string_view line) {
  if (line.size() <= 42) return Failf("%stoo short time string, s='%s'", MsgHeader(), line);
  auto t = utils::ParseDate(line.substr(0, 43));
  if (!t) return Failf("%scannot parse time string, s='%s', w='%w'", MsgHeader(), line, t.error());
  TimeGNSS r;
  r.Time = *t;
  if (line.size() >= 51) {
    r.Sys = SatSysOfTimeSystemName(line.substr(48, 3));
  }
  return r;
}

// Up to four six-column integers (current leap seconds, then three further fields); only the first
// is required, and a blank or unreadable later field keeps its default.
Result<LeapSeconds> ParseLeapsec(std::string_view line) {
  std::string_view t = TrimRight(line);
  if (t.size() < 6) return Failf("%stoo short string=%s", MsgHeader(), t);
  LeapSeconds ls;
  int* out[4] = {&ls.LeapSec, &ls.LeapSecF, &ls.WeekF, &ls.DayNumF};
  for (size_t i = 0; i < 4; ++i) {
    size_t pos = 6 * i;
    if (t.size() < pos + 6 || IsBlank(t.substr(pos, 6))) {
      if (i == 0) return Fail(Error("leap sec is blank"));
      continue;
    }
    auto n = Atoi(TrimSpace(t.substr(pos, 6)));
    if (!n) {
      if (i == 0) return Failf("invalid leap sec, err=%w", n.error());
      continue;
    }
    *out[i] = static_cast<int>(*n);
  }
  // Any negative result is stored as -1, a read value such as -5 included.
  for (int* p : out)
    if (*p < 0) *p = -1;
  // Columns 24-26 name the time system: blank means GPS, "BDS" BeiDou, anything else goes by name.
  if (t.size() >= 27) {
    std::string_view s = TrimSpace(t.substr(24, 3));
    ls.Sys = s.empty() ? common::kSysGPS : s == "BDS" ? common::kSysBDS : SatSysOfTimeSystemName(s);
  }
  return ls;
}

// Only the first whitespace token is read, as the leap seconds; the other fields keep their
// defaults.
Result<LeapSeconds> ParseLeapsecLoosely(std::string_view line) {
  auto toks = Fields(line);
  if (toks.empty()) return Fail(Error("leap sec is blank"));
  auto n = Atoi(toks[0]);
  if (!n) return Failf("invalid leap sec, err=%w", n.error());
  LeapSeconds ls;
  ls.LeapSec = static_cast<int>(*n);
  return ls;
}

// n fields of 14 columns each; the text must be at least 14n long (42 for n = 3) and one
// unreadable field fails the whole.
Result<std::vector<double>> ParseFloats(std::string_view text, int n) {
  if (text.size() < static_cast<size_t>(14 * n)) return Failf("%stoo short string=%s", MsgHeader(), text);
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    std::string_view f = TrimSpace(text.substr(static_cast<size_t>(14 * i), 14));
    auto x = ParseFloat(f);
    if (!x) return Failf("%sv=%s, err=%w", MsgHeader(), f, x.error());
    v.push_back(*x);
  }
  return v;
}

// The first n whitespace tokens of any width; extra tokens are ignored.
Result<std::vector<double>> ParseFloatsLoosely(std::string_view text, int n) {
  auto toks = Fields(text);
  if (toks.size() < static_cast<size_t>(n)) return Failf("%snot enough number of values string=%s", MsgHeader(), text);
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    auto x = utils::Str2float(toks[static_cast<size_t>(i)]);
    if (!x) return Failf("%sv=%s, err=%w", MsgHeader(), toks[static_cast<size_t>(i)], x.error());
    v.push_back(*x);
  }
  return v;
}

// The header read so far is returned with any error, so a caller can still use the records before
// it.
std::pair<RinexObsHeader, std::optional<Error>> ParseObsHeaderPartial(utils::LineScanner& sc,
                                                                      const HeaderSource& from) {
  RinexObsHeader h = NewRinexObsHeader();
  std::string version;
  bool reuse = false;  // handle the scanner's current line again
  bool atEnd = false;
  auto fail = [&](Error e) { return std::pair{std::move(h), std::optional<Error>(std::move(e))}; };
  // A record that cannot be read and that the epochs do not need costs that record, not the
  // file: some writers leave APPROX POSITION XYZ blank, and the epochs behind it are good.
  auto leaveOut = [&](std::string_view label, std::string_view body) {
    const size_t lineNo = from.FirstLine + sc.LineNo() - 1;
    const std::string at = from.Name.empty() ? Sprintf("line %d", lineNo) : Sprintf("%s:%d", from.Name, lineNo);
    logger::Warnf("%s: header record '%s' cannot be read, left out: '%s'\n", at, label, TrimRight(body));
  };
  for (;;) {
    if (!reuse) {
      // A helper that ran out of lines sets atEnd, and this ends the header without another Next;
      // a scanner error is reported first.
      if (atEnd || !sc.Next()) {
        if (const Error* e = sc.Err()) return fail(*e);
        return fail(Errorf("%serror in header: not found 'END OF HEADER'", MsgHeader()));
      }
    }
    reuse = false;
    std::string_view line = sc.Line();
    // Every line is kept as text, in order, whatever happens to its record below.
    h.HeaderStrings.emplace_back(line);
    // A label shifted right by blanks is still read here.
    std::string label(TrimSpace(HeaderLabel(line)));
    // A line without a label is kept as text only and dispatched nowhere.
    if (label.empty()) continue;
    h.OrgHeaderLabels.push_back(label);
    std::string body(Field(line, 0, 60));
    // Records shared with other header kinds are consumed by TakeSharedRecord and never reach the
    // labels below.
    if (TakeSharedRecord(h, label, body)) continue;

    if (label == "RINEX VERSION / TYPE") {
      h.Version = std::string(TrimSpace(Field(line, 0, 9)));
      version = h.Version;
      h.FileType = std::string(Field(line, 20, 1));
      // The system letter is column 40; a blank means GPS and an unlisted letter leaves SatSys
      // unchanged.
      char c = line.size() > 40 ? line[40] : ' ';
      switch (c) {
        case 'G':
        case 'R':
        case 'E':
        case 'J':
        case 'C':
        case 'S':
        case 'I':
        case 'M': h.SatSys = SatSys(c); break;
        case ' ': h.SatSys = common::kSysGPS; break;
        default: break;
      }
      h.FileTypeOrgStr = std::string(TrimSpace(Field(line, 20, 20)));
      h.SatSysOrgStr = std::string(TrimSpace(Field(line, 40, 20)));
    } else if (label == "PGM / RUN BY / DATE") {
      h.Pgm = std::string(Field(line, 0, 20));
      h.RunBy = std::string(Field(line, 20, 20));
      h.Date = std::string(Field(line, 40, 20));
    } else if (label == "COMMENT") {
      h.Comments.push_back(body);
    } else if (label == "MARKER NAME") {
      h.Marker.Name = body;
    } else if (label == "MARKER NUMBER") {
      h.Marker.Number = std::string(Field(line, 0, 20));
    } else if (label == "MARKER TYPE") {
      h.Marker.Type = std::string(Field(line, 0, 20));
    } else if (label == "OBSERVER / AGENCY") {
      h.Observer = std::string(Field(line, 0, 20));
      h.Agency = std::string(Field(line, 20, 40));
    } else if (label == "REC # / TYPE / VERS") {
      h.Receiver.Number = std::string(Field(line, 0, 20));
      h.Receiver.Type = std::string(Field(line, 20, 20));
      h.Receiver.Version = std::string(Field(line, 40, 20));
    } else if (label == "ANT # / TYPE") {
      h.Antenna.Number = std::string(Field(line, 0, 20));
      h.Antenna.Type = std::string(Field(line, 20, 20));
    } else if (label == "APPROX POSITION XYZ") {
      auto v = ParseFloats(body, 3);
      if (!v) {
        logger::Warnf("error in header: 'APPROX POSITION XYZ', err=%s\n", v.error());
        logger::Warnf("try to read 'APPROX POSITION XYZ' loosely.\n");
        v = ParseFloatsLoosely(body, 3);
        if (!v) {
          // The record stays in its place with the position unknown (zeros): it is mandatory.
          leaveOut(label, body);
          // The position becomes zeros instead of keeping a value from elsewhere; the label stays
          // so the record is still written.
          h.Marker.SetPosition({});
          continue;
        }
      }
      h.Marker.X = (*v)[0];
      h.Marker.Y = (*v)[1];
      h.Marker.Z = (*v)[2];
    } else if (label == "ANTENNA: DELTA H/E/N") {
      h.Antenna.OrgStrdhen = body;
      auto v = ParseFloats(body, 3);
      if (!v) {
        logger::Warnf("error in header: 'ANTENNA: DELTA H/E/N', err=%s\n", v.error());
        logger::Warnf("try to read 'ANTENNA: DELTA H/E/N' loosely.\n");
        v = ParseFloatsLoosely(body, 3);
        if (!v) {
          logger::Warnf("invalid 'ANTENNA: DELTA H/E/N' but retains original value.");
          // NaN stands for the unreadable numbers while OrgStrdhen keeps the text of the record.
          v = std::vector<double>(3, common::NaNValue());
        }
      }
      h.Antenna.DH = (*v)[0];
      h.Antenna.DE = (*v)[1];
      h.Antenna.DN = (*v)[2];
    } else if (label == "ANTENNA: DELTA X/Y/Z" || label == "ANTENNA: B.SIGHT XYZ" || label == "ANTENNA: ZERODIR XYZ" ||
               label == "CENTER OF MASS: XYZ") {
      auto v = ParseFloats(body, 3);
      if (!v) {
        logger::Warnf("invalid '%s' but retains original value. err=%v\n", label, v.error());
        // One fallback for all four records: NaN values, with the original text kept in the
        // matching OrgStr field below.
        v = std::vector<double>(3, common::NaNValue());
      }
      auto& a = h.Antenna;
      if (label == "ANTENNA: DELTA X/Y/Z") {
        a.OrgStrdxyz = body;
        std::tie(a.DX, a.DY, a.DZ) = std::tuple((*v)[0], (*v)[1], (*v)[2]);
        a.ExistsDxyz = true;
      } else if (label == "ANTENNA: B.SIGHT XYZ") {
        a.OrgStrsxyz = body;
        std::tie(a.SX, a.SY, a.SZ) = std::tuple((*v)[0], (*v)[1], (*v)[2]);
        a.ExistsSxyz = true;
      } else if (label == "ANTENNA: ZERODIR XYZ") {
        a.OrgStrzdxyz = body;
        std::tie(a.ZdX, a.ZdY, a.ZdZ) = std::tuple((*v)[0], (*v)[1], (*v)[2]);
        a.ExistsZdxyz = true;
      } else {
        a.OrgStrcomxyz = body;
        std::tie(a.ComX, a.ComY, a.ComZ) = std::tuple((*v)[0], (*v)[1], (*v)[2]);
        a.ExistsComxyz = true;
      }
    } else if (label == "ANTENNA: ZERODIR AZI") {
      h.Antenna.OrgStrzdazi = body;
      // Only the first 14 columns hold the azimuth.
      auto v = ParseFloats(Field(body, 0, 14), 1);
      if (!v) {
        logger::Warnf("invalid 'ANTENNA: ZERODIR AZI' but retains original value. err=%v\n", v.error());
        v = std::vector<double>(1, common::NaNValue());
      }
      h.Antenna.ZdAzi = (*v)[0];
      h.Antenna.ExistsZdAzi = true;
    } else if (label == "ANTENNA: PHASECENTER") {
      h.Antenna.PhaseCenter = body;
      h.Antenna.ExistsPC = true;
    } else if (label == "SYS / # / OBS TYPES") {
      auto r = parseObsTypesRinex3(sc, body, h.Version, atEnd);
      // Any error other than an interruption abandons the header; an interruption keeps the codes
      // read.
      if (r.err && !Is(*r.err, ErrObsTypesHeaderInterrupted()))
        return fail(Errorf("%serror in header: 'SYS / # / OBS TYPE', err=%w", MsgHeader(), *r.err));
      // A later record for the same system replaces the earlier list.
      h.ObsTypes[r.sys] = std::move(r.codes);
      for (auto& x : r.extra) h.HeaderStrings.push_back(std::move(x));
      if (r.err) {
        logger::Warnf("%v\n", *r.err);
        // The line that interrupted the list is handled next unless the scanner ran out, in which
        // case atEnd ends the loop.
        reuse = !atEnd;
      }
    } else if (label == "# / TYPES OF OBSERV") {
      auto r = parseObsTypesRinex2(sc, body, version, atEnd);
      if (r.err && !Is(*r.err, ErrObsTypesHeaderInterrupted()))
        return fail(Errorf("%serror in header: '# / TYPES OF OBSERV', err=%w", MsgHeader(), *r.err));
      // The RINEX 2 record replaces the whole table, every system at once.
      h.ObsTypes = std::move(r.types);
      for (auto& x : r.extra) h.HeaderStrings.push_back(std::move(x));
      if (r.err) {
        logger::Warnf("%v\n", *r.err);
        reuse = !atEnd;
      }
    } else if (label == "SIGNAL STRENGTH UNIT") {
      h.SNUnit = std::string(Field(line, 0, 20));
    } else if (label == "INTERVAL") {
      // The value is read from columns 0-9 first, then from the first whitespace token of the
      // body.
      std::string_view f = Field(line, 0, 10);
      auto v = ParseFloat(TrimSpace(f));
      if (v) {
        h.Interval = *v;
      } else {
        logger::Warnf("invalid 'INTERVAL' record, val='%s', err=%s\n", f, v.error());
        auto toks = Fields(body);
        if (!toks.empty()) {
          auto w = utils::Str2float(toks[0]);
          if (w) h.Interval = *w;
          else logger::Warnf("invalid 'INTERVAL' record, val='%s', err=%s\n", toks[0], w.error());
        }
      }
    } else if (label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") {
      auto t = ParseTimeGNSS(body);
      bool first = label == "TIME OF FIRST OBS";
      if (!t) {
        if (first) logger::Warnf("invalid 'TIME OF FIRST OBS' record, err=%s\n", t.error());
        else logger::Warnf("invalid 'TIME OF LAST OBS' record, err=%s\n", t.error());
      } else {
        (first ? h.TimeFirstObs : h.TimeLastObs) = *t;
      }
    } else if (label == "RCV CLOCK OFFS APPL") {
      auto n = Atoi(TrimSpace(Field(line, 0, 6)));
      if (!n) {
        // Optional: left out as if the file had none, not written back blank.
        leaveOut(label, body);
        // The label is removed so the record is not written back, though its line stays in
        // HeaderStrings.
        h.OrgHeaderLabels.pop_back();
        continue;
      }
      h.RcvClkOffsAppl = static_cast<int>(*n);
      h.ExistsRcvClkOffs = true;
    } else if (label == "SYS / DCBS APPLIED") {
      h.DCBinfo.push_back(body);
    } else if (label == "SYS / PCVS APPLIED") {
      h.PCVinfo.push_back(body);
    } else if (label == "SYS / SCALE FACTOR") {
      h.ScaleFactor.push_back(body);
    } else if (label == "SYS / PHASE SHIFT" || label == "SYS / PHASE SHIFTS") {
      h.PhaseShifts.push_back(body);
    } else if (label == "GLONASS SLOT / FRQ #") {
      bool pending = false;
      auto r = parseGLOFreqNumbers(sc, body, pending);
      if (r.err) {
        // On error the list stays as it was and the continuation lines read are not added to
        // HeaderStrings.
        logger::Warnf("invalid 'GLONASS SLOT / FRQ #', err=%vn", *r.err);
      } else {
        h.Gfn = std::move(r.gfn);
        for (auto& x : r.extra) h.HeaderStrings.push_back(std::move(x));
      }
      // Reuses the line of another record on which the GLONASS list stopped.
      reuse = pending;
    } else if (label == "GLONASS COD/PHS/BIS") {
      h.GloPhaseBias = body;
    } else if (label == "LEAP SECONDS") {
      auto ls = ParseLeapsec(body);
      if (!ls) ls = ParseLeapsecLoosely(body);
      if (!ls) {
        logger::Warnf("invalid 'LEAP SECONDS' record, err=%v\n", ls.error());
      } else {
        h.LeapSeconds = *ls;
        h.ExistsLeapSec = true;
      }
    } else if (label == "# OF SATELLITES") {
      auto n = Atoi(TrimSpace(Field(line, 0, 6)));
      if (!n) {
        leaveOut(label, body);
        h.OrgHeaderLabels.pop_back();
        continue;
      }
      h.NumSat = static_cast<int>(*n);
      h.ExistsNumSat = true;
    } else if (label == "PRN / # OF OBS") {
      // Only the record's presence is noted; its lines remain in HeaderStrings.
      h.ExistsNumObs = true;
    } else if (label == "WAVELENGTH FACT L1/2") {
      h.WaveLenFact.push_back(body);
    } else if (label == "END OF HEADER") {
      return {std::move(h), std::nullopt};
    } else {
      // Records with unrecognised labels are collected under their label in file order.
      h.Unknowns[label].push_back(body);
    }
  }
}

// The partial header is dropped when an error occurred.
Result<RinexObsHeader> ParseObsHeader(utils::LineScanner& sc, const HeaderSource& from) {
  auto [h, err] = ParseObsHeaderPartial(sc, from);
  if (err) return Fail(*err);
  return std::move(h);
}

// Control characters and DEL become blanks one for one, so the column positions are kept; bytes
// from 0x80 up are left as they are.
std::string SanitizeHeaderText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace kavro::rinex
