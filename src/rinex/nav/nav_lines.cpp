/*
 * Reads and writes the fixed-column lines of a navigation record. decodeNavdh reads a record's
 * first line in one of three layouts and returns satellite, Toc and three clock values, naming the
 * failing field through NavHeadFault. decodeNavd, decodeNavdSpare and parseNavValuesWithBlank read
 * the 19-column orbit values that follow, while navdFieldBlank, FirstBadValueField and
 * SvEpochBadField find where a failure lies. An epoch is read strictly first and then through the
 * looser utils::ParseDate. The writers emit 19-column numbers with 12 mantissa digits: the head
 * and appendNavds writers use D exponents, while fmtNavdsWithBlank and appendNavNumE use e.
 */
#include "rinex/nav/nav_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/nav4_fields.h"
#include "utils/numconv.h"
#include "utils/timeutil.h"

namespace kavro::rinex {
namespace {

using utils::Str2float;

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

/// Splits at runs of ASCII space.
int splitFields(std::string_view s, std::array<std::string_view, 8>& out) {
  int n = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsAsciiSpace(s[i])) ++i;
    if (i >= s.size()) break;
    size_t j = i;
    while (j < s.size() && !IsAsciiSpace(s[j])) ++j;
    if (n < 8) out[static_cast<size_t>(n)] = s.substr(i, j - i);
    ++n;
    i = j;
  }
  return n;
}

// Accepts 1 to maxDigits decimal digits with no sign or blank; e.g. "7" gives 7, while "123" with
// maxDigits 2 fails.
bool smallUint(std::string_view s, int maxDigits, int& v) {
  if (s.empty() || static_cast<int>(s.size()) > maxDigits) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

/// The strict reading: year, month, day, hour, minute, second as whole numbers of one or two
/// digits (four for the year) separated by blanks, all in range.
bool parseStrictDate(std::string_view s, Time& t) {
  std::array<std::string_view, 8> f;
  if (splitFields(s, f) != 6) return false;
  int y, mo, d, h, mi, se;
  if (!smallUint(f[0], 4, y) || !smallUint(f[1], 2, mo) || !smallUint(f[2], 2, d) || !smallUint(f[3], 2, h) ||
      !smallUint(f[4], 2, mi) || !smallUint(f[5], 2, se))
    return false;
  // DaysIn rejects dates such as 30 February; second 60 fails here and is left to the loose
  // reading.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(mo, y) || h > 23 || mi > 59 || se > 59) return false;
  t = Time::Date(y, mo, d, h, mi, se, 0);
  return true;
}

// The second reading of a first line's epoch (blank-separated numbers, a fraction of a second,
// second 60 carried into the next minute), but with year to minute whole numbers: a field that
// is no number is an unreadable epoch, not a zero.
Result<Time> parseLooseDate(std::string_view s) {
  std::array<std::string_view, 8> f;
  // Year to minute are checked as integers only when there are six or more fields; with fewer,
  // ParseDate decides alone.
  if (splitFields(s, f) >= 6) {
    for (size_t i = 0; i < 5; ++i) {
      if (!ParseInt(f[i])) return Failf("not date string: s='%s'", s);
    }
  }
  return utils::ParseDate(s);
}

void appendNum(std::string& out, double v, bool d) {
  // NaN becomes 19 blanks, so an absent value keeps the later columns aligned.
  if (std::isnan(v)) {
    out.append(19, ' ');
    return;
  }
  // Formatted on the stack: through a string's back_inserter the string is resized for every
  // number. A finite double takes at most 20 characters here.
  char buf[32];
  char* end;
  if (d) {
    // E.g. -1.234567890123E-05 fills all 19 columns; every E is then turned into a D.
    end = fmt::format_to(buf, "{:19.12E}", v);
    std::replace(buf, end, 'E', 'D');
  } else {
    end = fmt::format_to(buf, "{:19.12e}", v);
  }
  out.append(buf, end);
}

/// "%19s%19.12E%19.12E%19.12E" with D markers, behind the given prefix.
std::string headLine(std::string_view prefix, std::string_view epoch, double v1, double v2, double v3) {
  std::string out;
  out.reserve(84);
  out.append(prefix);
  // The epoch is right-aligned in 19 columns after the prefix.
  for (size_t i = epoch.size(); i < 19; ++i) out += ' ';
  out.append(epoch);
  appendNum(out, v1, true);
  appendNum(out, v2, true);
  appendNum(out, v3, true);
  out += '\n';
  return out;
}

// Two-digit year; e.g. 2024-01-02 03:04:05.75 gives "24 01 02 03 04 05.7".
std::string epochV2(Time t) {
  const Civil c = t.ToCivil();
  // Tenths of a second are cut, not rounded.
  return fmt::format("{:02d} {:02d} {:02d} {:02d} {:02d} {:02d}.{:01d}", c.year % 100, c.month, c.day, c.hour, c.min,
                     c.sec, c.nsec / 100000000);
}

template <size_t N>
Status readFields(std::string_view line, size_t first, std::array<double, N>& out) {
  out.fill(0);
  for (size_t i = 0; i < N; ++i) {
    const size_t from = first + 19 * i;
    if (from + 19 > line.size()) break;
    const auto f = TrimSpace(line.substr(from, 19));
    if (f.empty()) continue;
    auto v = Str2float(f);
    if (!v)
      return Failf("%sfailed to read val (%d) '%s': err='%w'", MsgHeader(), static_cast<int>(i) + 1, line, v.error());
    out[i] = *v;
  }
  return {};
}

}  // namespace

const Error& ErrMayBeEpochRecord() {
  static const Error e("parser: may be epoch record, not orbit record", ErrCode::InvalidEpochRecord);
  return e;
}

bool navVersionReadable(std::string_view version) { return !version.empty() && version[0] >= '0' && version[0] <= '9'; }

Result<NavHead> decodeNavdh(std::string_view line, std::string_view version, common::SatSys sys, NavHeadFault* fault,
                            bool quiet) {
  if (!navVersionReadable(version)) return Failf("%sparser.decodeNavdh: invalid version '%s'", MsgHeader(), version);
  if (line.empty()) return Failf("%sparser.decodeNavdh: invalid epochStr '%s'", MsgHeader(), line);
  std::string buf(line);
  for (char& c : buf) {
    if (c == 'D' || c == 'd') c = 'e';
  }
  const std::string_view s = buf;
  // Layout 2 is the head with system letter, PRN and four-digit year, used from version 3 on and
  // for version 2 systems other than GPS, GLONASS and QZSS. Layout 0 has a two-digit PRN in
  // columns 1-2, and layout 1 puts a letter before the PRN.
  const bool v2 = version[0] == '2';
  NavHead h;
  h.Layout = 2;
  if (v2) {
    if (sys == common::kSysGPS || sys == common::kSysGLO) h.Layout = 0;
    else if (sys == common::kSysQZS) h.Layout = 1;
  }
  // A first character that is not an uppercase letter forces layout 0 whatever the version or
  // system.
  if (!isUpper(line[0])) {
    h.Layout = 0;
    if (logger::g_verbose && !quiet) logger::Warnf("non-standard navigation file: '%s'\n", line);
  }
  // A version 2 file names its system in the header, unless it is mixed.
  SatSys psys = (v2 && sys != common::kSysMixed) ? sys : SatSys(line[0]);
  // A version 3 or later line read as layout 0 takes its system from its first character.
  if (h.Layout == 0 && !v2) psys = SatSys(line[0]);
  // Clock values start at index 23 in layouts 1 and 2 and at index 22 in layout 0.
  const size_t valFrom = h.Layout == 2 ? 23 : (h.Layout == 0 ? 3 : 4) + 19;
  // The field a failure is reported against: the clock values by the record's kind.
  auto failAt = [&](std::string_view field) {
    if (fault == nullptr) return;
    // Only systems in this list are reported; any other leaves the fault's system empty.
    fault->Sys =
        std::string_view("CEGIJRS").find(psys.Char()) != std::string_view::npos && !psys.empty() ? psys : SatSys();
    fault->Field = std::string(field);
  };
  auto clockName = [&](size_t i) -> std::string_view {
    static constexpr std::string_view kKepler[3] = {"Af0", "Af1", "Af2"};
    static constexpr std::string_view kGlo[3] = {"TauN", "GammaN", "Tk"};
    static constexpr std::string_view kSbas[3] = {"AGf0", "AGf1", "Toesec"};
    if (psys == common::kSysGLO) return kGlo[i];
    if (psys == common::kSysSBS) return kSbas[i];
    return kKepler[i];
  };
  const size_t minLen = h.Layout == 0 ? 79 : 80;
  // Layout 0 needs 79 characters and the others 80. E.g. a 50-character layout 2 line ends in
  // field (50-23)/19 = 1, Af1 for a Kepler system, while a line shorter than the value start ends
  // in Toc.
  if (line.size() < minLen) {
    // The field the line ends in.
    failAt(line.size() < valFrom ? std::string_view("Toc")
                                 : clockName(std::min<size_t>((line.size() - valFrom) / 19, 2)));
    return Failf("%s invalid data found: '%s'", MsgHeader(), line);
  }

  const size_t satFrom = h.Layout == 0 ? 0 : 1;
  const auto num = ParseInt(TrimSpace(s.substr(satFrom, 2)));
  if (!num) {
    failAt("PRN");
    return Failf("%sfailed to read PRN of '%s': err='%w'", MsgHeader(), line, num.error());
  }
  h.Prn.Sys = psys;
  h.Prn.Num = static_cast<int>(*num);
  h.Prn.Str = Sprintf("%1s%02d", psys.Str(), h.Prn.Num);

  if (h.Layout == 2) {
    const auto ep = s.substr(4, 19);
    if (!parseStrictDate(ep, h.Toc)) {
      auto t = parseLooseDate(ep);
      if (!t) {
        failAt("Toc");
        return Failf("%sfailed to read toc of '%s', datefmt='%s', err='%w'", MsgHeader(), line, "2006  1  2 15  4  5",
                     t.error());
      }
      h.Toc = *t;
    }
  } else {
    const size_t yFrom = h.Layout == 0 ? 3 : 4;
    int yy;
    if (!smallUint(TrimSpace(s.substr(yFrom, 2)), 2, yy)) {
      failAt("Toc");
      return Failf("%sfailed to read year of '%s'", MsgHeader(), line);
    }
    // Two-digit years 80-99 mean 1980-1999 and 00-79 mean 2000-2079; e.g. "05" becomes "2005",
    // followed by the 17 columns from month to second.
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    const std::string ep = std::to_string(year) + std::string(s.substr(yFrom + 2, 17));
    if (!parseStrictDate(ep, h.Toc)) {
      auto t = parseLooseDate(ep);
      if (!t) {
        failAt("Toc");
        return Failf("%sfailed to read toc of '%s', err='%w'", MsgHeader(), line, t.error());
      }
      h.Toc = *t;
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    auto v = Str2float(Field(s, valFrom + 19 * i, 19));
    if (!v) {
      // A failing clock value is reported under its system's name, e.g. GammaN for the second
      // GLONASS value.
      failAt(clockName(i));
      return Failf("%sfailed to read SV CLK of '%s': err='%w'", MsgHeader(), line, v.error());
    }
    h.V[i] = *v;
  }
  return h;
}

Result<std::array<double, 4>> decodeNavd(std::string_view line, navRecordLayout layout) {
  std::array<double, 4> v;
  // Values start at index 3 in layout 0 and at 4 otherwise, following the head's indent.
  if (auto st = readFields(line, layout == 0 ? 3 : 4, v); !st) return Fail(st.error());
  return v;
}

bool navdFieldBlank(std::string_view line, navRecordLayout layout, size_t k) {
  // The rule of readFields: a field the line does not hold in full is not read.
  const size_t from = (layout == 0 ? 3 : 4) + 19 * k;
  return from + 19 > line.size() || TrimSpace(line.substr(from, 19)).empty();
}

// Returns the index of the first non-blank field that is not a number, using the same 19-column
// slots as readFields.
std::optional<size_t> FirstBadValueField(std::string_view line, size_t first, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const size_t from = first + 19 * k;
    if (from + 19 > line.size()) break;
    const auto f = TrimSpace(line.substr(from, 19));
    if (!f.empty() && !Str2float(f)) return k;
  }
  return std::nullopt;
}

Result<std::array<double, 2>> decodeNavdSpare(std::string_view line, navRecordLayout layout) {
  std::array<double, 2> v;
  if (auto st = readFields(line, layout == 0 ? 3 : 4, v); !st) return Fail(st.error());
  return v;
}

// Needs 80 characters and a strict epoch, and all three values must parse; when several values
// fail, the last failure's error is returned.
Result<std::pair<Time, std::array<double, 3>>> parseEphSvEpoch(std::string_view line) {
  if (line.size() < 80) return Fail(Error("too short string for SV/Epoch message"));
  std::pair<Time, std::array<double, 3>> out;
  const auto ep = line.substr(4, 19);
  if (!parseStrictDate(ep, out.first))
    return Failf("%sfailed to parse toc: s='%s'\n%w", MsgHeader(), ep,
                 Error(Sprintf("not an epoch \"yyyy m d h m s\": %q", ep)));
  std::optional<Error> err;
  for (size_t i = 0; i < 3; ++i) {
    const auto f = line.substr(23 + 19 * i, 19);
    auto v = Str2float(f);
    if (!v) {
      err = Errorf("%sfailed to parse val: s='%s'\n%w", MsgHeader(), f, v.error());
      continue;
    }
    out.second[i] = *v;
  }
  if (err) return Fail(*err);
  return out;
}

// Names the first failing field: names[0] for the epoch and names[i+1] for clock value i. names[0]
// is also returned when nothing fails.
std::string_view SvEpochBadField(std::string_view line, const std::array<std::string_view, 4>& names) {
  Time t;
  if (line.size() < 23 || !parseStrictDate(line.substr(4, 19), t)) return names[0];
  for (size_t i = 0; i < 3; ++i) {
    const size_t from = 23 + 19 * i;
    if (from + 19 > line.size() || !Str2float(line.substr(from, 19))) return names[i + 1];
  }
  return names[0];
}

// Version 4 orbit line. Blank or missing slots read as NaN rather than zero, and a line that looks
// like a record head fails with ErrMayBeEpochRecord before any value is read.
Result<std::array<double, 4>> parseNavValuesWithBlank(std::string_view line) {
  std::array<double, 4> v{0, 0, 0, 0};
  if (nav4::looksLikeRecordHead(line)) return Fail(ErrMayBeEpochRecord());
  std::optional<Error> err;
  for (size_t i = 0; i < 4; ++i) {
    const size_t from = 4 + 19 * i;
    if (from + 19 > line.size()) {
      v[i] = common::NaNValue();
      continue;
    }
    const auto f = line.substr(from, 19);
    if (TrimSpace(f).empty()) {
      v[i] = common::NaNValue();
      continue;
    }
    auto r = Str2float(f);
    if (!r) {
      err = Errorf("%sfailed to parse val: s='%s'\n%w", MsgHeader(), f, r.error());
      continue;
    }
    v[i] = *r;
  }
  if (err) return Fail(*err);
  return v;
}

std::string fmtEpoch4(Time t) {
  const Civil c = t.ToCivil();
  return fmt::format("{:04d} {:02d} {:02d} {:02d} {:02d} {:02d}", c.year, c.month, c.day, c.hour, c.min, c.sec);
}

std::string fmtNavdh(std::string_view sat, Time toc, double v1, double v2, double v3) {
  return headLine(fmt::format("{:>3} ", sat), fmtEpoch4(toc), v1, v2, v3);
}

std::string fmtNavdhV2(std::string_view sat, Time toc, double v1, double v2, double v3) {
  // The system letter is dropped; e.g. "G05" is written as "05 ".
  const std::string_view num = sat.size() >= 3 ? sat.substr(1, 2) : sat;
  return headLine(fmt::format("{:>2} ", num), epochV2(toc), v1, v2, v3);
}

std::string fmtNavdhV2QZSS(std::string_view sat, Time toc, double v1, double v2, double v3) {
  return headLine(fmt::format("{:>3} ", sat), epochV2(toc), v1, v2, v3);
}

void appendNavds(std::string& out, std::string_view indent, std::initializer_list<double> values) {
  // Fewer than four values are padded with blanks to the full 4×19 columns; zero values, or more
  // than four, write nothing at all.
  if (values.size() < 1 || values.size() > 4) return;
  out.append(indent);
  for (double v : values) appendNum(out, v, true);
  out.append(19 * (4 - values.size()), ' ');
  out += '\n';
}

std::string fmtNavds(std::string_view indent, std::initializer_list<double> values) {
  std::string out;
  out.reserve(82);
  appendNavds(out, indent, values);
  return out;
}

std::string fmtNavdsWithBlank(std::string_view indent, std::initializer_list<double> values) {
  // Uses e exponents and writes at most four values. Trailing blanks are cut, so NaN slots at the
  // end vanish; an all-NaN line after a blank indent becomes a bare newline.
  if (values.size() == 0) return "\n";
  std::string out(indent);
  size_t i = 0;
  for (double v : values) {
    if (i++ >= 4) break;
    appendNum(out, v, false);
  }
  const auto e = out.find_last_not_of(' ');
  out.resize(e == std::string::npos ? 0 : e + 1);
  out += '\n';
  return out;
}

void appendNavNumE(std::string& out, double v) { appendNum(out, v, false); }

}  // namespace kavro::rinex
