// Text of every observation-header record, and the assembly of a whole header.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "common/log.h"
#include "common/number_text.h"
#include "common/rinex_version.h"
#include "common/text.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header.h"

namespace kavro::rinex {

using common::SatSys;

namespace {

// Pads the body with blanks to 60 columns and puts the label after it; a body longer than 60
// columns is kept whole, so its label then starts past column 61.
std::string line60(std::string_view body, std::string_view label) {
  std::string s(body);
  if (s.size() < 60) s.append(60 - s.size(), ' ');
  s.append(label);
  return s;
}

// Lines are joined with '\n' and no final one; an empty vector gives the empty string. PrintHeader
// returns each multi-line record in this form.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// An empty list still gives one line with a blank body, so a record that is asked for always
// appears. Each item is cut to 60 columns. right=true right-aligns it, which is how WAVELENGTH
// FACT L1/2 bodies are written.
std::string listRecord(const std::vector<std::string>& items, std::string_view label, bool right) {
  if (items.empty()) return Sprintf("%60s%-s", "", label);
  std::vector<std::string> lines;
  for (const auto& s : items) lines.push_back(Sprintf(right ? "%60.60s%-s" : "%-60.60s%-s", s, label));
  return join(lines);
}

// Fixed-point fields of width columns each, or nullopt when a value cannot be written in its
// field.
std::optional<std::string> fixedFields(std::initializer_list<double> values, int width, int prec) {
  std::string out;
  for (double v : values) {
    auto f = common::FixedField(v, prec, static_cast<size_t>(width));
    // One value that does not fit fails the whole set, so callers blank or drop the record as a
    // unit rather than write part of it.
    if (!f) return std::nullopt;
    out += *f;
  }
  return out;
}

std::optional<std::string> intField(int64_t v, int width) {
  // The width is a minimum only, so a value with more digits comes back wider and is rejected. The
  // sign counts: with width 6, -99999 fits but -100000 and 1000000 do not.
  const std::string f = fmt::format("{:{}d}", v, width);
  if (f.size() > static_cast<size_t>(width)) return std::nullopt;
  return f;
}

void warnLeftOut(std::string_view label, std::string_view what) {
  logger::Warnf("header record '%s' left out: %s does not fit its field\n", label, what);
}

// Three values in %14.4f. A record the header parser could not read keeps its original text
// (its values are then NaN); values that cannot be written leave the fields blank.
std::string xyzRecord(double a, double b, double c, const std::string& org, std::string_view label) {
  // Only the antenna records pass their cols 1-60 as read; APPROX POSITION XYZ passes an empty
  // text, so its NaNs go on to fixedFields.
  if ((std::isnan(a) || std::isnan(b) || std::isnan(c)) && !org.empty()) return Sprintf("%-60s%-s", org, label);
  if (auto f = fixedFields({a, b, c}, 14, 4)) return Sprintf("%-60s%-s", *f, label);
  warnLeftOut(label, Sprintf("%v, %v, %v", a, b, c));
  // All three fields go blank while the label stays, so the record is still present.
  return Sprintf("%60s%-s", "", label);
}

// secPrec 7 is the "%13.7f" of RINEX 3, anything else the "%12.6f" of RINEX 2.00.
std::string timeBody(const TimeGNSS& t, int secPrec) {
  // The seconds field carries the fraction from nsec; for example, 30 s and 500000000 ns give
  // 30.5, written as "   30.5000000" in RINEX 3.
  Civil c = t.Time.ToCivil();
  double sec = c.sec + c.nsec * 1e-9;
  std::string num = Sprintf("%6d%6d%6d%6d%6d", c.year, c.month, c.day, c.hour, c.min) +
                    Sprintf(secPrec == 7 ? "%13.7f" : "%12.6f", sec);
  // Five "%6d" fields and "%13.7f" fill exactly 43 columns; "%12.6f" fills 42 and is right-aligned
  // with one leading blank. Then come 5 blanks, the 3-column time system and 9 blanks, making 60.
  return Sprintf("%43s%5s%3s%9s", num, "", t.Sys.To3ChSysTimeStr(), "");
}

}  // namespace

std::string TimeGNSS::ToHeaderRinex() const { return timeBody(*this, 7); }
std::string TimeGNSS::ToHeaderRinex200() const { return timeBody(*this, 6); }

// Four 6-column integers, the 3-column system and 33 blanks make the 60-column body. A negative
// value means absent and gives blanks. A value too wide for 6 columns is warned about and also
// blanked, so the other fields keep their columns.
std::string LeapSeconds::ToHeaderRinex3() const {
  std::string out;
  for (int v : {LeapSec, LeapSecF, WeekF, DayNumF}) {
    auto f = v < 0 ? std::nullopt : intField(v, 6);
    if (v >= 0 && !f) warnLeftOut("LEAP SECONDS", Sprintf("%d", v));
    out += f ? *f : std::string(6, ' ');
  }
  out += Sprintf("%3s", Sys.To3ChStr());
  out.append(33, ' ');
  return out;
}

std::vector<std::string> ObsTypesToHeaderRinex2(const common::ObsTypes& t) {
  constexpr std::string_view kLabel = "# / TYPES OF OBSERV";
  auto systems = t.GetSatSysList();
  // No system gives one line with a blank body rather than no record.
  if (systems.empty()) return {line60("", kLabel)};
  // RINEX 2 has a single list, so only the codes of the first system in the list are written.
  const auto& codes = t.at(systems[0]);
  std::vector<std::string> lines;
  std::string cur = Sprintf("%6d", codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    // The count takes 6 columns and each code 6, so nine codes fill a line (6+54=60). For 11
    // codes, the first line holds the count and nine codes, and the second holds 6 blanks and two
    // codes.
    if (i > 0 && i % 9 == 0) {
      lines.push_back(line60(cur, kLabel));
      cur = std::string(6, ' ');
    }
    // Only the first two characters of each code are kept, since RINEX 2 codes are two columns.
    cur += Sprintf("    %2s", codes[i].Str.View().substr(0, 2));
  }
  lines.push_back(line60(cur, kLabel));
  return lines;
}

std::vector<std::string> ObsTypesToHeaderRinex3(const common::ObsTypes& t) {
  constexpr std::string_view kLabel = "SYS / # / OBS TYPES";
  auto systems = t.GetSatSysList();
  if (systems.empty()) return {line60("", kLabel)};
  std::vector<std::string> lines;
  for (SatSys s : systems) {
    const auto& codes = t.at(s);
    // The system letter, two blanks and a 3-column count take the first 6 columns. Thirteen
    // 4-column codes then fill 58 columns, after which a continuation line starts with 6 blanks.
    std::string cur = Sprintf("%1s  %3d", s, codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      if (i > 0 && i % 13 == 0) {
        lines.push_back(line60(cur, kLabel));
        cur = std::string(6, ' ');
      }
      // A code that is not 3 characters long is right-aligned and cut to 3 columns.
      cur += Sprintf(codes[i].Str.size() == 3 ? " %3s" : " %3.3s", codes[i].Str);
    }
    lines.push_back(line60(cur, kLabel));
  }
  return lines;
}

std::vector<std::string> GloFreqNumberToHeaderRinex3(const common::GloFreqNumber& g) {
  constexpr std::string_view kLabel = "GLONASS SLOT / FRQ #";
  std::vector<std::pair<common::PRN, int>> kept;
  for (const auto& [prn, n] : g) {
    // Only 3-character PRN texts fit the "%3s" slot; others are dropped with a warning and do not
    // count.
    if (prn.Str.size() != 3) {
      logger::Warnf("invalid PRN: %v\n", Sprintf("{%s %d %s}", prn.Sys, prn.Num, prn.Str));
      continue;
    }
    kept.emplace_back(prn, n);
  }
  // The sort is stable, so PRNs with equal Order keep their map order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first.Order() < b.first.Order(); });
  // A frequency number that would widen its two columns is no channel number.
  std::erase_if(kept, [](const auto& k) {
    if (k.second >= -9 && k.second <= 99) return false;
    warnLeftOut("GLONASS SLOT / FRQ #", Sprintf("%s %d", k.first.String(), k.second));
    return true;
  });
  std::vector<std::string> lines;
  // The count is taken after both filters, so it matches the entries actually written.
  std::string cur = Sprintf("%3d ", kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    // The count prefix is 4 columns and each entry 7 ("%3s %2d "), so eight entries fill 60
    // columns. Continuation lines start with 4 blanks.
    if (i > 0 && i % 8 == 0) {
      lines.push_back(line60(cur, kLabel));
      cur = std::string(4, ' ');
    }
    cur += Sprintf("%3s %2d ", kept[i].first.String(), kept[i].second);
  }
  lines.push_back(line60(cur, kLabel));
  return lines;
}

std::vector<std::string> ObsCountsToHeaderRinex3(const common::ObsCounts& c, const common::ObsTypes& t) {
  // Pointers into the map let the satellites be sorted by Order without copying their per-code
  // counts.
  std::vector<const common::ObsCounts::value_type*> sats;
  for (const auto& kv : c) sats.push_back(&kv);
  std::stable_sort(sats.begin(), sats.end(), [](auto* a, auto* b) { return a->first.Order() < b->first.Order(); });
  std::vector<std::string> bodies;
  for (const auto* kv : sats) {
    // Each body starts with the PRN in columns 4-6. A satellite whose system has no entry in t
    // gets a body with only its PRN.
    std::string cur = Sprintf("   %3s", kv->first.Str);
    auto it = t.find(kv->first.Sys);
    if (it != t.end()) {
      const auto& codes = it->second;
      for (size_t i = 0; i < codes.size(); ++i) {
        // Nine 6-column counts follow the 6-column prefix per line. Codes with no count get 6
        // blanks, so the columns stay aligned with the SYS / # / OBS TYPES list.
        if (i > 0 && i % 9 == 0) {
          bodies.push_back(cur);
          cur = std::string(6, ' ');
        }
        auto f = kv->second.find(codes[i]);
        int n = f == kv->second.end() ? 0 : f->second;
        // Capping at 99999 keeps "%6d" at 6 columns; for example, 123456 is written as " 99999".
        // Zero or negative counts are written as blanks.
        if (n > 99999) n = 99999;
        cur += n <= 0 ? std::string(6, ' ') : Sprintf("%6d", n);
      }
    }
    // Bodies are padded to 60 columns but carry no label; PrintHeader appends "PRN / # OF OBS" to
    // each one.
    if (cur.size() < 60) cur.append(60 - cur.size(), ' ');
    bodies.push_back(cur);
  }
  return bodies;
}

const std::vector<std::string_view>& ObsHeaderLabels() {
  // The list is built once, on the first call, and the reference stays valid afterwards.
  static const std::vector<std::string_view> k = {
      // clang-format off
      "RINEX VERSION / TYPE", "PGM / RUN BY / DATE",  "COMMENT",              "MARKER NAME",
      "MARKER NUMBER",        "MARKER TYPE",          "OBSERVER / AGENCY",    "REC # / TYPE / VERS",
      "ANT # / TYPE",         "APPROX POSITION XYZ",  "ANTENNA: DELTA H/E/N", "WAVELENGTH FACT L1/2",
      "ANTENNA: DELTA X/Y/Z", "ANTENNA: PHASECENTER", "ANTENNA: B.SIGHT XYZ", "ANTENNA: ZERODIR AZI",
      "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ",  "DOI",                  "LICENSE OF USE",
      "STATION INFORMATION",  "SYS / # / OBS TYPES",  "# / TYPES OF OBSERV",  "SIGNAL STRENGTH UNIT",
      "INTERVAL",             "TIME OF FIRST OBS",    "TIME OF LAST OBS",     "RCV CLOCK OFFS APPL",
      "SYS / DCBS APPLIED",   "SYS / PCVS APPLIED",   "SYS / SCALE FACTOR",   "SYS / PHASE SHIFTS",
      "SYS / PHASE SHIFT",    "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS",  "LEAP SECONDS",
      "# OF SATELLITES",      "PRN / # OF OBS",       "END OF HEADER",
      // clang-format on
  };
  return k;
}

std::string_view HeaderParamAttribute(std::string_view label, std::string_view v) {
  constexpr std::string_view M = "Mandatory", O = "Optional", N = "Not supported";
  auto is = [&](std::initializer_list<std::string_view> l) { return std::find(l.begin(), l.end(), label) != l.end(); };
  // Most ranges compare parsed versions, but some cases test the exact text ("2", "2.00", "3.01",
  // "3.02" to "3.05"). "2.0" therefore does not match "2.00" in those cases.
  const RinexVersion ver = RinexVersion::Of(v);
  const bool two = ver.Major == 2;
  // The tests run in this order, and any label not listed falls through to "Not supported". For
  // example, WAVELENGTH FACT L1/2 is Mandatory for "2.00", Optional for "2.11" and Not supported
  // for "3.04".
  if (is({"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "MARKER NAME", "OBSERVER / AGENCY", "REC # / TYPE / VERS",
          "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N", "TIME OF FIRST OBS", "END OF HEADER"}))
    return M;
  if (is({"COMMENT", "MARKER NUMBER", "INTERVAL", "TIME OF LAST OBS", "LEAP SECONDS", "# OF SATELLITES",
          "PRN / # OF OBS"}))
    return O;
  if (is({"MARKER TYPE", "SYS / # / OBS TYPES"})) return ver < RinexVersion{3, 0} ? N : M;
  if (label == "WAVELENGTH FACT L1/2") return (v == "2" || v == "2.00") ? M : two ? O : N;
  if (label == "# / TYPES OF OBSERV") return two ? M : N;
  if (is({"ANTENNA: DELTA X/Y/Z", "ANTENNA: PHASECENTER", "ANTENNA: B.SIGHT XYZ", "ANTENNA: ZERODIR AZI",
          "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ", "SIGNAL STRENGTH UNIT", "SYS / DCBS APPLIED",
          "SYS / PCVS APPLIED", "SYS / SCALE FACTOR"}))
    return ver >= RinexVersion{3, 0} ? O : N;
  if (is({"DOI", "LICENSE OF USE", "STATION INFORMATION"})) return ver >= RinexVersion{4, 0} ? O : N;
  if (label == "RCV CLOCK OFFS APPL") return (v == "2" || v == "2.00") ? N : O;
  if (label == "SYS / PHASE SHIFTS") return v == "3.01" ? M : N;
  if (label == "SYS / PHASE SHIFT") {
    if (ver >= RinexVersion{4, 0}) return O;
    if (v == "2.12" || v == "3.02" || v == "3.03" || v == "3.04" || v == "3.05") return M;
    return N;
  }
  if (label == "GLONASS SLOT / FRQ #") {
    // At version 3.0 or below the record is Not supported; "3.01" makes it Optional and any later
    // version Mandatory.
    if (ver <= RinexVersion{3, 0}) return N;
    return v == "3.01" ? O : M;
  }
  if (label == "GLONASS COD/PHS/BIS") {
    if (ver <= RinexVersion{3, 1}) return N;
    if (v == "3.02" || v == "3.03" || v == "3.04" || v == "3.05") return M;
    return O;
  }
  return N;
}

std::string RinexObsHeader::PrintHeader(std::string_view label) const {
  const std::string& V = Version;
  std::string s;
  if (label == "RINEX VERSION / TYPE") {
    std::string sys;
    // With no system text as read, the column stays blank. When the current one-letter system
    // still equals the first character of that text, the text is written unchanged; otherwise the
    // current system's string is used.
    if (!SatSysOrgStr.empty()) {
      sys = (SatSys.Str().size() == 1 && SatSys.Char() == SatSysOrgStr[0]) ? SatSysOrgStr : SatSys.String();
    }
    // Five blanks, the version cut to 4 columns and 11 blanks make up the first 20 columns. File
    // type and system take 20 columns each.
    s = Sprintf("     %-4.4s%11s%-20.20s%-20.20s%-s", V, "", FileTypeOrgStr, sys, label);
  } else if (label == "PGM / RUN BY / DATE") {
    s = Sprintf("%-20.20s%-20.20s%-20.20s%-s", Pgm, RunBy, Date, label);
  } else if (label == "COMMENT") {
    s = listRecord(Comments, label, false);
  } else if (label == "MARKER NAME") {
    s = Sprintf("%-60.60s%-s", Marker.Name, label);
  } else if (label == "MARKER NUMBER") {
    s = Sprintf("%-20.20s%40.40s%-s", Marker.Number, "", label);
  } else if (label == "MARKER TYPE") {
    s = Sprintf("%-20.20s%40.40s%-s", Marker.Type, "", label);
  } else if (label == "OBSERVER / AGENCY") {
    s = Sprintf("%-20.20s%-40.40s%-s", Observer, Agency, label);
  } else if (label == "REC # / TYPE / VERS") {
    s = Sprintf("%-20.20s%-20.20s%-20.20s%-s", Receiver.Number, Receiver.Type, Receiver.Version, label);
  } else if (label == "ANT # / TYPE") {
    s = Sprintf("%-20.20s%-20.20s%20.20s%-s", Antenna.Number, Antenna.Type, "", label);
  } else if (label == "APPROX POSITION XYZ") {
    // The marker keeps no original text, so a position that cannot be written leaves its three
    // fields blank.
    s = xyzRecord(Marker.X, Marker.Y, Marker.Z, "", label);
  } else if (label == "ANTENNA: DELTA H/E/N") {
    s = xyzRecord(Antenna.DH, Antenna.DE, Antenna.DN, Antenna.OrgStrdhen, label);
  } else if (label == "WAVELENGTH FACT L1/2") {
    s = listRecord(WaveLenFact, label, true);
  } else if (label == "ANTENNA: DELTA X/Y/Z") {
    s = xyzRecord(Antenna.DX, Antenna.DY, Antenna.DZ, Antenna.OrgStrdxyz, label);
  } else if (label == "ANTENNA: PHASECENTER") {
    // The phase-centre text is right-aligned in its 60 columns, unlike the other free texts.
    s = Sprintf("%60.60s%-s", Antenna.PhaseCenter, label);
  } else if (label == "ANTENNA: B.SIGHT XYZ") {
    s = xyzRecord(Antenna.SX, Antenna.SY, Antenna.SZ, Antenna.OrgStrsxyz, label);
  } else if (label == "ANTENNA: ZERODIR AZI") {
    // Same rules as xyzRecord, for a single 14-column value.
    if (std::isnan(Antenna.ZdAzi) && !Antenna.OrgStrzdazi.empty()) {
      s = Sprintf("%-60s%-s", Antenna.OrgStrzdazi, label);
    } else if (auto f = fixedFields({Antenna.ZdAzi}, 14, 4)) {
      s = Sprintf("%-60s%-s", *f, label);
    } else {
      warnLeftOut(label, Sprintf("%v", Antenna.ZdAzi));
      s = Sprintf("%60s%-s", "", label);
    }
  } else if (label == "ANTENNA: ZERODIR XYZ") {
    s = xyzRecord(Antenna.ZdX, Antenna.ZdY, Antenna.ZdZ, Antenna.OrgStrzdxyz, label);
  } else if (label == "CENTER OF MASS: XYZ") {
    s = xyzRecord(Antenna.ComX, Antenna.ComY, Antenna.ComZ, Antenna.OrgStrcomxyz, label);
  } else if (label == "DOI") {
    s = Sprintf("%-60.60s%-s", DOI, label);
  } else if (label == "LICENSE OF USE") {
    s = listRecord(License, label, false);
  } else if (label == "STATION INFORMATION") {
    s = listRecord(StaInfo, label, false);
  } else if (label == "SYS / # / OBS TYPES") {
    s = join(ObsTypesToHeaderRinex3(ObsTypes));
  } else if (label == "# / TYPES OF OBSERV") {
    s = join(ObsTypesToHeaderRinex2(ObsTypes));
  } else if (label == "SIGNAL STRENGTH UNIT") {
    s = Sprintf("%-20.20s%40.40s%-s", SNUnit, "", label);
  } else if (label == "INTERVAL") {
    // An optional record: one that cannot be written is left out (the empty text).
    if (Interval > 0 && (V == "2" || V == "2.00")) {
      // RINEX 2.00 writes whole seconds, rounded: 30.4 gives 30 and 0.5 gives 1. Values of
      // 999999.5 and above would need a seventh digit and are rejected before the cast.
      auto f = Interval < 999999.5 ? intField(static_cast<int64_t>(Interval + 0.5), 6) : std::nullopt;
      if (!f) {
        warnLeftOut(label, Sprintf("%v", Interval));
        // The empty text tells ToStringRinex that the record was left out.
        return "";
      }
      s = Sprintf("%s%54s%-s", *f, "", label);
    } else if (Interval > 0) {
      auto f = fixedFields({Interval}, 10, 3);
      if (!f) {
        warnLeftOut(label, Sprintf("%v", Interval));
        return "";
      }
      s = Sprintf("%s%50s%-s", *f, "", label);
    } else {
      // A zero, negative or NaN interval reaches here. It is written with a blank body only when
      // the label was read from the input, since add asks for INTERVAL only when Interval > 0.
      logger::Warnf("(may be bug) invalid interval: v='%v'\n", Interval);
      s = Sprintf("%60s%-s", "", label);
    }
  } else if (label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") {
    const TimeGNSS& t = label == "TIME OF FIRST OBS" ? TimeFirstObs : TimeLastObs;
    // Only versions "2" and "2.00" use six-decimal seconds; every other version uses seven.
    s = Sprintf("%60.60s%-s", (V == "2" || V == "2.00") ? t.ToHeaderRinex200() : t.ToHeaderRinex(), label);
  } else if (label == "RCV CLOCK OFFS APPL") {
    auto f = intField(RcvClkOffsAppl, 6);
    if (!f) {
      warnLeftOut(label, Sprintf("%d", RcvClkOffsAppl));
      return "";
    }
    s = Sprintf("%s%54s%-s", *f, "", label);
  } else if (label == "SYS / DCBS APPLIED") {
    s = listRecord(DCBinfo, label, false);
  } else if (label == "SYS / PCVS APPLIED") {
    s = listRecord(PCVinfo, label, false);
  } else if (label == "SYS / SCALE FACTOR") {
    s = listRecord(ScaleFactor, label, false);
  } else if (label == "SYS / PHASE SHIFT" || label == "SYS / PHASE SHIFTS") {
    // Both spellings print the same list, under the label that "3.01" uses or the one other
    // versions use.
    s = listRecord(PhaseShifts, V == "3.01" ? "SYS / PHASE SHIFTS" : "SYS / PHASE SHIFT", false);
  } else if (label == "GLONASS SLOT / FRQ #") {
    s = join(GloFreqNumberToHeaderRinex3(Gfn));
  } else if (label == "GLONASS COD/PHS/BIS") {
    s = Sprintf("%-60.60s%-s", GloPhaseBias, label);
  } else if (label == "LEAP SECONDS") {
    s = Sprintf("%60s%-s", LeapSeconds.ToHeaderRinex3(), label);
  } else if (label == "# OF SATELLITES") {
    // A count below 1 gives a blank body; a count too wide for 6 columns is warned about and
    // blanked too.
    auto f = NumSat < 1 ? std::nullopt : intField(NumSat, 6);
    if (NumSat >= 1 && !f) warnLeftOut(label, Sprintf("%d", NumSat));
    s = f ? Sprintf("%s%54s%-s", *f, "", label) : Sprintf("%60s%-s", "", label);
  } else if (label == "PRN / # OF OBS") {
    if (NumObs.empty()) {
      s = Sprintf("%60s%-s", "", label);
    } else {
      std::vector<std::string> lines;
      for (const auto& b : ObsCountsToHeaderRinex3(NumObs, ObsTypes)) lines.push_back(Sprintf("%60s%-s", b, label));
      s = join(lines);
    }
  } else if (label == "END OF HEADER") {
    s = Sprintf("%60s%-s", "", label);
  } else {
    // Labels this writer does not know are kept as COMMENT lines: a notice, then each stored body
    // cut to 60 columns.
    std::vector<std::string> lines;
    lines.push_back(Sprintf("%-60.60s%-s", "Ignored unknown header label: '" + std::string(label) + "'", "COMMENT"));
    auto it = Unknowns.find(std::string(label));
    if (it != Unknowns.end() && !it->second.empty()) {
      lines.push_back(Sprintf("%-60.60s%-s", "The ignored header content is as follows:", "COMMENT"));
      for (const auto& b : it->second) lines.push_back(Sprintf("%-60.60s%-s", b, "COMMENT"));
    }
    s = join(lines);
  }
  // Texts from options, configuration and file names may hold control characters; in fixed
  // columns they would break the line structure.
  for (char& c : s)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) c = ' ';
  return s;
}

std::vector<std::string> RinexObsHeader::ToStringRinex() const {
  const std::string& V = Version;
  // Versions 3 and 4 share the SYS / # / OBS TYPES path; the version sets which observation-type
  // label is written.
  const bool v3 = RinexVersion::Of(V) >= RinexVersion{3, 0};
  std::vector<std::string> out;
  // std::less<> lets add look up string_view labels without building strings.
  std::set<std::string, std::less<>> written;
  // These two records always come first, whatever the input order was.
  out.push_back(PrintHeader("RINEX VERSION / TYPE"));
  written.insert("RINEX VERSION / TYPE");
  out.push_back(PrintHeader("PGM / RUN BY / DATE"));
  written.insert("PGM / RUN BY / DATE");
  // Records read from the input are written next, in their input order, each once. END OF HEADER
  // waits until the end.
  for (const std::string& L : OrgHeaderLabels) {
    if (written.count(L) || L == "END OF HEADER") continue;
    // In version 4, a blank GLONASS COD/PHS/BIS from the input is dropped. The add below also
    // skips it there, because it is Optional with no value.
    if (RinexVersion::Of(V) >= RinexVersion{4, 0} && L == "GLONASS COD/PHS/BIS" && IsBlank(GloPhaseBias)) continue;
    // The observation-type record of the other RINEX generation is skipped; the right one is
    // written after the add calls.
    if ((v3 && L == "# / TYPES OF OBSERV") || (!v3 && L == "SYS / # / OBS TYPES")) continue;
    std::string T = PrintHeader(L);
    if (T.empty()) {  // left out: its value cannot be written
      // Marking the label written keeps add from printing it again, which would warn a second time
      // and yield nothing.
      written.insert(L);
      continue;
    }
    // A record the target version does not define is not lost. It is written as comments between
    // asterisk rulers, with its lines cut to 60 columns, so their labels are cut off.
    if (HeaderParamAttribute(L, V) == "Not supported") {
      // The label comes from the input and is formatted here directly, so it does not pass through
      // PrintHeader's blanking of control characters.
      const std::string label = SanitizeHeaderText(L);
      out.push_back(Sprintf("%-60.60s%-s", Sprintf("not supported parameter: '%-20.20s'", label), "COMMENT"));
      // 19 asterisks, the label bracketed in 22 columns and 19 more asterisks make 60 columns.
      out.push_back(Sprintf("*******************[%-20.20s]*******************%-20.20s", label, "COMMENT"));
      size_t i = 0;
      // The test uses <= so that the last line, which has no '\n', is also emitted. For example,
      // "a\nb" yields "a" at i=0 and "b" at i=2, and the loop ends at i=4.
      while (i <= T.size()) {
        size_t j = T.find('\n', i);
        if (j == std::string::npos) j = T.size();
        out.push_back(Sprintf("%-60.60s%-s", T.substr(i, j - i), "COMMENT"));
        i = j + 1;
      }
      out.push_back(Sprintf("************************************************************%-20.20s", "COMMENT"));
    } else {
      out.push_back(std::move(T));
    }
    written.insert(L);
  }
  // Records still missing after the input's own are added in writing order. Mandatory ones are
  // always added and optional ones only with a value. Records that are Not supported, or that
  // cannot be written, are never added.
  auto add = [&](std::string_view L, bool hasValue) {
    if (written.count(L)) return;
    auto a = HeaderParamAttribute(L, V);
    if ((a == "Optional" && hasValue) || a == "Mandatory") {
      if (std::string T = PrintHeader(L); !T.empty()) out.push_back(std::move(T));
    }
  };
  const auto& A = Antenna;
  add("COMMENT", !Comments.empty());
  add("MARKER NAME", true);
  add("MARKER NUMBER", !Marker.Number.empty());
  add("MARKER TYPE", true);
  add("OBSERVER / AGENCY", true);
  add("REC # / TYPE / VERS", true);
  add("ANT # / TYPE", true);
  add("APPROX POSITION XYZ", true);
  add("ANTENNA: DELTA H/E/N", true);
  add("WAVELENGTH FACT L1/2", !WaveLenFact.empty());
  // This record has no presence flag; any nonzero component counts as a value.
  add("ANTENNA: DELTA X/Y/Z", A.DX != 0 || A.DY != 0 || A.DZ != 0);
  add("ANTENNA: PHASECENTER", A.ExistsPC);
  add("ANTENNA: B.SIGHT XYZ", A.ExistsSxyz);
  add("ANTENNA: ZERODIR AZI", A.ExistsZdAzi);
  add("ANTENNA: ZERODIR XYZ", A.ExistsZdxyz);
  add("CENTER OF MASS: XYZ", A.ExistsComxyz);
  add("DOI", !DOI.empty());
  add("LICENSE OF USE", !License.empty());
  add("STATION INFORMATION", !StaInfo.empty());
  // The observation-type record bypasses add, so it is always written for the version's
  // generation.
  if (!v3) {
    if (!written.count("# / TYPES OF OBSERV")) out.push_back(PrintHeader("# / TYPES OF OBSERV"));
  } else {
    if (!written.count("SYS / # / OBS TYPES")) out.push_back(PrintHeader("SYS / # / OBS TYPES"));
  }
  add("SIGNAL STRENGTH UNIT", !SNUnit.empty());
  add("INTERVAL", Interval > 0);
  add("TIME OF FIRST OBS", true);
  // A last epoch earlier than the first, such as an unset time, counts as no value.
  add("TIME OF LAST OBS", !TimeLastObs.Time.Before(TimeFirstObs.Time));
  add("RCV CLOCK OFFS APPL", ExistsRcvClkOffs);
  add("SYS / DCBS APPLIED", !DCBinfo.empty());
  add("SYS / PCVS APPLIED", !PCVinfo.empty());
  add("SYS / SCALE FACTOR", !ScaleFactor.empty());
  add("SYS / PHASE SHIFT", !PhaseShifts.empty());
  add("GLONASS SLOT / FRQ #", !Gfn.empty());
  add("GLONASS COD/PHS/BIS", !IsBlank(GloPhaseBias));
  // The record is added only when it was read and names a time system.
  add("LEAP SECONDS", ExistsLeapSec && !LeapSeconds.Sys.empty());
  add("# OF SATELLITES", ExistsNumSat && NumSat > 0);
  add("PRN / # OF OBS", ExistsNumObs && !NumObs.empty());
  // END OF HEADER is always the last element, even when the input placed it elsewhere.
  out.push_back(PrintHeader("END OF HEADER"));
  return out;
}

}  // namespace kavro::rinex
