#include "rinex/nav/nav_records.h"

#include <fmt/format.h>

#include <cmath>

#include "common/log.h"
#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_reader.h"

namespace kavro::rinex {
namespace {

double km(double v) { return v * 1000.0; }

// One axis of a GLONASS or SBAS orbit line: position, velocity and acceleration, given in km and
// kept in m.
template <class Vals>
void setAxis(const Vals& v, double& pos, double& vel, double& acc) {
  pos = km(v[0]);
  vel = km(v[1]);
  acc = km(v[2]);
}

// The three axis lines of a GLONASS or SBAS record in RINEX 2/3; onLine(ln, values) takes each.
// False when the record ended early or a line failed (res tells which); firstLineNo numbers the
// lines in the error text.
template <class Rec, class Fn>
bool scanAxisLines(NavLineReader& lines, const NavHead& head, ScanResult<Rec>& res, const char* recName,
                   int firstLineNo, Fn onLine) {
  for (int ln = 0; ln < 3; ++ln) {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) {
      res.CutOff = true;
      return false;
    }
    auto r = decodeNavd(l, head.Layout);
    if (!r) {
      res.LastLine = std::string(l);
      res.Err = Errorf("%sfailed to read %s (%d), err=%w", MsgHeader(), recName, ln + firstLineNo, r.error());
      return false;
    }
    onLine(ln, *r);
  }
  return true;
}

/// Missing-value presets of the fourth GLONASS line of RINEX 3.05.
void presetGloLine4(GNavData& g) {
  g.StatusFlags = common::NaNValue();
  g.TGD = 999999999.999;
  g.URAI = 15;
  g.HealthFlags = common::NaNValue();
}

}  // namespace

const Error& ErrVersion305MayBe304() {
  static const Error e("RINEX file version is 3.05, but may be 3.04 GLO nav");
  return e;
}

std::string_view legacyMsgType(SatSys sys, int num) {
  switch (sys.Char()) {
    case 'G':
    case 'J':
    case 'I': return "LNAV";
    case 'C': return IsBeiDouGEO(num) ? "D2" : "D1";
    case 'E': return "FNAV";
    default: return "";
  }
}

ScanResult<NavData> scanNavData(NavLineReader& lines, const NavHead& head) {
  ScanResult<NavData> res;
  auto nav = std::make_shared<NavData>();
  res.Record = nav;
  nav->Prn = head.Prn;
  nav->Satsys = head.Prn.Sys;
  nav->Toc = head.Toc;
  nav->Af0 = head.V[0];
  nav->Af1 = head.V[1];
  nav->Af2 = head.V[2];
  nav->NavDataType_ = EphType(head.Prn.Sys, legacyMsgType(head.Prn.Sys, head.Prn.Num));
  const bool gal = nav->Satsys == common::kSysGAL;
  const bool bds = nav->Satsys == common::kSysBDS;
  static constexpr const char* kMsgs[7] = {
      "%sfailed to read IODE, CRS, Dn, M0: err='%w'",     "%sfailed to read Cuc, E, Cus, SqrtA: err='%w'",
      "%sfailed to read Toe, Cic, OMEGA, Cis: err='%w'",  "%sfailed to read I0, Crc, OMG, OMGdot: err='%w'",
      "%sfailed to read Idot, CodeL2, GPSW, L2Pf: err='%w'", "%sfailed to read Svacc, Svhelth, TGD, Iodc: err='%w'",
      "%sfailed to read Ttm, FitInt: err='%w'"};
  for (int ln = 0; ln < 7; ++ln) {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) {
      res.CutOff = true;
      return res;
    }
    std::array<double, 4> v{};
    Status st;
    if (ln < 6) {
      auto r = decodeNavd(l, head.Layout);
      if (r) v = *r;
      else st = Fail(r.error());
    } else {
      auto r = decodeNavdSpare(l, head.Layout);
      if (r) {
        v[0] = (*r)[0];
        v[1] = (*r)[1];
      } else {
        st = Fail(r.error());
      }
    }
    if (!st) {
      res.LastLine = std::string(l);
      const char* msg = (ln == 4 && gal) ? "%sfailed to read Idot, DataSrc, GALW: err='%w'" : kMsgs[ln];
      res.Err = Errorf(msg, MsgHeader(), st.error());
      return res;
    }
    switch (ln) {
      case 0: nav->Iode = v[0]; nav->Crs = v[1]; nav->Dn = v[2]; nav->M0 = v[3]; break;
      case 1: nav->Cuc = v[0]; nav->E = v[1]; nav->Cus = v[2]; nav->SqrtA = v[3]; break;
      case 2: nav->Toesec = v[0]; nav->Cic = v[1]; nav->OMEGA = v[2]; nav->Cis = v[3]; break;
      case 3: nav->I0 = v[0]; nav->Crc = v[1]; nav->OMG = v[2]; nav->OMGdot = v[3]; break;
      case 4:
        nav->Idot = v[0];
        nav->Week = v[2];
        if (gal) {
          nav->DataSrc = v[1];
          // A value no 32-bit field holds (NaN, 1e80) selects no data source; the record is
          // dropped after reading as implausible.
          const bool fits = std::isfinite(v[1]) && v[1] >= 0 && v[1] < 4294967296.0;
          const auto src = fits ? static_cast<uint64_t>(v[1]) : uint64_t{0};
          if (src & 0x5) {
            nav->NavDataType_.MsgType = "INAV";
          } else if (src & 0x2) {
            nav->NavDataType_.MsgType = "FNAV";
          } else {
            logger::Warnf("failed to determine whether F/NAV or I/NAV is the data source: DataSrc='%d(%b)'\n",
                          static_cast<uint16_t>(src), static_cast<uint16_t>(src));
            logger::Warnf("navtype is set as 'FNAV'\n");
          }
        } else {
          nav->CodeL2 = v[1];
          nav->L2Pf = v[3];
        }
        break;
      case 5:
        nav->Svacc = v[0];
        nav->Svhealth = v[1];
        nav->TGD1 = v[2];
        if (gal || bds) nav->TGD2 = v[3];
        else nav->Iodc = v[3];
        break;
      case 6: nav->Ttm = v[0]; nav->FitInt = v[1]; break;
      default: break;
    }
  }
  // An absurd week (1e80) gives the zero time here and the record is dropped after reading.
  nav->Toe = toeFromWeek(bds ? bdsWeekOrigin() : gpsWeekOrigin(), nav->Week, nav->Toesec);
  return res;
}

ScanResult<GNavData> scanGNavData(NavLineReader& lines, const NavHead& head, std::string_view version) {
  ScanResult<GNavData> res;
  auto g = std::make_shared<GNavData>();
  res.Record = g;
  g->Prn = head.Prn;
  g->Satsys = head.Prn.Sys;
  g->Toc = head.Toc;
  g->TauN = head.V[0];
  g->GammaN = head.V[1];
  g->Tk = head.V[2];
  presetGloLine4(*g);
  g->NavDataType_ = EphType(common::kSysGLO, "FDMA");
  const bool whole = scanAxisLines(lines, head, res, "GNavData", 1, [&](int ln, const auto& v) {
    switch (ln) {
      case 0: setAxis(v, g->X, g->Xv, g->Xa); g->Health = v[3]; break;
      case 1: setAxis(v, g->Y, g->Yv, g->Ya); g->FCN = v[3]; break;
      default: setAxis(v, g->Z, g->Zv, g->Za); g->Age = v[3]; break;
    }
  });
  if (!whole) return res;
  if (!version.empty() && version[0] == '2') g->Tk += 86400.0 * g->Toc.ToCivil().wday;
  if (version == "3.05") {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) return res;  // the last record of a file may end after line 3
    if (nav4::looksLikeRecordHead(l)) {
      res.LastLine = std::string(l);
      res.Err = ErrMayBeEpochRecord();
      return res;
    }
    auto r = parseNavValuesWithBlank(l);
    if (!r) {
      res.LastLine = std::string(l);
      res.Err = Errorf("%sfailed to read GNavData (4), err=%w", MsgHeader(), r.error());
      return res;
    }
    g->StatusFlags = (*r)[0];
    g->TGD = (*r)[1];
    g->URAI = (*r)[2];
    g->HealthFlags = (*r)[3];
  }
  return res;
}

ScanResult<SNavData> scanSNavData(NavLineReader& lines, const NavHead& head, SatSys sys) {
  ScanResult<SNavData> res;
  auto s = std::make_shared<SNavData>();
  res.Record = s;
  s->NavDataType_ = EphType(common::kSysSBS, "SBAS");
  s->Satsys = sys;
  s->Prn = head.Prn;
  s->Toc = head.Toc;
  s->AGf0 = head.V[0];
  s->AGf1 = head.V[1];
  s->Toesec = head.V[2];
  scanAxisLines(lines, head, res, "SNavData", 2, [&](int ln, const auto& v) {
    switch (ln) {
      case 0: setAxis(v, s->X, s->Xv, s->Xa); s->Health = v[3]; break;
      case 1: setAxis(v, s->Y, s->Yv, s->Ya); s->URA = v[3]; break;
      default: setAxis(v, s->Z, s->Zv, s->Za); s->IODN = v[3]; break;
    }
  });
  return res;
}

// ---- RINEX 4 GLONASS and SBAS bodies ----

namespace {

/// Reads `count` lines after a RINEX 4 record head: the SV/EPOCH line into (t, head values),
/// the rest as value lines. Stops early at the end of input.
template <class Fn>
Status readV4Body(NavLineReader& lines, int count, Time& toc, std::array<double, 3>& head, Fn onLine) {
  for (int ln = 0; ln < count; ++ln) {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) {
      if (const Error* e = lines.Err()) return Fail(*e);
      return {};
    }
    if (ln == 0) {
      auto r = parseEphSvEpoch(l);
      if (!r) return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), l, r.error());
      toc = r->first;
      head = r->second;
      continue;
    }
    auto r = parseNavValuesWithBlank(l);
    if (!r) return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), l, r.error());
    onLine(ln, *r);
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<GNavData>> parseEphGLOFDMA(NavLineReader& lines) {
  auto g = std::make_shared<GNavData>();
  std::array<double, 3> h{};
  auto st = readV4Body(lines, 5, g->Toc, h, [&](int ln, const std::array<double, 4>& v) {
    switch (ln) {
      case 1: setAxis(v, g->X, g->Xv, g->Xa); g->Health = v[3]; break;
      case 2: setAxis(v, g->Y, g->Yv, g->Ya); g->FCN = v[3]; break;
      case 3: setAxis(v, g->Z, g->Zv, g->Za); g->Age = v[3]; break;
      default: g->StatusFlags = v[0]; g->TGD = v[1]; g->URAI = v[2]; g->HealthFlags = v[3]; break;
    }
  });
  g->TauN = h[0];
  g->GammaN = h[1];
  g->Tk = h[2];
  if (!st) return Fail(st.error());
  return g;
}

Result<std::shared_ptr<GNavData>> parseEphGLOCDMA(NavLineReader& lines, std::string_view msgType) {
  auto g = std::make_shared<GNavData>();
  std::array<double, 3> h{};
  auto st = readV4Body(lines, 9, g->Toc, h, [&](int ln, const std::array<double, 4>& v) {
    switch (ln) {
      case 1: setAxis(v, g->X, g->Xv, g->Xa); g->Health = v[3]; break;
      case 2: setAxis(v, g->Y, g->Yv, g->Ya); g->Validity = v[3]; break;
      case 3:
        setAxis(v, g->Z, g->Zv, g->Za);
        if (msgType == "L1OC") g->TGDL2OCp = v[3];
        else if (msgType == "L3OC") g->IscL3OCp = v[3];
        break;
      case 4: g->SatType = v[0]; g->SrcFlag = v[1]; g->AODE = v[2]; g->AODC = v[3]; break;
      case 5: g->P2 = v[0]; g->Tin = v[1]; g->Tau1 = v[2]; g->Tau2 = v[3]; break;
      case 6: g->Psi = v[0]; g->Sn = v[1]; g->Omgin = v[2]; g->Omgdot = v[3]; break;
      case 7: g->Omgmax = v[0]; g->XPC = v[1]; g->YPC = v[2]; g->ZPC = v[3]; break;
      default: g->URAIorb = v[0]; g->URAIclk = v[1]; g->Ttm = v[3]; break;
    }
  });
  g->TauN = h[0];
  g->GammaN = h[1];
  g->Beta = h[2];
  if (!st) return Fail(st.error());
  return g;
}

Result<std::shared_ptr<SNavData>> parseEphSBAS(NavLineReader& lines) {
  auto s = std::make_shared<SNavData>();
  std::array<double, 3> h{};
  auto st = readV4Body(lines, 4, s->Toc, h, [&](int ln, const std::array<double, 4>& v) {
    switch (ln) {
      case 1: setAxis(v, s->X, s->Xv, s->Xa); s->Health = v[3]; break;
      case 2: setAxis(v, s->Y, s->Yv, s->Ya); s->URA = v[3]; break;
      default: setAxis(v, s->Z, s->Zv, s->Za); s->IODN = v[3]; break;
    }
  });
  s->AGf0 = h[0];
  s->AGf1 = h[1];
  s->Toesec = h[2];
  if (!st) return Fail(st.error());
  return s;
}

// ---- writers ----

std::string NavData::toStringNav(std::string_view version) const {
  const bool v2 = !version.empty() && version[0] == '2';
  const std::string sat = Prn.String();
  std::string out;
  std::string_view ind = "    ";
  if (v2 && Satsys == common::kSysGPS) {
    out = fmtNavdhV2(sat, Toc, Af0, Af1, Af2);
    ind = "   ";
  } else if (v2 && Satsys == common::kSysQZS) {
    out = fmtNavdhV2QZSS(sat, Toc, Af0, Af1, Af2);
  } else {
    out = fmtNavdh(sat, Toc, Af0, Af1, Af2);
  }
  out.reserve(out.size() + 7 * 81);  // seven orbit lines
  const bool gal = Satsys == common::kSysGAL;
  const bool bds = Satsys == common::kSysBDS;
  appendNavds(out, ind, {Iode, Crs, Dn, M0});
  appendNavds(out, ind, {Cuc, E, Cus, SqrtA});
  appendNavds(out, ind, {Toesec, Cic, OMEGA, Cis});
  appendNavds(out, ind, {I0, Crc, OMG, OMGdot});
  if (gal) {
    appendNavds(out, ind, {Idot, DataSrc, Week});
  } else {
    appendNavds(out, ind, {Idot, CodeL2, Week, L2Pf});
  }
  appendNavds(out, ind, {Svacc, Svhealth, TGD1, (gal || bds) ? TGD2 : Iodc});
  if (Satsys == common::kSysQZS || std::isnan(FitInt) || std::abs(FitInt) >= 1e-11) {
    appendNavds(out, ind, {Ttm, FitInt});
  } else if (bds) {
    appendNavds(out, ind, {Ttm, Iodc});
  } else {
    appendNavds(out, ind, {Ttm});
  }
  return out;
}

std::string NavData::ToString(std::string_view version) const {
  if (Satsys.empty() || std::string_view("CEGIJ").find(Satsys.Char()) == std::string_view::npos) {
    logger::Warnf("unknown satsys: satsys='%v', PRN='%v', epoch='%v'\n", Satsys, Prn, Toc);
    return {};
  }
  const char major = version.empty() ? 0 : version[0];
  if (major == '2' || major == '3') return toStringNav(version);
  if (major == '4') return toStringNav4(*this, version);
  logger::Warnf("not supported version='%s'", version);
  return {};
}

std::string GNavData::fmtGLOBrd4(bool upper) const {
  auto field = [&](double v, bool blankIfMissing, double missing) {
    if (std::isnan(v)) {
      if (blankIfMissing) return std::string(19, ' ');
      v = missing;
    }
    return upper ? fmt::format("{:19.12E}", v) : fmt::format("{:19.12e}", v);
  };
  return "    " + field(StatusFlags, true, 0) + field(TGD, false, 999999999.999) + field(URAI, false, 15) +
         field(HealthFlags, true, 0) + "\n";
}

std::string GNavData::ToString(std::string_view version) const {
  const char major = version.empty() ? 0 : version[0];
  const std::string sat = Prn.String();
  if (major == '2') {
    std::string out = fmtNavdhV2(sat, Toc, TauN, GammaN, std::fmod(Tk, 86400.0));
    appendNavds(out, "   ", {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, "   ", {Y / 1000, Yv / 1000, Ya / 1000, FCN});
    appendNavds(out, "   ", {Z / 1000, Zv / 1000, Za / 1000, Age});
    return out;
  }
  if (major == '3') {
    if (version < "3.00") {
      logger::Warnf("not supported version: %s", version);
      return {};
    }
    std::string out = fmtNavdh(sat, Toc, TauN, GammaN, Tk);
    appendNavds(out, "    ", {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, "    ", {Y / 1000, Yv / 1000, Ya / 1000, FCN});
    appendNavds(out, "    ", {Z / 1000, Zv / 1000, Za / 1000, Age});
    if (version >= "3.05") {
      std::string l4 = fmtGLOBrd4(true);
      for (char& c : l4) {
        if (c == 'E') c = 'D';
      }
      out += l4;
    }
    return out;
  }
  if (major == '4') {
    std::string out = fmt::format("> EPH {:<3} {:<4}\n", Prn.Str.View(), NavDataType_.MsgType.View());
    const std::string ep = fmtEpoch4(Toc);
    auto svLine = [&](double a, double b, double c) {
      std::string l = fmt::format("{:>3} {:>19.19}", sat, ep);
      appendNavNumE(l, a);
      appendNavNumE(l, b);
      appendNavNumE(l, c);
      return l + "\n";
    };
    const std::string_view ind = "    ";
    if (NavDataType_.MsgType.View() == "FDMA") {
      out += svLine(TauN, GammaN, Tk);
      out += fmtNavdsWithBlank(ind, {X / 1000, Xv / 1000, Xa / 1000, Health});
      out += fmtNavdsWithBlank(ind, {Y / 1000, Yv / 1000, Ya / 1000, FCN});
      out += fmtNavdsWithBlank(ind, {Z / 1000, Zv / 1000, Za / 1000, Age});
      out += fmtGLOBrd4(false);
    } else if (NavDataType_.MsgType.View() == "L1OC" || NavDataType_.MsgType.View() == "L3OC") {
      const double nan = common::NaNValue();
      out += svLine(TauN, GammaN, Beta);
      out += fmtNavdsWithBlank(ind, {X / 1000, Xv / 1000, Xa / 1000, Health});
      out += fmtNavdsWithBlank(ind, {Y / 1000, Yv / 1000, Ya / 1000, Validity});
      out += fmtNavdsWithBlank(ind, {Z / 1000, Zv / 1000, Za / 1000, NavDataType_.MsgType.View() == "L1OC" ? TGDL2OCp : IscL3OCp});
      out += fmtNavdsWithBlank(ind, {SatType, SrcFlag, AODE, AODC});
      out += fmtNavdsWithBlank(ind, {P2, Tin, Tau1, Tau2});
      out += fmtNavdsWithBlank(ind, {Psi, Sn, Omgin, Omgdot});
      out += fmtNavdsWithBlank(ind, {Omgmax, XPC, YPC, ZPC});
      out += fmtNavdsWithBlank(ind, {URAIorb, URAIclk, nan, Ttm});
    }
    return out;
  }
  logger::Warnf("not supported version='%s'", version);
  return {};
}

std::string SNavData::ToString(std::string_view version) const {
  const char major = version.empty() ? 0 : version[0];
  const std::string sat = Prn.String();
  if (major == '2' || major == '3') {
    const std::string_view ind = major == '2' ? "   " : "    ";
    std::string out = major == '2' ? fmtNavdhV2(sat, Toc, AGf0, AGf1, Toesec) : fmtNavdh(sat, Toc, AGf0, AGf1, Toesec);
    appendNavds(out, ind, {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, ind, {Y / 1000, Yv / 1000, Ya / 1000, URA});
    appendNavds(out, ind, {Z / 1000, Zv / 1000, Za / 1000, IODN});
    return out;
  }
  if (major == '4') {
    std::string out = fmt::format("> EPH {:<3} {:<4}\n", Prn.Str.View(), NavDataType_.MsgType.View());
    std::string l = fmt::format("{:>3} {:>19.19}", sat, fmtEpoch4(Toc));
    appendNavNumE(l, AGf0);
    appendNavNumE(l, AGf1);
    appendNavNumE(l, Toesec);
    out += l + "\n";
    out += fmtNavdsWithBlank("    ", {X / 1000, Xv / 1000, Xa / 1000, Health});
    out += fmtNavdsWithBlank("    ", {Y / 1000, Yv / 1000, Ya / 1000, URA});
    out += fmtNavdsWithBlank("    ", {Z / 1000, Zv / 1000, Za / 1000, IODN});
    return out;
  }
  logger::Warnf("not supported version='%s'", version);
  return {};
}

}  // namespace kavro::rinex
