/*
 * Reads the remainder of navigation records and writes records back as text. For RINEX 2/3 the
 * record loop has already read a record's first line into a NavHead. scanNavData, scanGNavData and
 * scanSNavData read the orbit lines that follow and return a ScanResult: the record as far as it
 * was filled and, on a failure, the failing line, the error, the unreadable field, its line number
 * and how many layout lines remain, so the loop can pass over them. For RINEX 4, readV4Record
 * reads GLONASS and SBAS bodies after the "> EPH" head. Layout tables map each line's four values
 * to record fields through PutOrbitLine, and the same tables name a bad field. The ToString
 * methods write versions 2, 3 and 4 from the same fields.
 */
#include "rinex/nav/nav_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/nav/field_names.h"
#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_reader.h"
#include "rinex/nav/orbit_lines.h"

namespace kavro::rinex {
namespace {

// A RINEX 2/3 record begun from its first line: satellite, Toc, and the line's three values
// into the given fields.
template <class Rec>
ScanResult<Rec> beginRecord(const NavHead& head, double Rec::*v0, double Rec::*v1, double Rec::*v2) {
  ScanResult<Rec> res;
  res.Record = std::make_shared<Rec>();
  Rec& r = *res.Record;
  r.Prn = head.Prn;
  r.Satsys = head.Prn.Sys;
  r.Toc = head.Toc;
  // head.V holds the three values of the first line after the epoch; the member pointers choose
  // their fields, e.g. Af0, Af1, Af2 for a Keplerian record or TauN, GammaN, Tk for GLONASS.
  r.*v0 = head.V[0];
  r.*v1 = head.V[1];
  r.*v2 = head.V[2];
  return res;
}

// The field of an orbit line that could not be read, the line's number, and the lines of the
// record after it.
template <class Rec>
void noteBadField(ScanResult<Rec>& res, const NavLineReader& lines, std::string_view l, navRecordLayout layout,
                  const OrbitLineOf<Rec>& line, int linesLeft, size_t fieldsRead = 4) {
  const auto k = FirstBadValueField(l, layout == 0 ? 3 : 4, fieldsRead);
  // k indexes line.f, the four fields of this orbit line; an empty BadField means no single field
  // could be blamed.
  res.BadField = k ? std::string(NavFieldName(line.f[*k])) : std::string();
  res.BadLineNo = lines.LineNo();
  res.LinesLeft = linesLeft;
}

// The three axis lines of a GLONASS or SBAS record in RINEX 2/3, stored through the first three
// lines of layout. False when the record ended early or a line failed (res tells which);
// firstLineNo numbers the lines in the error text. The field blankIsMissing, when given, is NaN
// where the file leaves it blank: the orbit lines read a blank as 0, a value it may truly hold.
template <class Rec>
bool scanAxisLines(NavLineReader& lines, const NavHead& head, ScanResult<Rec>& res, const char* recName,
                   int firstLineNo, std::span<const OrbitLineOf<Rec>> layout, double Rec::*blankIsMissing = nullptr) {
  // Next is read before AtEnd is checked, so a record that stops early sets CutOff and leaves Err
  // empty, which tells a truncated record from an unreadable one.
  for (int ln = 0; ln < 3; ++ln) {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) {
      res.CutOff = true;
      return false;
    }
    auto r = decodeNavd(l, head.Layout);
    const OrbitLineOf<Rec>& line = layout[static_cast<size_t>(ln)];
    if (!r) {
      res.LastLine = std::string(l);
      res.Err = Errorf("%sfailed to read %s (%d), err=%w", MsgHeader(), recName, ln + firstLineNo, r.error());
      // 2 - ln is the number of axis lines after the failing one: a failure on the first axis line
      // leaves two for the record loop to pass over.
      noteBadField(res, lines, l, head.Layout, line, 2 - ln);
      return false;
    }
    PutOrbitLine(*res.Record, line, *r);
    // PutOrbitLine has already stored 0 for a blank field; this pass overwrites only the
    // blankIsMissing slot, and only where that column is really blank, so an explicit 0 is kept.
    for (size_t k = 0; k < 4; ++k) {
      if (blankIsMissing != nullptr && line.f[k] == blankIsMissing && navdFieldBlank(l, head.Layout, k))
        (*res.Record).*blankIsMissing = common::NaNValue();
    }
  }
  return true;
}

// Galileo records start as F/NAV; the data-source bits of line 5 tell I/NAV from F/NAV.
void settleGalileoMsgType(NavData& nav) {
  // A value no 32-bit field holds (NaN, 1e80) selects no data source; the record is dropped
  // after reading as implausible.
  const bool fits = std::isfinite(nav.DataSrc) && nav.DataSrc >= 0 && nav.DataSrc < 4294967296.0;
  const auto src = fits ? static_cast<uint64_t>(nav.DataSrc) : uint64_t{0};
  // The I/NAV bits (0 and 2) are tested before the F/NAV bit 1. For example, 517 (0x205) gives
  // INAV, 258 (0x102) gives FNAV, and 0 matches neither and keeps the FNAV that legacyMsgType gave
  // the record.
  if (src & 0x5) {
    nav.NavDataType_.MsgType = "INAV";
  } else if (src & 0x2) {
    nav.NavDataType_.MsgType = "FNAV";
  } else {
    logger::Warnf("failed to determine whether F/NAV or I/NAV is the data source: DataSrc='%d(%b)'\n",
                  static_cast<uint16_t>(src), static_cast<uint16_t>(src));
    logger::Warnf("navtype is set as 'FNAV'\n");
  }
}

/// Missing-value presets of the fourth GLONASS line of RINEX 3.05.
void presetGloLine4(GNavData& g) {
  // These presets are set before reading, so a record without a fourth line writes it in its
  // missing-value form: fmtGLOBrd4 leaves the NaN flags blank and prints 999999999.999 and 15 for
  // TGD and URAI.
  g.StatusFlags = common::NaNValue();
  g.TGD = 999999999.999;
  g.URAI = 15;
  g.HealthFlags = common::NaNValue();
}

}  // namespace

const Error& ErrVersion305MayBe304() {
  // Built once on the first call; every call returns a reference to the same object.
  static const Error e("RINEX file version is 3.05, but may be 3.04 GLO nav");
  return e;
}

std::string_view legacyMsgType(SatSys sys, int num) {
  switch (sys.Char()) {
    case 'G':
    case 'J':
    case 'I': return "LNAV";
    // IsBeiDouGEO decides by satellite number: GEO numbers get D2 and all others get D1.
    case 'C': return IsBeiDouGEO(num) ? "D2" : "D1";
    case 'E': return "FNAV";
    // GLONASS and SBAS fall here; scanGNavData and scanSNavData set their own types.
    default: return "";
  }
}

ScanResult<NavData> scanNavData(NavLineReader& lines, const NavHead& head) {
  auto res = beginRecord(head, &NavData::Af0, &NavData::Af1, &NavData::Af2);
  NavData* nav = res.Record.get();
  nav->NavDataType_ = EphType(head.Prn.Sys, legacyMsgType(head.Prn.Sys, head.Prn.Num));
  const bool gal = nav->Satsys == common::kSysGAL;
  const bool bds = nav->Satsys == common::kSysBDS;
  static constexpr const char* kMsgs[7] = {"%sfailed to read IODE, CRS, Dn, M0: err='%w'",
                                           "%sfailed to read Cuc, E, Cus, SqrtA: err='%w'",
                                           "%sfailed to read Toe, Cic, OMEGA, Cis: err='%w'",
                                           "%sfailed to read I0, Crc, OMG, OMGdot: err='%w'",
                                           "%sfailed to read Idot, CodeL2, GPSW, L2Pf: err='%w'",
                                           "%sfailed to read Svacc, Svhelth, TGD, Iodc: err='%w'",
                                           "%sfailed to read Ttm, FitInt: err='%w'"};
  // This layout is indexed by ln up to 6, so it must describe seven orbit lines in the same order
  // as kMsgs.
  const auto layout = LegacyKeplerLayout(nav->Satsys.Char());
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
      // The last line holds two values and two spare fields.
      auto r = decodeNavdSpare(l, head.Layout);
      if (r) std::copy(r->begin(), r->end(), v.begin());
      else st = Fail(r.error());
    }
    if (!st) {
      res.LastLine = std::string(l);
      const char* msg = (ln == 4 && gal) ? "%sfailed to read Idot, DataSrc, GALW: err='%w'" : kMsgs[ln];
      res.Err = Errorf(msg, MsgHeader(), st.error());
      // 6 - ln layout lines follow the failing one. On the last line only the first two fields are
      // searched, since the others are spare.
      noteBadField(res, lines, l, head.Layout, layout[static_cast<size_t>(ln)], 6 - ln, ln < 6 ? 4 : 2);
      return res;
    }
    PutOrbitLine(*nav, layout[static_cast<size_t>(ln)], v);
    if (ln == 4 && gal) settleGalileoMsgType(*nav);
  }
  // An absurd week (1e80) gives the zero time here and the record is dropped after reading.
  nav->Toe = toeFromWeek(bds ? common::BeiDouOrigin() : common::GpsOrigin(), nav->Week, nav->Toesec);
  return res;
}

ScanResult<GNavData> scanGNavData(NavLineReader& lines, const NavHead& head, std::string_view version) {
  auto res = beginRecord(head, &GNavData::TauN, &GNavData::GammaN, &GNavData::Tk);
  GNavData* g = res.Record.get();
  presetGloLine4(*g);
  g->NavDataType_ = EphType(common::kSysGLO, "FDMA");
  const auto layout = GlonassFdmaLayout();
  // A blank channel number is unknown: channel 0 is a real channel (1602 MHz).
  const bool whole = scanAxisLines(lines, head, res, "GNavData", 1, layout, &GNavData::FCN);
  // For example, a 3.05 record failing on its first axis line gets LinesLeft 2 - 0 + 1 = 3.
  if (!whole) {
    if (res.Err && version == "3.05") ++res.LinesLeft;  // the status line follows the axis lines
    return res;
  }
  // Whole days are added per wday of Toc: Tk 3600 with wday 2 becomes 176400. The version 2 writer
  // takes fmod 86400 to write 3600 again.
  if (RinexVersion::Of(version).Major == 2) g->Tk += 86400.0 * g->Toc.ToCivil().wday;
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
      const auto k = FirstBadValueField(l, 4, 4);
      res.BadField = k ? std::string(NavFieldName(layout[3].f[*k])) : std::string();
      res.BadLineNo = lines.LineNo();
      return res;
    }
    PutOrbitLine(*g, layout[3], *r);
  }
  return res;
}

ScanResult<SNavData> scanSNavData(NavLineReader& lines, const NavHead& head, SatSys sys) {
  auto res = beginRecord(head, &SNavData::AGf0, &SNavData::AGf1, &SNavData::Toesec);
  SNavData* s = res.Record.get();
  s->NavDataType_ = EphType(common::kSysSBS, "SBAS");
  // This overrides the system that beginRecord took from the PRN.
  s->Satsys = sys;  // the header's system
  // The boolean result is not needed here: CutOff and Err in res already tell the caller how the
  // record ended.
  scanAxisLines(lines, head, res, "SNavData", 2, SbasLayout());
  return res;
}

// ---- RINEX 4 GLONASS and SBAS bodies ----

namespace {

/// A RINEX 4 GLONASS or SBAS record read after its head: the SV/EPOCH line gives Toc and the
/// three values that go to h0, h1, h2, then one value line per line of layout. The input ending
/// inside the record leaves the rest unread.
template <class Rec>
Result<std::shared_ptr<Rec>> readV4Record(NavLineReader& lines, std::span<const OrbitLineOf<Rec>> layout,
                                          double Rec::*h0, double Rec::*h1, double Rec::*h2, std::string* badField) {
  auto rec = std::make_shared<Rec>();
  auto noteField = [&](std::string_view f) {
    if (badField != nullptr) *badField = std::string(f);
  };
  // ln 0 is the SV/EPOCH line and ln >= 1 maps to layout[ln - 1], so a layout of three lines reads
  // four lines in all.
  for (size_t ln = 0; ln <= layout.size(); ++ln) {
    const std::string_view l = lines.Next();
    if (lines.AtEnd()) {
      // An error from the line reader fails the record; a plain end of input breaks out and
      // returns the record as far as it was read.
      if (const Error* e = lines.Err()) return Fail(*e);
      break;
    }
    if (ln == 0) {
      auto r = parseEphSvEpoch(l);
      if (!r) {
        // A record head in its place cuts the record short: no field of it is to blame.
        if (l.empty() || l[0] != '>')
          noteField(SvEpochBadField(l, {"Toc", NavFieldName(h0), NavFieldName(h1), NavFieldName(h2)}));
        return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), l, r.error());
      }
      rec->Toc = r->first;
      (*rec).*h0 = r->second[0];
      (*rec).*h1 = r->second[1];
      (*rec).*h2 = r->second[2];
      continue;
    }
    auto r = parseNavValuesWithBlank(l);
    if (!r) {
      if (const auto k = FirstBadValueField(l, 4, 4)) noteField(NavFieldName(layout[ln - 1].f[*k]));
      return Failf("%sfailed to parse '%s'\n%w", MsgHeader(), l, r.error());
    }
    PutOrbitLine(*rec, layout[ln - 1], *r);
  }
  return rec;
}

}  // namespace

Result<std::shared_ptr<GNavData>> parseEphGLOFDMA(NavLineReader& lines, std::string* badField) {
  return readV4Record(lines, GlonassFdmaLayout(), &GNavData::TauN, &GNavData::GammaN, &GNavData::Tk, badField);
}

Result<std::shared_ptr<GNavData>> parseEphGLOCDMA(NavLineReader& lines, std::string_view msgType,
                                                  std::string* badField) {
  // CDMA records carry Beta as the third epoch-line value, where FDMA records carry Tk.
  return readV4Record(lines, GlonassCdmaLayout(msgType), &GNavData::TauN, &GNavData::GammaN, &GNavData::Beta, badField);
}

Result<std::shared_ptr<SNavData>> parseEphSBAS(NavLineReader& lines, std::string* badField) {
  return readV4Record(lines, SbasLayout(), &SNavData::AGf0, &SNavData::AGf1, &SNavData::Toesec, badField);
}

// ---- writers ----

std::string NavData::toStringNav(std::string_view version) const {
  const bool v2 = RinexVersion::Of(version).Major == 2;
  const std::string sat = Prn.String();
  std::string out;
  std::string_view ind = "    ";
  // Only version 2 GPS uses a three-space indent; version 2 QZSS keeps the four-space indent of
  // version 3.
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
  // The Galileo fifth line writes DataSrc in the CodeL2 slot and has no fourth value.
  if (gal) {
    appendNavds(out, ind, {Idot, DataSrc, Week});
  } else {
    appendNavds(out, ind, {Idot, CodeL2, Week, L2Pf});
  }
  appendNavds(out, ind, {Svacc, Svhealth, TGD1, (gal || bds) ? TGD2 : Iodc});
  // QZSS always writes FitInt. Other systems write it when it is NaN or non-zero: a GPS record
  // with FitInt 4 writes Ttm, 4, while FitInt 0 writes Ttm alone and BeiDou writes Ttm, Iodc.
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
  // The empty check comes first so that Char() is only reached for a set system; GLONASS and SBAS
  // use their own ToString.
  if (Satsys.empty() || std::string_view("CEGIJ").find(Satsys.Char()) == std::string_view::npos) {
    logger::Warnf("unknown satsys: satsys='%v', PRN='%v', epoch='%v'\n", Satsys, Prn, Toc);
    return {};
  }
  const int major = RinexVersion::Of(version).Major;
  if (major == 2 || major == 3) return toStringNav(version);
  if (major == 4) return toStringNav4(*this, version);
  logger::Warnf("not supported version='%s'", version);
  return {};
}

std::string GNavData::fmtGLOBrd4(bool upper) const {
  // Each field is 19 characters wide. A NaN becomes 19 blanks or the given missing value, and
  // upper selects the E exponent that the 3.05 writer turns into D.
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
  const RinexVersion ver = RinexVersion::Of(version);
  const std::string sat = Prn.String();
  if (ver.Major == 2) {
    // fmod undoes the day offset the version 2 reader added to Tk.
    std::string out = fmtNavdhV2(sat, Toc, TauN, GammaN, std::fmod(Tk, 86400.0));
    // Axis values are written at one thousandth of their stored value, the inverse of the scale
    // the readers apply.
    appendNavds(out, "   ", {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, "   ", {Y / 1000, Yv / 1000, Ya / 1000, FCN});
    appendNavds(out, "   ", {Z / 1000, Zv / 1000, Za / 1000, Age});
    return out;
  }
  if (ver.Major == 3) {
    std::string out = fmtNavdh(sat, Toc, TauN, GammaN, Tk);
    appendNavds(out, "    ", {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, "    ", {Y / 1000, Yv / 1000, Ya / 1000, FCN});
    appendNavds(out, "    ", {Z / 1000, Zv / 1000, Za / 1000, Age});
    // Only 3.05 and later carry the fourth GLONASS line.
    if (ver >= RinexVersion{3, 5}) {
      std::string l4 = fmtGLOBrd4(true);
      for (char& c : l4) {
        if (c == 'E') c = 'D';
      }
      out += l4;
    }
    return out;
  }
  if (ver.Major == 4) {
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
      out += fmtNavdsWithBlank(
          ind, {Z / 1000, Zv / 1000, Za / 1000, NavDataType_.MsgType.View() == "L1OC" ? TGDL2OCp : IscL3OCp});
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
  const int major = RinexVersion::Of(version).Major;
  const std::string sat = Prn.String();
  if (major == 2 || major == 3) {
    // Indent and first-line format follow the same version 2 and 3 rules as the GLONASS writer.
    const std::string_view ind = major == 2 ? "   " : "    ";
    std::string out = major == 2 ? fmtNavdhV2(sat, Toc, AGf0, AGf1, Toesec) : fmtNavdh(sat, Toc, AGf0, AGf1, Toesec);
    appendNavds(out, ind, {X / 1000, Xv / 1000, Xa / 1000, Health});
    appendNavds(out, ind, {Y / 1000, Yv / 1000, Ya / 1000, URA});
    appendNavds(out, ind, {Z / 1000, Zv / 1000, Za / 1000, IODN});
    return out;
  }
  if (major == 4) {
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
