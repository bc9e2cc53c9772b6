#include "rinex/nav/nav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/escape.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "rinex/nav/header_corrections.h"
#include "rinex/nav/nav_records.h"
#include "utils/compressed_reader.h"
#include "utils/numconv.h"
#include "utils/tar_reader.h"

namespace kavro::rinex {
namespace {

// Tar archives by the end of the name, compared as written: ".tar", or "tar.gz", "tgz",
// "tar.bz2", "tbz" without a dot before them (a name ending in "tgz" counts).
bool endsLikeTarArchive(std::string_view p) {
  return p.ends_with(".tar") || p.ends_with("tar.gz") || p.ends_with("tgz") || p.ends_with("tar.bz2") ||
         p.ends_with("tbz");
}

/// Moves the records of `from` behind those of `to`; the header of `to` stays.
void appendRecords(Ephemeris& to, Ephemeris& from) {
  auto append = [](auto& dst, auto& src) {
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  };
  append(to.STO, from.STO);
  append(to.EOP, from.EOP);
  append(to.ION, from.ION);
  append(to.Data, from.Data);
}

template <class Rec>
void warnDropped(const ScanResult<Rec>& r, const NavLineReader& lines) {
  logger::Warnf("incomplete navigation record dropped: PRN='%s', toc=%v, line %d: the file ends inside the record\n",
                r.Record->Prn.String(), r.Record->Toc, static_cast<int>(lines.LineNo()));
}

// Records whose numbers no broadcast orbit has are dropped, each with a warning: nothing later
// may do time or integer arithmetic on them.
void dropImplausible(std::vector<EphPtr>& data, std::string_view name) {
  std::erase_if(data, [name](const EphPtr& r) {
    auto why = ImplausibleRecord(*r);
    if (why)
      logger::Warnf("%s: navigation record dropped: PRN='%s', toc=%v: %s\n", name, r->GetPRN().String(), r->GetToc(),
                    *why);
    return why.has_value();
  });
}

// Records dated outside the years kavro supports: no time window reaches them, so they are left
// out here, where the file can be named, rather than by the window of the output.
void dropUnsupported(Ephemeris& e, std::string_view name) {
  auto outside = [](Time t) { return !common::InSupportedYears(t); };
  const size_t n = std::erase_if(e.Data, [&](const EphPtr& r) { return outside(r->GetToc()); }) +
                   std::erase_if(e.STO, [&](const NavSTO& r) { return outside(r.Tot); }) +
                   std::erase_if(e.EOP, [&](const NavEOP& r) { return outside(r.Teop); }) +
                   std::erase_if(e.ION, [&](const NavION& r) { return outside(r.Ttm); });
  common::WarnOutsideSupportedYears(name, n, "navigation record lies", "navigation records lie");
}

// "file:line", or "line N" for text read without a file name.
std::string placeOf(std::string_view name, size_t lineNo) {
  const auto n = static_cast<int>(lineNo);
  return name.empty() ? Sprintf("line %d", n) : Sprintf("%s:%d", name, n);
}

// The lines of a RINEX 2/3 record after its first line, by its system: seven orbit lines of a
// Keplerian record, three of a GLONASS or SBAS one, and the status line of GLONASS in 3.05.
int linesAfterHead(SatSys sys, std::string_view version) {
  if (sys == common::kSysGLO) return version == "3.05" ? 4 : 3;
  if (sys == common::kSysSBS) return 3;
  return 7;
}

// ---- corrections of the headers of merged files ----

// Where the values of a correction line stand (0-based column, width), by label.
struct Span {
  size_t from, width;
};
std::vector<Span> valueSpans(std::string_view label) {
  if (label == "IONOSPHERIC CORR") return {{5, 12}, {17, 12}, {29, 12}, {41, 12}};
  if (label == "TIME SYSTEM CORR") return {{5, 17}, {22, 16}, {38, 7}, {45, 5}, {57, 2}};
  if (label == "ION ALPHA" || label == "ION BETA") return {{2, 12}, {14, 12}, {26, 12}, {38, 12}};
  if (label == "DELTA-UTC: A0,A1,T,W") return {{3, 19}, {22, 19}, {41, 9}, {50, 9}};
  if (label == "CORR TO SYSTEM TIME") return {{0, 6}, {6, 6}, {12, 6}, {21, 19}};
  return {{0, 60}};
}

// The values of a correction line, in order.
std::vector<std::string_view> valuesOf(std::string_view label, std::string_view body) {
  std::vector<std::string_view> out;
  for (const Span& sp : valueSpans(label)) out.push_back(TrimSpace(Field(body, sp.from, sp.width)));
  return out;
}

// A correction line as read from a file of system sys.
struct CorrLine {
  std::string_view Label;
  std::string_view Body;
  SatSys Sys;
};

// Two lines give the same values: each value the same text, or the same number however written
// (2.5E-08, 0.25D-07; a blank as 0, which the spare fourth NeQuick-G value and an unknown UTC
// identifier are). A version 2 record and a version 3 line of one correction (ION ALPHA and GPSA,
// CORR TO SYSTEM TIME and GLUT) are compared in the version 3 form, as far as the version 2
// record goes.
bool sameValues(const CorrLine& a, const CorrLine& b) {
  std::string_view la = a.Label, lb = b.Label;
  std::string xa(a.Body), xb(b.Body);
  size_t n = std::min(valueSpans(la).size(), valueSpans(lb).size());
  if (la != lb) {
    auto toV3 = [](const CorrLine& c, std::string_view& label, std::string& body) {
      const std::string_view tag = V2CorrectionTag(c.Label, c.Sys);
      if (tag.empty()) return;
      if (auto l = V3CorrectionLine(c.Label, c.Body, tag)) {
        label = V3CorrectionLabel(tag);
        body = std::move(*l);
      }
    };
    toV3(a, la, xa);
    toV3(b, lb, xb);
  }
  const auto x = valuesOf(la, xa), y = valuesOf(lb, xb);
  n = std::min({n, x.size(), y.size()});
  for (size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    const auto nx = x[i].empty() ? Result<double>(0.0) : utils::Str2float(x[i]);
    const auto ny = y[i].empty() ? Result<double>(0.0) : utils::Str2float(y[i]);
    if (!nx || !ny || *nx != *ny) return false;
  }
  return true;
}

// The name of a correction line: its label, with the correction type for the lines of version 3
// ("TIME SYSTEM CORR GAUT"; GPGA, the name before 3.04, as GAGP; SBUT with its SBAS provider).
// The records of version 2 that hold a correction of version 3 go by its name (ION ALPHA is
// "IONOSPHERIC CORR GPSA", or GAL in a Galileo file; CORR TO SYSTEM TIME "TIME SYSTEM CORR GLUT").
std::string correctionKey(std::string_view label, std::string_view body, SatSys sys) {
  if (label != "IONOSPHERIC CORR" && label != "TIME SYSTEM CORR") {
    const std::string_view tag = V2CorrectionTag(label, sys);
    if (tag.empty()) return std::string(label);
    return std::string(V3CorrectionLabel(tag)) + " " + std::string(tag);
  }
  std::string tag(TrimSpace(Field(body, 0, 4)));
  if (tag == "GPGA") tag = "GAGP";
  std::string key = std::string(label) + " " + tag;
  if (tag == "SBUT") key += " " + std::string(TrimSpace(Field(body, 51, 5)));
  return key;
}

// How a warning names a line: its label, with the correction type for the lines of version 3.
std::string shownName(std::string_view label, std::string_view body) {
  if (label != "IONOSPHERIC CORR" && label != "TIME SYSTEM CORR") return std::string(label);
  return std::string(label) + " " + std::string(TrimSpace(Field(body, 0, 4)));
}

// The version 2 records, whose correction depends on the system of their file.
constexpr std::string_view kV2Labels[] = {"ION ALPHA", "ION BETA", "DELTA-UTC: A0,A1,T,W", "CORR TO SYSTEM TIME",
                                          "D-UTC A0,A1,T,W,S,U"};

// The field of h that holds the version 2 record `label` (const for a const h).
template <class Header>
auto& v2Field(Header& h, std::string_view label) {
  if (label == "ION ALPHA") return h.IonAlpha;
  if (label == "ION BETA") return h.IonBeta;
  if (label == "DELTA-UTC: A0,A1,T,W") return h.DUTCGPS;
  if (label == "CORR TO SYSTEM TIME") return h.DUTCGLO;
  return h.DUTCGEO;
}

// The correction lines of the headers of merged files: one of each kind, the first one met.
// Files of several systems make a mixed file, whose version 2 records are those of GPS and
// GLONASS: the records of a Galileo file (ION ALPHA, DELTA-UTC) go into the version 3 lines
// of their correction, and one that has none is left out with a warning.
class CorrectionUnion {
 public:
  void Start(const RinexNavHeader& h, const std::string& file) {
    first_ = file;
    forEach(h, [&](std::string_view label, const std::string& body) {
      origin_.emplace(correctionKey(label, body, h.SatSys), file);
    });
  }

  // Adds to merged what h has and merged lacks; a line that gives other values than the one
  // kept is left out, with a warning.
  void Add(RinexNavHeader& merged, const RinexNavHeader& h, const std::string& file) {
    if (h.SatSys != merged.SatSys && merged.SatSys != common::kSysMixed) toMixed(merged);
    forEach(h, [&](std::string_view label, const std::string& body) {
      const std::string key = correctionKey(label, body, h.SatSys);
      const auto kept = find(merged, key);
      if (!kept) {
        if (insert(merged, {label, body, h.SatSys}, key, h, file)) origin_.emplace(key, file);
        return;
      }
      if (sameValues({kept->first, *kept->second, merged.SatSys}, {label, body, h.SatSys})) return;
      const auto it = origin_.find(key);
      logger::Warnf("%s:%d: header record '%s' left out: it differs from the one kept from %s: s='%s', kept='%s'\n",
                    file, lineOf(h, label, body), shownName(label, body),
                    it == origin_.end() ? std::string("the first file") : it->second, TrimRight(body),
                    TrimRight(*kept->second));
    });
  }

 private:
  template <class Fn>
  static void forEach(const RinexNavHeader& h, Fn fn) {
    for (const auto& l : h.IonCorr) fn("IONOSPHERIC CORR", l);
    for (const auto& l : h.TimeSystemCorr) fn("TIME SYSTEM CORR", l);
    for (const auto label : kV2Labels) {
      const std::string& body = v2Field(h, label);
      if (!body.empty()) fn(label, body);
    }
  }

  // The line of merged with this name, and its label.
  static std::optional<std::pair<std::string_view, const std::string*>> find(const RinexNavHeader& h,
                                                                             const std::string& key) {
    std::optional<std::pair<std::string_view, const std::string*>> found;
    forEach(h, [&](std::string_view l, const std::string& body) {
      if (!found && correctionKey(l, body, h.SatSys) == key) found = std::pair{l, &body};
    });
    return found;
  }

  // Makes merged the header of a mixed file: its version 2 records that would name another
  // correction there go into their version 3 lines.
  void toMixed(RinexNavHeader& merged) {
    const SatSys sys = merged.SatSys;
    merged.SatSys = common::kSysMixed;
    for (const auto label : kV2Labels) {
      std::string& field = v2Field(merged, label);
      if (field.empty() || V2CorrectionTag(label, sys) == V2CorrectionTag(label, common::kSysMixed)) continue;
      const std::string body = std::move(field);
      field.clear();
      // A version 3 line of the same correction in the same header is kept, as the first met.
      if (const auto kept = find(merged, correctionKey(label, body, sys))) {
        if (!sameValues({kept->first, *kept->second, common::kSysMixed}, {label, body, sys}))
          logger::Warnf(
              "%s:%d: header record '%s' left out: it differs from the line '%s' of the same header: s='%s'\n", first_,
              lineOf(merged, label, body), label, TrimRight(*kept->second), TrimRight(body));
        continue;
      }
      moveToV3(merged, {label, body, sys}, merged, first_);
    }
  }

  // Puts c into the version 3 line of its correction; false, with a warning, when it has none
  // or a value cannot be converted.
  static bool moveToV3(RinexNavHeader& merged, const CorrLine& c, const RinexNavHeader& from, const std::string& file) {
    const std::string_view tag = V2CorrectionTag(c.Label, c.Sys);
    if (tag.empty()) {
      logger::Warnf("%s:%d: header record '%s' left out: a file of several systems has no record for it: s='%s'\n",
                    file, lineOf(from, c.Label, c.Body), c.Label, TrimRight(c.Body));
      return false;
    }
    auto l = V3CorrectionLine(c.Label, c.Body, tag);
    if (!l) {
      logger::Warnf("%s:%d: header record '%s' left out: a value cannot be converted to the line %s: s='%s'\n", file,
                    lineOf(from, c.Label, c.Body), c.Label, tag, TrimRight(c.Body));
      return false;
    }
    V3CorrectionLines(merged, tag).push_back(std::move(*l));
    return true;
  }

  // Adds c (of the header `from`) to merged: a version 2 record where merged has its place free
  // and reads it as the same correction, else in the version 3 form.
  static bool insert(RinexNavHeader& merged, const CorrLine& c, const std::string& key, const RinexNavHeader& from,
                     const std::string& file) {
    if (c.Label == "IONOSPHERIC CORR") {
      merged.IonCorr.emplace_back(c.Body);
      return true;
    }
    if (c.Label == "TIME SYSTEM CORR") {
      merged.TimeSystemCorr.emplace_back(c.Body);
      return true;
    }
    std::string& field = v2Field(merged, c.Label);
    if (field.empty() && correctionKey(c.Label, c.Body, merged.SatSys) == key) {
      field = std::string(c.Body);
      return true;
    }
    return moveToV3(merged, c, from, file);
  }

  // The line number of the header line with this label and content (the header is the start
  // of the file).
  static int lineOf(const RinexNavHeader& h, std::string_view label, std::string_view body) {
    for (size_t i = 0; i < h.HeaderStrings.size(); ++i) {
      const std::string_view l = h.HeaderStrings[i];
      if (TrimSpace(HeaderLabel(l)) == label && Field(l, 0, 60) == Field(body, 0, 60)) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  std::map<std::string, std::string> origin_;  // name of a line → the file of the line kept
  std::string first_;                          // the file whose header the merged set has
};

}  // namespace

Status parseNavData(NavLineReader& lines, std::string_view version, SatSys sys, std::vector<EphPtr>& out,
                    std::string_view name) {
  std::string head;
  bool pending = false;
  auto isHead = [&](std::string_view l) { return decodeNavdh(l, version, sys, nullptr, true).has_value(); };
  // Passes over the next lines of a dropped record, at most n of them (all up to the next record
  // head when n is negative); a record head among them is the next record. Gives the number of
  // lines passed over.
  auto passOver = [&](int n) {
    int k = 0;
    for (; n < 0 || k < n; ++k) {
      const std::string_view l = lines.Next();
      if (lines.AtEnd()) break;
      if (isHead(l)) {
        head.assign(l);
        pending = true;
        break;
      }
    }
    return k;
  };
  // A record cut short by the head of the next one is dropped with a warning naming the place,
  // and reading goes on from that head, whatever the record's system.
  auto resumeAt = [&](std::string& lastLine, const Error& err, std::string_view kind) {
    if (!isHead(lastLine)) return false;
    logger::Warnf("%s: invalid %s, record dropped: s='%s', err=%v\n", placeOf(name, lines.LineNo()), kind,
                  SafeText{EscapeInput(lastLine)}, err);
    head = std::move(lastLine);
    pending = true;
    return true;
  };
  // A field that cannot be read costs its record only: the warning names the place and the
  // field, the rest of the record is passed over, and reading goes on with the next record.
  auto dropBadField = [&](auto& r, std::string_view kind) -> Status {
    logger::Warnf("%s: invalid %s, record dropped: unreadable field %s: s='%s', err=%v\n", placeOf(name, r.BadLineNo),
                  kind, r.BadField.empty() ? std::string("value") : r.BadField, SafeText{EscapeInput(r.LastLine)},
                  *r.Err);
    passOver(r.LinesLeft);
    return {};
  };
  while (true) {
    if (!pending) {
      const std::string_view l = lines.Next();
      if (lines.AtEnd()) break;
      head.assign(l);
    }
    pending = false;
    NavHeadFault fault;
    auto h = decodeNavdh(head, version, sys, &fault);
    if (!h) {
      // A version no record can be read under is the whole file's fault.
      if (!navVersionReadable(version))
        return Failf("%sfailed to read PRN, EPOCH, SVCLK: err='%w'", MsgHeader(), h.error());
      if (TrimSpace(head).empty()) continue;  // a blank line holds no record
      const std::string place = placeOf(name, lines.LineNo());
      const std::string line = EscapeInput(head);
      if (fault.Sys.empty()) {
        // No system, so no layout: the lines up to the next record head go with it.
        const int n = passOver(-1);
        logger::Warnf("%s: invalid record head, record dropped with the %d lines after it: s='%s', err=%v\n", place, n,
                      SafeText{line}, h.error());
      } else {
        logger::Warnf("%s: invalid record head, record dropped: unreadable field %s: s='%s', err=%v\n", place,
                      fault.Field, SafeText{line}, h.error());
        passOver(linesAfterHead(fault.Sys, version));
      }
      continue;
    }
    // A record read to its end is kept; one the input ends inside is dropped with a warning;
    // a failed one is the business of onError.
    auto settle = [&](auto r, auto onError) -> Status {
      if (r.CutOff) {
        warnDropped(r, lines);
        return {};
      }
      if (r.Err) return onError(r);
      out.push_back(std::move(r.Record));
      return {};
    };
    Status st;
    switch (h->Prn.Sys.Char()) {
      case 'C':
      case 'E':
      case 'G':
      case 'I':
      case 'J':
        st = settle(scanNavData(lines, *h), [&](ScanResult<NavData>& r) -> Status {
          if (resumeAt(r.LastLine, *r.Err, "NavData")) return {};
          return dropBadField(r, "NavData");
        });
        break;
      case 'R':
        st = settle(scanGNavData(lines, *h, version), [&](ScanResult<GNavData>& r) -> Status {
          if (version == "3.05" && Is(*r.Err, ErrMayBeEpochRecord())) {
            logger::Warnf("invalid GNavData: s='%s', err=%v\n", r.LastLine, ErrVersion305MayBe304());
            out.push_back(std::move(r.Record));
            head = std::move(r.LastLine);
            pending = true;
            return {};
          }
          if (resumeAt(r.LastLine, *r.Err, "GNavData")) return {};
          return dropBadField(r, "GNavData");
        });
        break;
      case 'S':
        st = settle(scanSNavData(lines, *h, sys), [&](ScanResult<SNavData>& r) -> Status {
          if (resumeAt(r.LastLine, *r.Err, "SNavData")) return {};
          return dropBadField(r, "SNavData");
        });
        break;
      default: {
        // A system without a record layout: the lines up to the next record head go with it.
        const std::string place = placeOf(name, lines.LineNo());
        const std::string line = EscapeInput(head);
        const int n = passOver(-1);
        logger::Warnf("%s: not supported nav sat type (%s), record dropped with the %d lines after it: s='%s'\n", place,
                      h->Prn.String(), n, SafeText{line});
        break;
      }
    }
    if (!st) return st;
  }
  if (const Error* e = lines.Err()) return Fail(*e);
  return {};
}

Status parseNavFile(utils::LineScanner& sc, Ephemeris& out, std::string_view name) {
  RinexNavHeader hdr;
  if (auto st = ParseNavHeader(sc, hdr); !st) {
    if (Is(st.error(), ErrNavHeaderNoLabel())) {
      logger::Warnf("navigation header terminated with a blank line.\n");
    } else {
      out = Ephemeris();
      return Failf("%sfailed to parse header: err='%w'", MsgHeader(), st.error());
    }
  }
  if (logger::g_debug) logger::Debugf("Header='%+v'\n", hdr.HeaderStrings);
  out.Leapsec = hdr.LeapSeconds.LeapSec > 0 ? hdr.LeapSeconds.LeapSec : 0;
  out.Header = hdr.HeaderStrings;
  out.HeaderData = std::move(hdr);
  const std::string version = out.HeaderData.Version;
  NavLineReader lines(sc);
  Status st;
  if (RinexVersion::Of(version) < RinexVersion{4, 0}) {
    st = parseNavData(lines, version, out.HeaderData.SatSys, out.Data, name);
  } else {
    // Version 4 files carry record heads ("> EPH G05 LNAV") and message records.
    st = parseNav4Data(lines, version, out, name);
  }
  if (!st) return Failf("%sfailed to parse data block: err='%w'", MsgHeader(), st.error());
  return {};
}

Status ReadNavFile(const std::string& path, Ephemeris& out) {
  logger::ReadingFile reading(path);
  out = Ephemeris();
  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("%sparser.ReadNavFile: failed to open '%s'\n%w", MsgHeader(), path, file.error());
  auto sc = utils::NewCompressedFileScanner(**file);
  if (!sc) return Failf("%sfailed to uncompress file '%s'\n%w", MsgHeader(), path, sc.error());
  const Status st = parseNavFile(*sc, out, path);
  dropImplausible(out.Data, path);
  dropUnsupported(out, path);
  if (!st) {
    if (out.Len() == 0) return Failf("%sfailed to parse nav file '%s'\n%w", MsgHeader(), path, st.error());
    logger::Warnf("stopped reading the nav file '%s', err='%v'\n", path, st.error());
  }
  out.SetFCN();
  out.SetPRNList();
  out.SetSatIndex();
  return {};
}

Status ReadTarNavFile(const std::string& path, Ephemeris& out, NavHeaderMerge header) {
  logger::ReadingFile reading(path);
  out = Ephemeris();
  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("%sparser.ReadTarNavFile: failed to open '%s'\n%w", MsgHeader(), path, file.error());
  auto tar = utils::NewTarFileReader(**file);
  if (!tar) {
    if (logger::g_verbose) logger::Infof("failed to read tar file: '%s'\n", path);
    return Fail(tar.error());
  }
  bool first = true;
  CorrectionUnion corrections;
  while (true) {
    auto h = (*tar)->Next();
    if (!h) {
      if (Is(h.error(), utils::ErrEOF())) break;
      // A damaged archive: what was read so far stays, and the damage is reported.
      logger::Warnf("stopped reading the tar file '%s', err='%v'\n", path, h.error());
      break;
    }
    if (h->Typeflag != '0') continue;
    if (logger::g_verbose) logger::Infof("tar file: '%s'\n", h->Name);
    const std::string_view name = h->Name;
    std::string_view ext;
    if (const auto dot = name.rfind('.');
        dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
      ext = name.substr(dot);
    auto sc = utils::NewCompressedTarFileScanner(**tar, ext);
    if (!sc) {
      logger::Warnf("parser.ReadTarNavFile: failed to open a file '%s': %v\n", h->Name, sc.error());
      continue;
    }
    Ephemeris member;
    const std::string memberName = Sprintf("%s[%s]", path, h->Name);
    auto st = parseNavFile(*sc, member, memberName);
    dropImplausible(member.Data, memberName);
    dropUnsupported(member, memberName);
    if (!st) {
      // Records read before a late failure are kept, as for a plain file.
      logger::Warnf("parser.ReadTarNavFile: failed to parse a file '%s': %v\n", h->Name, st.error());
      if (member.Len() == 0) continue;
    }
    if (first) {
      out = std::move(member);
      first = false;
      corrections.Start(out.HeaderData, memberName);
      continue;
    }
    if (header == NavHeaderMerge::UnionOfCorrections) corrections.Add(out.HeaderData, member.HeaderData, memberName);
    appendRecords(out, member);
  }
  return {};
}

Ephemeris ReadNavFilesParallel(const std::vector<std::string>& paths, NavHeaderMerge header) {
  std::vector<Ephemeris> slots(paths.size());
  {
    ThreadPool pool(std::min<int>(static_cast<int>(paths.size()), ThreadPool::DefaultThreads()));
    pool.ParallelFor(paths.size(), [&](size_t i) {
      const std::string& p = paths[i];
      const Status st = endsLikeTarArchive(p) ? ReadTarNavFile(p, slots[i], header) : ReadNavFile(p, slots[i]);
      if (!st) logger::Warnf("failed to read navfile: file='%s', err='%v'\n", p, st.error());
    });
  }
  Ephemeris merged;
  CorrectionUnion corrections;
  for (size_t i = 0; i < slots.size(); ++i) {
    Ephemeris& s = slots[i];
    if (merged.Len() == 0) {
      merged = std::move(s);
      if (merged.Len() > 0) corrections.Start(merged.HeaderData, paths[i]);
      continue;
    }
    if (header == NavHeaderMerge::UnionOfCorrections && s.Len() > 0)
      corrections.Add(merged.HeaderData, s.HeaderData, paths[i]);
    appendRecords(merged, s);
  }
  merged.SetFCN();
  merged.SetPRNList();
  merged.SetSatIndex();
  return merged;
}

}  // namespace kavro::rinex
