#include "rinex/nav/nav_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/text.h"
#include "rinex/nav/nav_lines.h"
#include "rinex/nav/nav_reader.h"
#include "utils/numconv.h"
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

double num(std::string_view s) {
  auto v = utils::Str2float(s);
  return v ? *v : common::NaNValue();
}

/// "%w.pE" with a D exponent marker (D12.4, D19.12, ...).
std::string dN(double v, int w, int p) {
  std::string s = fmt::format("{:{}.{}E}", v, w, p);
  std::replace(s.begin(), s.end(), 'E', 'D');
  return s;
}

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

/// A whole number within [lo, hi] read from a header field; nullopt for a blank, unreadable,
/// infinite or out-of-range field, which no integer conversion may be given.
std::optional<int> wholeIn(double v, int lo, int hi) {
  if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

/// Whether every value is a finite number (a NaN comes from a blank or unreadable field).
bool allFinite(std::initializer_list<double> vs) {
  return std::all_of(vs.begin(), vs.end(), [](double v) { return std::isfinite(v); });
}

void warnNotConverted(std::string_view from, std::string_view line) {
  logger::Warnf("header record '%s' holds a value that cannot be converted and is dropped: '%s'\n", from, line);
}

/// GPS week and second of week of a UTC-labelled date (no leap seconds: the header fields
/// carry the reference epoch as a calendar date in one and as week/second in the other).
/// Divided toward zero: a date of the first days of 1980, before the origin, is week 0 with
/// negative seconds.
std::pair<int, int> weekSec(Time t) {
  const int64_t s = t.InternalSec() - common::GpsOrigin().InternalSec();
  return {static_cast<int>(s / common::kSecondsPerWeek), static_cast<int>(s % common::kSecondsPerWeek)};
}

}  // namespace

void ConvertNavHeaderCorrections(RinexNavHeader& h) {
  const std::string& v = h.Version;
  std::vector<std::string> dropped;
  // Version 2 fields wanted, version 3 lines held.
  // Version 2.12 writes both forms: nothing to convert there.
  if (writesV2Ion(v) && !writesV3Corr(v)) {
    auto fromCorr = [&](std::string& dst, std::string_view tag) {
      if (!dst.empty()) return;
      if (const std::string* l = findCorr(h.IonCorr, tag)) {
        std::string out = "  ";
        for (int i = 0; i < 4; ++i) {
          const double x = num(Field(*l, 5 + 12 * static_cast<size_t>(i), 12));
          if (!std::isfinite(x)) {
            warnNotConverted("IONOSPHERIC CORR", *l);
            return;
          }
          out += dN(x, 12, 4);
        }
        out.resize(60, ' ');
        dst = std::move(out);
      }
    };
    fromCorr(h.IonAlpha, "GPSA");
    fromCorr(h.IonBeta, "GPSB");
  }
  if (writesV2Utc(v) && h.DUTCGPS.empty()) {
    if (const std::string* l = findCorr(h.TimeSystemCorr, "GPUT")) {
      const double a0 = num(Field(*l, 5, 17)), a1 = num(Field(*l, 22, 16));
      const auto t = wholeIn(num(Field(*l, 38, 7)), 0, 9999999), w = wholeIn(num(Field(*l, 45, 5)), 0, 99999);
      if (allFinite({a0, a1}) && t && w) {
        h.DUTCGPS = "   " + dN(a0, 19, 12) + dN(a1, 19, 12) + fmt::format("{:9}{:9}", *t, *w);
        h.DUTCGPS.resize(60, ' ');
      } else {
        warnNotConverted("TIME SYSTEM CORR", *l);
      }
    }
  }
  if (writesV2Glo(v) && h.DUTCGLO.empty()) {
    if (const std::string* l = findCorr(h.TimeSystemCorr, "GLUT")) {
      const double tau = num(Field(*l, 5, 17));
      const auto sow = wholeIn(num(Field(*l, 38, 7)), 0, 604800), week = wholeIn(num(Field(*l, 45, 5)), 0, 9999);
      if (std::isfinite(tau) && sow && week) {
        const Time t = common::WeekTime(common::GpsOrigin(), *week, *sow);
        const Civil c = t.ToCivil();
        h.DUTCGLO = fmt::format("{:6}{:6}{:6}   ", c.year, c.month, c.day) + dN(tau, 19, 12);
        h.DUTCGLO.resize(60, ' ');
      } else {
        warnNotConverted("TIME SYSTEM CORR", *l);
      }
    }
  }
  // Version 3 lines wanted, version 2 fields held.
  if (writesV3Corr(v)) {
    auto toCorr = [&](const std::string& src, std::string_view tag) {
      if (src.empty() || findCorr(h.IonCorr, tag)) return;
      std::string l(tag);
      l += ' ';
      for (int i = 0; i < 4; ++i) {
        const double x = num(Field(src, 2 + 12 * static_cast<size_t>(i), 12));
        if (!std::isfinite(x)) {
          warnNotConverted(tag == "GPSA" ? "ION ALPHA" : "ION BETA", src);
          return;
        }
        l += dN(x, 12, 4);
      }
      l.resize(60, ' ');
      h.IonCorr.push_back(l);
    };
    if (!writesV2Ion(v)) {
      toCorr(h.IonAlpha, "GPSA");
      toCorr(h.IonBeta, "GPSB");
    }
    if (!h.DUTCGPS.empty() && !findCorr(h.TimeSystemCorr, "GPUT")) {
      const std::string& s = h.DUTCGPS;
      const double a0 = num(Field(s, 3, 19)), a1 = num(Field(s, 22, 19));
      // GPUT keeps the reference time in 7 columns and the week in 5.
      const auto t = wholeIn(num(Field(s, 41, 9)), 0, 9999999), w = wholeIn(num(Field(s, 50, 9)), 0, 99999);
      if (allFinite({a0, a1}) && t && w) {
        std::string l = "GPUT " + dN(a0, 17, 10) + dN(a1, 16, 9) + fmt::format("{:7}{:5}", *t, *w);
        l.resize(60, ' ');
        h.TimeSystemCorr.push_back(l);
      } else {
        warnNotConverted("DELTA-UTC: A0,A1,T,W", s);
      }
    }
    if (!h.DUTCGLO.empty() && !findCorr(h.TimeSystemCorr, "GLUT")) {
      const std::string& s = h.DUTCGLO;
      const double tau = num(Field(s, 21, 19));
      const auto y = wholeIn(num(Field(s, 0, 6)), 1980, 2100), m = wholeIn(num(Field(s, 6, 6)), 1, 12),
                 d = wholeIn(num(Field(s, 12, 6)), 1, 31);
      if (std::isfinite(tau) && y && m && d) {
        const auto [week, sow] = weekSec(Time::Date(*y, *m, *d, 0, 0, 0, 0));
        std::string l = "GLUT " + dN(tau, 17, 10) + dN(0, 16, 9) + fmt::format("{:7}{:5}", sow, week);
        l.resize(60, ' ');
        h.TimeSystemCorr.push_back(l);
      } else {
        warnNotConverted("CORR TO SYSTEM TIME", s);
      }
    }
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
      if ((writesV2Utc(v) && tag == "GPUT") || (writesV2Glo(v) && tag == "GLUT")) continue;
      dropped.push_back("TIME SYSTEM CORR " + std::string(tag));
    }
  }
  if (!writesV2Ion(v) && !writesV3Corr(v)) {
    if (!h.IonAlpha.empty()) dropped.emplace_back("ION ALPHA");
    if (!h.IonBeta.empty()) dropped.emplace_back("ION BETA");
  }
  if (!writesV2Utc(v) && !writesV3Corr(v) && !h.DUTCGPS.empty()) dropped.emplace_back("DELTA-UTC: A0,A1,T,W");
  if (!writesV2Glo(v) && !writesV3Corr(v) && !h.DUTCGLO.empty()) dropped.emplace_back("CORR TO SYSTEM TIME");
  if (!writesV2Glo(v) && !h.DUTCGEO.empty()) dropped.emplace_back("D-UTC A0,A1,T,W,S,U");
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  for (const auto& d : dropped) {
    logger::Warnf("header record '%s' cannot be written in RINEX version %s and is dropped\n", d, v);
  }
}

bool NavRecordWritable(const NavDataType& t, const std::string& version) {
  return RinexVersion::Of(version) >= RinexVersion{4, 0} || isLegacyClass(t);
}

void SettleNavHeader(RinexNavHeader& hdr, SatSys sys) {
  // Version 2 records carry no system letter: several systems need version 3.
  if (sys == common::kSysMixed && RinexVersion::Of(hdr.Version).Major == 2) {
    logger::Warnf("Multi-GNSS data found but RINEX v%s does not support multi-GNSS navigation file.\n", hdr.Version);
    logger::Warnf("changed RINEX version to v3.04.\n");
    hdr.Version = "3.04";
  }
  hdr.SatSys = sys;
  hdr.SatSysLong.clear();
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
  if (v4) {
    filter(eph.STO, [&](const NavSTO& r) { return selected(r.Tot, r.Prn, opt); });
    filter(eph.EOP, [&](const NavEOP& r) { return selected(r.Teop, r.Prn, opt); });
    filter(eph.ION, [&](const NavION& r) { return selected(r.Ttm, r.Prn, opt); });
  } else {
    eph.STO.clear();
    eph.EOP.clear();
    eph.ION.clear();
  }
  filter(eph.Data, [&](const EphPtr& r) {
    if (!v4 && !isLegacyClass(r->GetNavDataType())) return false;
    return selected(r->GetToc(), r->GetPRN(), opt);
  });
  eph.SetSatIndex();

  auto [sys, err] = eph.CheckSatSys();
  if (err) logger::Warnf("%v\n", *err);
  SettleNavHeader(hdr, sys);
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
