#include "rinex/nav/nav4_reader.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/navtypes.h"
#include "common/rinex_version.h"
#include "common/text.h"
#include "rinex/nav/field_names.h"
#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_layouts.h"
#include "rinex/nav/nav4_messages.h"
#include "rinex/nav/nav_records.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

constexpr double kWeekSec = common::kSecondsPerWeek;

bool isHead(std::string_view line) { return !line.empty() && line[0] == '>'; }

// Reads the epoch line and the orbit lines of a layout into n. A value line that is a record
// head fails with ErrMayBeEpochRecord inside the error.
Status readKepler(NavLineReader& lines, std::span<const nav4::OrbitLine> layout, bool storeIntgFlag, NavData& n,
                  Nav4Read& st) {
  st.Truncated = false;
  st.BadField.clear();
  for (size_t i = 0; i <= layout.size(); ++i) {
    const std::string_view line = lines.Next();
    if (lines.AtEnd()) {
      if (const Error* e = lines.Err()) return Fail(*e);
      st.Truncated = true;
      return {};
    }
    if (i == 0) {
      auto r = parseEphSvEpoch(line);
      if (!r) {
        // A record head in its place cuts the record short: no field of it is to blame.
        if (!isHead(line)) st.BadField = SvEpochBadField(line, {"Toc", "Af0", "Af1", "Af2"});
        return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), line, r.error());
      }
      n.Toc = r->first;
      n.Af0 = r->second[0];
      n.Af1 = r->second[1];
      n.Af2 = r->second[2];
      continue;
    }
    auto r = parseNavValuesWithBlank(line);
    const nav4::OrbitLine& ol = layout[i - 1];
    if (!r) {
      if (const auto k = FirstBadValueField(line, 4, 4)) st.BadField = NavFieldName(ol.f[*k]);
      return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), line, r.error());
    }
    for (int k = 0; k < 4; ++k) {
      if (ol.f[k] == nullptr) continue;
      if (ol.f[k] == &NavData::IntgFlag && !storeIntgFlag) continue;
      n.*(ol.f[k]) = (*r)[k];
    }
  }
  return {};
}

// GPS and QZSS CNAV-type messages have no Toe of their own: Toe = Toc (t_oe = t_oc in the
// message), and line 3 carries t_op. Taking t_op as Toe puts satellites far off.
void setToeFromToc(NavData& n, Time origin) {
  n.Toe = n.Toc;
  const auto [week, sec] = weekSecOf(origin, n.Toc);
  n.Week = week;
  n.Toesec = sec;
}

// BeiDou CNAV-type messages give Toe as seconds of week only; the week is the one of Toc,
// moved by one where Toe and Toc lie on either side of a week boundary.
void setToeBDSCnav(NavData& n) {
  const auto [week, sec] = weekSecOf(common::BeiDouOrigin(), n.Toc);
  double w = week;
  if (!std::isnan(n.Toesec)) {
    if (n.Toesec - sec > kWeekSec / 2) w -= 1;
    if (n.Toesec - sec < -kWeekSec / 2) w += 1;
  }
  n.Week = w;
  n.Toe = toeFromWeek(common::BeiDouOrigin(), w, n.Toesec);
}

Result<NavData> readGPSLike(NavLineReader& lines, std::string_view version, std::string_view msgType, char sys,
                            Nav4Read& st) {
  NavData n;
  const bool cnav = msgType == "CNAV" || msgType == "CNV2";
  // The integrity flags word of CNAV line 8 (CNV2 line 9) is defined from RINEX 4.02 on.
  auto r = readKepler(lines, nav4::KeplerLayout(sys, msgType), RinexVersion::Of(version) >= RinexVersion{4, 2}, n, st);
  if (cnav) {
    setToeFromToc(n, common::GpsOrigin());
  } else {
    // GPS LNAV: a blank transmission time or fit interval counts as 0.
    if (sys == 'G' && msgType == "LNAV") {
      if (std::isnan(n.Ttm)) n.Ttm = 0;
      if (std::isnan(n.FitInt)) n.FitInt = 0;
    }
    n.Toe = toeFromWeek(common::GpsOrigin(), n.Week, n.Toesec);
  }
  if (!r) return Fail(r.error());
  return n;
}

// A record whose Toe is given as seconds of a week counted from the GPS origin (Galileo, NavIC
// LNAV).
Result<NavData> readGpsWeekToe(NavLineReader& lines, char sys, std::string_view msgType, Nav4Read& st) {
  NavData n;
  auto r = readKepler(lines, nav4::KeplerLayout(sys, msgType), false, n, st);
  n.Toe = toeFromWeek(common::GpsOrigin(), n.Week, n.Toesec);
  if (!r) return Fail(r.error());
  return n;
}

}  // namespace

Time toeFromWeek(Time origin, double week, double sec) {
  if (std::isnan(week) || std::isnan(sec) || std::isinf(week) || std::isinf(sec)) return Time();
  const double s = week * kWeekSec + sec;
  // More than a century from the origin is no broadcast time (and would overflow a Duration).
  if (std::fabs(s) > 4e9) return Time();
  // The sum is cut as a whole: week 1 and -0.5 s is 604799 s, not 604800 s.
  const auto whole = static_cast<int64_t>(std::trunc(s));
  return common::WeekTime(origin, whole / common::kSecondsPerWeek, whole % common::kSecondsPerWeek);
}

std::pair<double, double> weekSecOf(Time origin, Time t) {
  // Measured as a Duration, which saturates: a time more than about 292 years from the origin
  // counts as that far (the week an implausible record is reported with).
  const common::WeekAndSecond ws = common::WeekAndSeconds(origin, origin.Add(t.Sub(origin)));
  return {static_cast<double>(ws.week), static_cast<double>(ws.intoWeek.Nanoseconds()) / 1e9};
}

Result<NavData> parseEphGPS(NavLineReader& lines, std::string_view version, std::string_view msgType, Nav4Read& st) {
  return readGPSLike(lines, version, msgType, 'G', st);
}

Result<NavData> parseEphQZS(NavLineReader& lines, std::string_view version, std::string_view msgType, Nav4Read& st) {
  return readGPSLike(lines, version, msgType, 'J', st);
}

Result<NavData> parseEphGAL(NavLineReader& lines, Nav4Read& st) { return readGpsWeekToe(lines, 'E', "INAV", st); }

Result<NavData> parseEphBDS(NavLineReader& lines, std::string_view msgType, Nav4Read& st) {
  NavData n;
  const bool d1d2 = msgType.substr(0, 2) == "D1" || msgType.substr(0, 2) == "D2";
  auto r = readKepler(lines, nav4::KeplerLayout('C', d1d2 ? std::string_view("D1") : msgType), false, n, st);
  if (d1d2) {
    n.Toe = toeFromWeek(common::BeiDouOrigin(), n.Week, n.Toesec);
  } else {
    setToeBDSCnav(n);
  }
  if (!r) return Fail(r.error());
  return n;
}

Result<NavData> parseEphIRNSS(NavLineReader& lines, Nav4Read& st) { return readGpsWeekToe(lines, 'I', "LNAV", st); }

Result<NavData> parseEphIRNSSL1NV(NavLineReader& lines, Nav4Read& st) {
  NavData n;
  auto r = readKepler(lines, nav4::KeplerLayout('I', "L1NV"), false, n, st);
  // One reference time serves clock and ephemeris (t_oec).
  setToeFromToc(n, common::GpsOrigin());
  if (!r) return Fail(r.error());
  return n;
}

Result<std::pair<NavDataType, PRN>> parseNavType(std::string_view line) {
  if (line.size() < 12) return Failf("too short string: s='%s'", line);
  std::string_view msgType, subType;
  if (line.size() <= 13) {
    msgType = TrimRight(line.substr(10, 2));
  } else {
    msgType = TrimRight(line.substr(10, 4));
    if (line.size() >= 19) subType = line.substr(15, 4);
  }
  PRN prn;
  if (line.substr(7, 2) == "  ") {
    auto sys = utils::StrSatSys(line.substr(6, 1));
    if (!sys) return Fail(sys.error());
    prn.Sys = *sys;
    prn.Num = -1;
    prn.Str = line.substr(6, 1);
  } else {
    auto p = utils::Str2PRN(line.substr(6, 3));
    if (!p) return Fail(p.error());
    prn = *p;
  }
  auto typ = common::ToNavDataType(prn.Sys, line.substr(2, 3), msgType, subType);
  if (!typ) return Failf("%sfailed to determine NavDataType: err='%v'", MsgHeader(), typ.error());
  const NavDataType& t = *typ;
  return std::pair{t, prn};
}

Result<EphPtr> parseEphRinex4(NavLineReader& lines, std::string_view version, const PRN& prn, const NavDataType& typ,
                              Nav4Read& st) {
  const char sys = typ.Sys.Char();
  const std::string_view msg = typ.MsgType.View();
  st.Truncated = false;
  st.BadField.clear();
  // GLONASS and SBAS bodies; the input ending inside one leaves fields unread.
  auto stamped = [&](auto r) -> Result<EphPtr> {
    if (!r) return Fail(r.error());
    (*r)->Prn = prn;
    (*r)->Satsys = prn.Sys;
    (*r)->NavDataType_ = typ;
    st.Truncated = lines.AtEnd();
    return EphPtr(std::move(*r));
  };
  if (sys == 'S') return stamped(parseEphSBAS(lines, &st.BadField));
  if (sys == 'R')
    return stamped(msg == "FDMA" ? parseEphGLOFDMA(lines, &st.BadField) : parseEphGLOCDMA(lines, msg, &st.BadField));
  Result<NavData> r = Fail(Error("no record"));
  switch (sys) {
    case 'G': r = parseEphGPS(lines, version, msg, st); break;
    case 'J': r = parseEphQZS(lines, version, msg, st); break;
    case 'E': r = parseEphGAL(lines, st); break;
    case 'C': r = parseEphBDS(lines, msg, st); break;
    case 'I': r = msg == "L1NV" ? parseEphIRNSSL1NV(lines, st) : parseEphIRNSS(lines, st); break;
    default: return Failf("%snot supported satsys: '%s'", MsgHeader(), typ.Sys);
  }
  if (!r) return Fail(r.error());
  auto n = std::make_shared<NavData>(std::move(*r));
  n->Satsys = prn.Sys;
  n->Prn = prn;
  n->NavDataType_ = typ;
  if (sys == 'E' && !std::isnan(n->DataSrc) && n->DataSrc >= 0 && n->DataSrc < 4294967296.0) {
    const auto bits = static_cast<uint32_t>(n->DataSrc);
    if (bits & 0b101) {
      n->NavDataType_ = common::kEphGALINAV;
    } else if (bits & 0b010) {
      n->NavDataType_ = common::kEphGALFNAV;
    }
  }
  return EphPtr(std::move(n));
}

Status parseNav4Data(NavLineReader& lines, std::string_view version, Ephemeris& out, std::string_view name) {
  // "file:line" of the line last read, or "line N" for text read without a file name.
  auto place = [&] {
    const auto n = static_cast<int>(lines.LineNo());
    return name.empty() ? Sprintf("line %d", n) : Sprintf("%s:%d", name, n);
  };
  // ", record dropped: unreadable <field>" where a field could not be read; ", record dropped"
  // where the record was cut short.
  auto dropped = [](const Nav4Read& st) {
    return st.BadField.empty() ? std::string(", record dropped") : ", record dropped: unreadable field " + st.BadField;
  };
  for (;;) {
    const std::string_view line = lines.Next();
    if (lines.AtEnd()) break;
    // Lines between records, an empty line included, are skipped; only the end of input ends
    // the section.
    if (!isHead(line)) continue;
    const std::string head(line);
    auto nt = parseNavType(head);
    if (!nt) {
      logger::Warnf("%s: not supported satSys or navMsgType: '%s', err='%v'\n", place(), head, nt.error());
      continue;
    }
    const auto& [typ, prn] = *nt;
    if (logger::g_debug) {
      logger::Debugf("NavDataType{Sys:%q, DataType:%q, MsgType:%q, MsgSubType:%q}\n", typ.Sys.Str(),
                     typ.DataType.View(), typ.MsgType.View(), typ.MsgSubType.View());
    }

    Nav4Read st;
    bool failed = false;
    // A message record (STO, EOP, ION) takes the satellite and class of its head, and is kept
    // unless the input ended inside it.
    auto takeMessage = [&](auto r, auto& list, std::string_view kind) {
      if (!r) {
        failed = true;
        if (kind == "STO") {
          logger::Warnf("%s: failed to parse STO%s: err='%v'\n", place(), dropped(st), r.error());
        } else {
          logger::Warnf("%s: failed to parse %s (sys='%s', PRN='%s', type='%s')%s: err='%v'\n", place(), kind, prn.Sys,
                        prn.Str, typ.String(), dropped(st), r.error());
        }
        return;
      }
      if (st.Truncated) return;
      r->Satsys = prn.Sys;
      r->Prn = prn;
      r->NavDataType_ = typ;
      if (logger::g_debug) logger::Debugf("%s=%+v\n", kind == "STO" ? "sto" : kind == "EOP" ? "eop" : "ion", *r);
      list.push_back(std::move(*r));
    };
    if (typ.DataType.View() == "EPH") {
      auto r = parseEphRinex4(lines, version, prn, typ, st);
      if (!r) {
        failed = true;
        logger::Warnf("%s: failed to parse EPH%s: err='%v'\n", place(), dropped(st), r.error());
      } else if (!st.Truncated) {
        out.Data.push_back(std::move(*r));
      }
    } else if (typ.DataType.View() == "STO") {
      takeMessage(parseSTO(lines, st), out.STO, "STO");
    } else if (typ.DataType.View() == "EOP") {
      takeMessage(parseEOP(lines, st), out.EOP, "EOP");
    } else {
      takeMessage(parseIONByType(lines, typ, st), out.ION, "ION");
    }
    if (lines.Err()) break;
    if (failed) {
      // A record cut short by the next record head gives that head back, so the next record is
      // read rather than lost with this one.
      if (!lines.AtEnd() && isHead(lines.Last())) lines.Unread();
    } else if (st.Truncated) {
      // Lines never read would stand as zeros (health 0 reads as healthy): drop the record.
      logger::Warnf("%s: record cut short by the end of input, dropped: '%s'\n", place(), head);
    }
  }
  return {};
}

}  // namespace kavro::rinex
