#include "rinex/nav/nav_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/text.h"
#include "rinex/nav/header_corrections.h"
#include "rinex/nav/nav_lines.h"
#include "rinex/nav/nav_reader.h"
#include "utils/output_target.h"

namespace kavro::rinex {
namespace {

bool isLegacyClass(const NavDataType& t) {
  if (t.DataType.View() != "EPH" || !t.MsgSubType.empty()) return false;
  const std::string_view m = t.MsgType;
  switch (t.Sys.Char()) {
    case 'G':
    case 'J':
    case 'I': return m == "LNAV";
    case 'E': return m == "FNAV" || m == "INAV";
    case 'R': return m == "FDMA";
    case 'C': return m == "D1" || m == "D2";
    case 'S': return m == "SBAS";
    default: return false;
  }
}

}  // namespace

bool NavSelected(Time t, const PRN& p, const OutOptRinexNav& o) {
  if (t < o.Stime || t > o.Etime) return false;
  auto hasSys = [&](const std::vector<SatSys>& l) { return std::find(l.begin(), l.end(), p.Sys) != l.end(); };
  auto hasPrn = [&](const std::vector<PRN>& l) {
    return std::any_of(l.begin(), l.end(), [&](const PRN& q) { return q.Equal(p); });
  };
  if (!o.InclSat.empty() && !hasSys(o.InclSat)) return false;
  if (!o.InclPRN.empty() && !hasPrn(o.InclPRN)) return false;
  if (hasSys(o.ExclSat)) return false;
  if (hasPrn(o.ExclPRN)) return false;
  return true;
}

namespace {

bool selected(Time t, const PRN& p, const OutOptRinexNav& o) { return NavSelected(t, p, o); }

template <class T, class Fn>
void filter(std::vector<T>& list, Fn keep) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& r) { return !keep(r); }), list.end());
}

// ---- header corrections ----

// Which records of the correction family a version's header holds. The bare "2" of --outver 2
// is written in the layout of the latest version 2 and takes every version 2 record.
bool writesV2Ion(std::string_view v) { return v == "2" || VersionBetween(v, {2, 10}, {2, 12}); }
bool writesV2Utc(std::string_view v) { return v == "2" || VersionBetween(v, {2, 10}, {2, 11}); }
bool writesV2Glo(std::string_view v) { return v == "2" || VersionBetween(v, {2, 0}, {2, 11}); }
bool writesV3Corr(std::string_view v) { return v == "2.12" || VersionBetween(v, {3, 0}, {3, 5}); }

const std::string* findCorr(const std::vector<std::string>& l, std::string_view tag) {
  for (const auto& s : l) {
    if (std::string_view(s).starts_with(tag)) return &s;
  }
  return nullptr;
}

/// Whether every value is a finite number (a NaN comes from a blank or unreadable field).
bool allFinite(std::initializer_list<double> vs) {
  return std::all_of(vs.begin(), vs.end(), [](double v) { return std::isfinite(v); });
}

void warnNotConverted(std::string_view from, std::string_view line) {
  logger::Warnf("header record '%s' holds a value that cannot be converted and is dropped: '%s'\n", from, line);
}

}  // namespace

void ConvertNavHeaderCorrections(RinexNavHeader& h) {
  const std::string& v = h.Version;
  std::vector<std::string> dropped;
  // Version 2 fields wanted, version 3 lines held.
  // Version 2.12 writes both forms: nothing to convert there.
  auto fromV3 = [&](std::string& dst, std::string_view tag, std::string_view label) {
    if (!dst.empty()) return;
    if (const std::string* l = findCorr(V3CorrectionLines(h, tag), tag)) {
      if (auto body = V2CorrectionBody(label, *l)) {
        dst = std::move(*body);
      } else {
        warnNotConverted(V3CorrectionLabel(tag), *l);
      }
    }
  };
  if (writesV2Ion(v) && !writesV3Corr(v)) {
    fromV3(h.IonAlpha, "GPSA", "ION ALPHA");
    fromV3(h.IonBeta, "GPSB", "ION BETA");
  }
  if (writesV2Utc(v)) fromV3(h.DUTCGPS, "GPUT", "DELTA-UTC: A0,A1,T,W");
  // CORR TO SYSTEM TIME of an SBAS file is no GLONASS offset.
  const bool sbas = h.SatSys == common::kSysSBS;
  if (writesV2Glo(v) && !sbas) fromV3(h.DUTCGLO, "GLUT", "CORR TO SYSTEM TIME");
  // Version 3 lines wanted, version 2 fields held.
  if (writesV3Corr(v)) {
    // Which correction a version 2 field holds depends on the system of the file: a version 2
    // file of Galileo records (2.12) gives the NeQuick-G coefficients ai0, ai1, ai2 in ION ALPHA
    // and the Galileo UTC parameters in DELTA-UTC.
    auto toV3 = [&](const std::string& src, std::string_view label) {
      const std::string_view tag = V2CorrectionTag(label, h.SatSys);
      if (src.empty() || tag.empty()) return;
      std::vector<std::string>& lines = V3CorrectionLines(h, tag);
      if (findCorr(lines, tag)) return;
      if (auto l = V3CorrectionLine(label, src, tag)) {
        lines.push_back(std::move(*l));
      } else {
        warnNotConverted(label, src);
      }
    };
    if (!writesV2Ion(v)) {
      toV3(h.IonAlpha, "ION ALPHA");
      toV3(h.IonBeta, "ION BETA");
    }
    toV3(h.DUTCGPS, "DELTA-UTC: A0,A1,T,W");
    toV3(h.DUTCGLO, "CORR TO SYSTEM TIME");
  }
  // What the version cannot carry.
  if (!writesV3Corr(v)) {
    for (const auto& l : h.IonCorr) {
      const auto tag = TrimSpace(Field(l, 0, 4));
      if (writesV2Ion(v) && (tag == "GPSA" || tag == "GPSB")) continue;
      dropped.push_back("IONOSPHERIC CORR " + std::string(tag));
    }
    for (const auto& l : h.TimeSystemCorr) {
      const auto tag = TrimSpace(Field(l, 0, 4));
      if ((writesV2Utc(v) && tag == "GPUT") || (writesV2Glo(v) && !sbas && tag == "GLUT")) continue;
      dropped.push_back("TIME SYSTEM CORR " + std::string(tag));
    }
  }
  // A version 2 record that has no version 3 line in a file of this system is dropped where
  // the version does not write it itself.
  auto hasV3 = [&](std::string_view label) { return writesV3Corr(v) && !V2CorrectionTag(label, h.SatSys).empty(); };
  if (!writesV2Ion(v)) {
    if (!h.IonAlpha.empty() && !hasV3("ION ALPHA")) dropped.emplace_back("ION ALPHA");
    if (!h.IonBeta.empty() && !hasV3("ION BETA")) dropped.emplace_back("ION BETA");
  }
  if (!writesV2Utc(v) && !h.DUTCGPS.empty() && !hasV3("DELTA-UTC: A0,A1,T,W"))
    dropped.emplace_back("DELTA-UTC: A0,A1,T,W");
  if (!writesV2Glo(v) && !h.DUTCGLO.empty() && !hasV3("CORR TO SYSTEM TIME"))
    dropped.emplace_back("CORR TO SYSTEM TIME");
  if (!writesV2Glo(v) && !h.DUTCGEO.empty()) dropped.emplace_back("D-UTC A0,A1,T,W,S,U");
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  for (const auto& d : dropped) {
    logger::Warnf("header record '%s' cannot be written in RINEX version %s and is dropped\n", d, v);
  }
}

namespace {

// ---- message records in a version 2 or 3 header ----

// "EPH G/CNAV", "ION J/CNVX-JAPN": a record kind as messages name it.
std::string kindText(const NavDataType& t) {
  std::string s = Sprintf("%s %s/%s", t.DataType.View(), t.Sys.Str(), t.MsgType.View());
  if (!t.MsgSubType.empty()) s += "-" + std::string(t.MsgSubType.View());
  return s;
}

int recordTypeOrder(std::string_view t) {
  if (t == "EPH") return 0;
  if (t == "STO") return 1;
  if (t == "EOP") return 2;
  return 3;
}

// Kinds in the order they are reported: record type, system, message type, subtype.
bool kindBefore(const NavDataType& a, const NavDataType& b) {
  auto key = [](const NavDataType& t) {
    return std::tuple(recordTypeOrder(t.DataType.View()), common::SatSysRank(t.Sys), t.Sys.Char(),
                      common::NavMsgTypeOrder(t.MsgType), t.MsgType.View(), t.MsgSubType.View());
  };
  return key(a) < key(b);
}

struct KindBefore {
  bool operator()(const NavDataType& a, const NavDataType& b) const { return kindBefore(a, b); }
};
/// Records left out by kind.
using DroppedKinds = std::map<NavDataType, int, KindBefore>;

// The tags of IONOSPHERIC CORR and TIME SYSTEM CORR lines a version's header holds. Version 3
// (and 2.12, which writes the version 3 lines) has a line for the broadcast Klobuchar sets of
// GPS, QZSS and BeiDou, for NavIC from 3.03, and for the NeQuick-G set of Galileo; and a line for
// the offsets of the system times to UTC and to GPS time. The versions 2.10 and 2.11 hold the GPS
// Klobuchar set (ION ALPHA, ION BETA), the GPS UTC offset (DELTA-UTC) and the GLONASS one (CORR TO
// SYSTEM TIME); the lines are converted to those by ConvertNavHeaderCorrections.
bool headerHolds(std::string_view version, std::string_view tag) {
  if (writesV3Corr(version)) {
    const bool irn = tag.starts_with("IR");
    if (irn) return RinexVersion::Of(version) >= RinexVersion{3, 3};
    static constexpr std::string_view kTags[] = {"GAL",  "GPSA", "GPSB", "QZSA", "QZSB", "BDSA", "BDSB", "GAUT", "GPUT",
                                                 "SBUT", "GLUT", "GAGP", "GPGA", "GLGP", "QZGP", "QZUT", "BDUT"};
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
  }
  if (writesV2Ion(version) && (tag == "GPSA" || tag == "GPSB")) return true;
  if (writesV2Utc(version) && tag == "GPUT") return true;
  return writesV2Glo(version) && tag == "GLUT";
}

// Whether the header has a line of the tag already, in the version 3 or the version 2 form.
bool headerHas(const RinexNavHeader& h, std::string_view tag) {
  if (tag == "GPSA" && !h.IonAlpha.empty()) return true;
  if (tag == "GPSB" && !h.IonBeta.empty()) return true;
  if (tag == "GPUT" && !h.DUTCGPS.empty()) return true;
  if (tag == "GLUT" && !h.DUTCGLO.empty()) return true;
  if (tag == "GAGP" || tag == "GPGA") return findCorr(h.TimeSystemCorr, "GAGP") || findCorr(h.TimeSystemCorr, "GPGA");
  return findCorr(h.IonCorr, tag) || findCorr(h.TimeSystemCorr, tag);
}

// The ION classes a version 3 header has lines for, and their lines.
struct IonHeaderForm {
  NavDataType Class;
  std::string_view Tags[2];
};
const IonHeaderForm kIonForms[] = {
    {{common::kSysGAL, "ION", "IFNV", ""}, {"GAL", ""}},      {{common::kSysGPS, "ION", "LNAV", ""}, {"GPSA", "GPSB"}},
    {{common::kSysQZS, "ION", "LNAV", ""}, {"QZSA", "QZSB"}}, {{common::kSysBDS, "ION", "D1D2", ""}, {"BDSA", "BDSB"}},
    {{common::kSysIRN, "ION", "LNAV", ""}, {"IRNA", "IRNB"}},
};

std::vector<std::string> ionLines(const NavION& r, const IonHeaderForm& f) {
  std::vector<std::string> out;
  if (f.Tags[1].empty()) {
    const NequickParam& g = r.IonNequickG;
    if (auto l = IonCorrLine(f.Tags[0], {g.Ai0, g.Ai1, g.Ai2, 0.0})) out.push_back(*l);
    return out;
  }
  auto a = IonCorrLine(f.Tags[0], {r.Alpha0, r.Alpha1, r.Alpha2, r.Alpha3});
  auto b = IonCorrLine(f.Tags[1], {r.Beta0, r.Beta1, r.Beta2, r.Beta3});
  if (a && b) out = {*a, *b};
  return out;
}

// The UTC identifier of a TIME SYSTEM CORR line: 0 for one it does not number, blank for none.
std::string utcIdText(std::string_view id) {
  static constexpr std::pair<std::string_view, int> kIds[] = {{"UTC(NIST)", 1}, {"UTC(USNO)", 2}, {"UTC(SU)", 3},
                                                              {"UTC(BIPM)", 4}, {"UTC(CRL)", 6},  {"UTC(NTSC)", 7}};
  id = TrimSpace(id);
  if (id.empty()) return "  ";
  for (const auto& [text, n] : kIds) {
    if (id == text) return fmt::format("{:2}", n);
  }
  return " 0";
}

// The TIME SYSTEM CORR line of a time offset record: a0, a1, the reference time in seconds of
// week and the week (BeiDou weeks for the BeiDou offsets, GPS weeks for the others), SBAS
// provider and UTC identifier. nullopt when a value is missing or the line cannot hold the
// offset (a second-order term, a reference time before the week origin).
std::optional<std::string> timeSystemCorrLine(const NavSTO& r) {
  if (!allFinite({r.A0, r.A1}) || !(std::isnan(r.A2) || r.A2 == 0)) return std::nullopt;
  const Time origin = r.TimeOffset.starts_with("BD") ? common::BeiDouOrigin() : common::GpsOrigin();
  const int64_t s = r.Tot.InternalSec() - origin.InternalSec();
  if (s < 0 || s / common::kSecondsPerWeek > 99999) return std::nullopt;
  std::string l = r.TimeOffset.substr(0, 4) + " " + FortranD(r.A0, 17, 10) + FortranD(r.A1, 16, 9) +
                  fmt::format("{:7}{:5} {:<5.5} ", s % common::kSecondsPerWeek, s / common::kSecondsPerWeek,
                              std::string(TrimSpace(r.SBASId))) +
                  utcIdText(r.UTCId);
  l.resize(60, ' ');
  return l;
}

// Puts into the header, per line that its version holds and it lacks, the line of the first
// time offset or ionosphere record of that line (by epoch), and counts every record not used
// so into dropped.
void messagesToHeader(RinexNavHeader& hdr, const std::vector<NavSTO>& sto, const std::vector<NavION>& ion,
                      DroppedKinds& dropped) {
  const std::string& v = hdr.Version;
  // Per tag the first record of it, by epoch (of equal epochs the first in the list).
  auto earliest = [](const auto& list, auto keep, auto epoch) {
    const std::remove_cvref_t<decltype(list.front())>* best = nullptr;
    for (const auto& r : list) {
      if (keep(r) && (best == nullptr || epoch(r) < epoch(*best))) best = &r;
    }
    return best;
  };
  std::set<const void*> taken;
  auto note = [&](std::string_view label, const std::vector<std::string>& lines, const NavDataType& kind,
                  const PRN& prn, Time t) {
    std::string tags;
    for (const auto& l : lines) tags += (tags.empty() ? "" : ", ") + std::string(TrimSpace(Field(l, 0, 4)));
    logger::Infof("header record '%s %s' written from record '%s' of %s at %v\n", label, tags, kindText(kind), prn, t);
  };
  for (const IonHeaderForm& f : kIonForms) {
    if (!headerHolds(v, f.Tags[0]) || headerHas(hdr, f.Tags[0])) continue;
    const NavION* r = earliest(
        ion, [&](const NavION& x) { return x.NavDataType_ == f.Class && !ionLines(x, f).empty(); },
        [](const NavION& x) { return x.Ttm; });
    if (r == nullptr) continue;
    const auto lines = ionLines(*r, f);
    hdr.IonCorr.insert(hdr.IonCorr.end(), lines.begin(), lines.end());
    taken.insert(r);
    note("IONOSPHERIC CORR", lines, r->NavDataType_, r->Prn, r->Ttm);
  }
  std::vector<std::string> codes;
  for (const auto& r : sto) {
    const std::string code = r.TimeOffset.substr(0, std::min<size_t>(4, r.TimeOffset.size()));
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  for (const auto& code : codes) {
    if (code.size() != 4 || !headerHolds(v, code) || headerHas(hdr, code)) continue;
    const NavSTO* r = earliest(
        sto, [&](const NavSTO& x) { return x.TimeOffset.starts_with(code) && timeSystemCorrLine(x); },
        [](const NavSTO& x) { return x.Tot; });
    if (r == nullptr) continue;
    hdr.TimeSystemCorr.push_back(*timeSystemCorrLine(*r));
    taken.insert(r);
    note("TIME SYSTEM CORR", {hdr.TimeSystemCorr.back()}, r->NavDataType_, r->Prn, r->Tot);
  }
  for (const auto& r : ion) {
    if (!taken.contains(&r)) ++dropped[r.NavDataType_];
  }
  for (const auto& r : sto) {
    if (!taken.contains(&r)) ++dropped[r.NavDataType_];
  }
}

}  // namespace

bool NavRecordWritable(const NavDataType& t, const std::string& version) {
  return RinexVersion::Of(version) >= RinexVersion{4, 0} || isLegacyClass(t);
}

namespace {

// Version 2 has record layouts for GPS, GLONASS and SBAS (2.11) and QZSS (2.12); a Galileo,
// BeiDou or NavIC record written under a version 2 header would be a version 3 record that no
// version 2 reader knows.
bool version2Holds(SatSys sys) {
  return sys == common::kSysGPS || sys == common::kSysGLO || sys == common::kSysSBS || sys == common::kSysQZS;
}

// The version and system of the header for records of sys; a version 2 that cannot carry them
// is raised to 3.04, with the reason.
void settleVersionAndSystem(RinexNavHeader& hdr, SatSys sys) {
  if (RinexVersion::Of(hdr.Version).Major == 2) {
    // Version 2 records carry no system letter: several systems need version 3.
    if (sys == common::kSysMixed) {
      logger::Warnf("Multi-GNSS data found but RINEX v%s does not support multi-GNSS navigation file.\n", hdr.Version);
      logger::Warnf("changed RINEX version to v3.04.\n");
      hdr.Version = "3.04";
    } else if (!sys.empty() && !version2Holds(sys)) {
      const std::string_view name = sys.ToLongStr().substr(std::min<size_t>(3, sys.ToLongStr().size()));
      logger::Warnf("%s data found but RINEX v%s does not support %s navigation file.\n", name, hdr.Version, name);
      logger::Warnf("changed RINEX version to v3.04.\n");
      hdr.Version = "3.04";
    }
  }
  hdr.SatSys = sys;
  hdr.SatSysLong.clear();
}

}  // namespace

void SettleNavHeader(RinexNavHeader& hdr, SatSys sys) {
  settleVersionAndSystem(hdr, sys);
  ConvertNavHeaderCorrections(hdr);
}

Error NothingLeftToWrite(bool anySelected, const std::string& version) {
  return Error(anySelected ? Sprintf("no data left after leaving out the records RINEX %s cannot carry", version)
                           : std::string("no data left after the time window and the system and satellite "
                                         "selection"),
               ErrCode::NotFound);
}

std::string FormatNavRinex(Ephemeris& eph, const OutOptRinexNav& opt) {
  RinexNavHeader& hdr = eph.HeaderData;
  const bool v4 = RinexVersion::Of(hdr.Version) >= RinexVersion{4, 0};
  filter(eph.STO, [&](const NavSTO& r) { return selected(r.Tot, r.Prn, opt); });
  filter(eph.EOP, [&](const NavEOP& r) { return selected(r.Teop, r.Prn, opt); });
  filter(eph.ION, [&](const NavION& r) { return selected(r.Ttm, r.Prn, opt); });
  // The records that the selection keeps but the version cannot carry, by kind: said, never
  // dropped in silence.
  DroppedKinds dropped;
  std::vector<NavSTO> sto;
  std::vector<NavION> ion;
  if (!v4) {
    sto = std::move(eph.STO);
    ion = std::move(eph.ION);
    for (const auto& r : eph.EOP) ++dropped[r.NavDataType_];
    eph.STO.clear();
    eph.EOP.clear();
    eph.ION.clear();
  }
  filter(eph.Data, [&](const EphPtr& r) {
    if (!selected(r->GetToc(), r->GetPRN(), opt)) return false;
    if (!v4 && !isLegacyClass(r->GetNavDataType())) {
      ++dropped[r->GetNavDataType()];
      return false;
    }
    return true;
  });
  eph.SetSatIndex();

  auto [sys, err] = eph.CheckSatSys();
  if (err) logger::Warnf("%v\n", *err);
  settleVersionAndSystem(hdr, sys);
  // What of the time offsets and ionosphere models the header of the version holds goes there.
  if (!v4) messagesToHeader(hdr, sto, ion, dropped);
  ConvertNavHeaderCorrections(hdr);
  if (!dropped.empty()) {
    // One line for all kinds, so that no kind is held back as a repeated warning.
    int total = 0;
    std::string kinds;
    for (const auto& [kind, n] : dropped) {
      total += n;
      kinds += Sprintf("%s%d %s", kinds.empty() ? "" : ", ", n, kindText(kind));
    }
    logger::Warnf("%d %s cannot be written in RINEX version %s and %s dropped: %s\n", total,
                  total == 1 ? "record" : "records", hdr.Version, total == 1 ? "is" : "are", kinds);
  }
  if (opt.SortPRN) eph.Sort();

  std::string out;
  for (const auto& l : hdr.ToStringRinex()) {
    out += l;
    out += '\n';
  }
  if (v4) {
    for (const auto& r : eph.STO) out += ToString(r);
    for (const auto& r : eph.EOP) out += ToString(r);
    for (const auto& r : eph.ION) out += ToString(r);
  }
  for (const auto& r : eph.Data) out += r->ToString(hdr.Version);
  return out;
}

Status OutputNavRinex(const std::string& outfile, Ephemeris& eph, const OutOptRinexNav& opt) {
  const size_t before = eph.Len();
  auto anySelected = [&] {
    auto sel = [&](Time t, const PRN& p) { return selected(t, p, opt); };
    return std::any_of(eph.STO.begin(), eph.STO.end(), [&](const NavSTO& r) { return sel(r.Tot, r.Prn); }) ||
           std::any_of(eph.EOP.begin(), eph.EOP.end(), [&](const NavEOP& r) { return sel(r.Teop, r.Prn); }) ||
           std::any_of(eph.ION.begin(), eph.ION.end(), [&](const NavION& r) { return sel(r.Ttm, r.Prn); }) ||
           std::any_of(eph.Data.begin(), eph.Data.end(),
                       [&](const EphPtr& r) { return sel(r->GetToc(), r->GetPRN()); });
  }();
  const std::string text = FormatNavRinex(eph, opt);
  // A header without records would pass for a result: nothing is written.
  if (before > 0 && eph.Len() == 0) {
    return Fail(NothingLeftToWrite(anySelected, eph.HeaderData.Version));
  }
  // The same destination as the observation writer: a temporary file with a name nobody can
  // plant a link under, renamed into place once complete; a device or pipe written in place.
  auto target = utils::OutputTarget::Open(outfile);
  if (!target) return Fail(target.error());
  (*target)->Write(text);
  return (*target)->Commit();
}

}  // namespace kavro::rinex
