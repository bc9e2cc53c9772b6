#include "rinex/obs_deps.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/strconv.h"
#include "logger/logger.h"

namespace kavro::rinex::detail {

namespace {

SatSys satSysOfText(std::string_view s) {
  if (s.size() == 1) {
    switch (s[0]) {
      case 'G': case 'R': case 'E': case 'J': case 'C': case 'S': case 'I':
        return SatSys(s[0]);
      case ' ':
        return common::kSysGPS;
      default:
        break;
    }
  }
  return common::SatSysByName(s);
}

// RINEX 3 band-and-attribute pairs per system; a trailing '-' marks a pair without C key.
std::string_view pairsV3(char sys, bool bdsOld) {
  switch (sys) {
    case 'G': return "1C 1S 1L 1X 1P 1R 1W 1Y 1M 1N- 2C 2D 2S 2L 2X 2P 2R 2W 2Y 2M 2N- 5I 5Q 5X";
    case 'R': return "1C 1P 4A 4B 4X 2C 2P 6A 6B 6X 3I 3Q 3X";
    case 'E': return "1A 1B 1C 1X 1Z 5I 5Q 5X 7I 7Q 7X 8I 8Q 8X 6A 6B 6C 6X 6Z";
    case 'S': return "1C 5I 5Q 5X";
    case 'J': return "1C 1E 1S 1L 1X 1Z 1B 2S 2L 2X 5I 5Q 5X 5D 5P 5Z 6S 6L 6X 6E 6Z";
    case 'C':
      return bdsOld ? "1I 1Q 1X 2I 2Q 2X 7I 7Q 7X 6I 6Q 6X"
                    : "2I 2Q 2X 1D 1P 1X 1S 1L 1Z 5D 5P 5X 7I 7Q 7X 7D 7P 7Z 8D 8P 8X 6I 6Q 6X 6D 6P 6Z";
    case 'I': return "1D 1P 1X 5A 5B 5C 5X 9A 9B 9C 9X";
    default: return {};
  }
}

bool isV2Version(std::string_view v) {
  return v == "2" || v == "2.1" || v == "2.00" || v == "2.10" || v == "2.11";
}

// RINEX 2 code matrix: code, then the canonical code per table column
// G(2.00-2.11) R(2.00-2.11) E S G(2.12) R(2.12) J(2.12) C(2.12); "---" = no key.
struct V2Row {
  const char* code;
  std::array<const char*, 8> col;
};
constexpr V2Row kV2Rows[] = {
    {"C1", {"C1C", "C1C", "C1X", "C1C", "---", "---", "---", "---"}},
    {"P1", {"C1P", "C1P", "---", "---", "C1P", "C1P", "---", "---"}},
    {"L1", {"L1C", "L1P", "L1X", "L1C", "L1P", "L1P", "---", "---"}},
    {"D1", {"D1C", "D1P", "D1X", "D1C", "D1P", "D1P", "---", "---"}},
    {"S1", {"S1C", "S1P", "S1X", "S1C", "S1P", "S1P", "---", "---"}},
    {"CA", {"---", "---", "---", "---", "C1C", "C1C", "C1C", "---"}},
    {"LA", {"---", "---", "---", "---", "L1C", "L1C", "L1C", "---"}},
    {"DA", {"---", "---", "---", "---", "D1C", "D1C", "D1C", "---"}},
    {"SA", {"---", "---", "---", "---", "S1C", "S1C", "S1C", "---"}},
    {"CB", {"---", "---", "---", "---", "C1X", "---", "C1X", "---"}},
    {"LB", {"---", "---", "---", "---", "L1X", "---", "L1X", "---"}},
    {"DB", {"---", "---", "---", "---", "D1X", "---", "D1X", "---"}},
    {"SB", {"---", "---", "---", "---", "S1X", "---", "S1X", "---"}},
    {"C2", {"C2C", "C2C", "---", "---", "C2D", "---", "---", "C2X"}},
    {"P2", {"C2P", "C2P", "---", "---", "C2P", "C2P", "---", "---"}},
    {"L2", {"L2P", "L2P", "---", "---", "L2P", "L2P", "---", "L2X"}},
    {"D2", {"D2P", "D2P", "---", "---", "D2P", "D2P", "---", "D2X"}},
    {"S2", {"S2P", "S2P", "---", "---", "S2P", "S2P", "---", "S2X"}},
    {"CC", {"---", "---", "---", "---", "C2X", "---", "C2X", "---"}},
    {"LC", {"---", "---", "---", "---", "L2X", "---", "L2X", "---"}},
    {"DC", {"---", "---", "---", "---", "D2X", "---", "D2X", "---"}},
    {"SC", {"---", "---", "---", "---", "S2X", "---", "S2X", "---"}},
    {"CD", {"---", "---", "---", "---", "---", "C2C", "---", "---"}},
    {"LD", {"---", "---", "---", "---", "---", "L2C", "---", "---"}},
    {"DD", {"---", "---", "---", "---", "---", "D2C", "---", "---"}},
    {"SD", {"---", "---", "---", "---", "---", "S2C", "---", "---"}},
    {"C5", {"C5X", "---", "C5X", "C5X", "C5X", "---", "C5X", "---"}},
    {"L5", {"L5X", "---", "L5X", "L5X", "L5X", "---", "L5X", "---"}},
    {"D5", {"D5X", "---", "D5X", "D5X", "D5X", "---", "D5X", "---"}},
    {"S5", {"S5X", "---", "S5X", "S5X", "S5X", "---", "S5X", "---"}},
    {"C7", {"---", "---", "C7X", "---", "---", "---", "---", "C7X"}},
    {"L7", {"---", "---", "L7X", "---", "---", "---", "---", "L7X"}},
    {"D7", {"---", "---", "D7X", "---", "---", "---", "---", "D7X"}},
    {"S7", {"---", "---", "S7X", "---", "---", "---", "---", "S7X"}},
    {"C8", {"---", "---", "C8X", "---", "---", "---", "---", "---"}},
    {"L8", {"---", "---", "L8X", "---", "---", "---", "---", "---"}},
    {"D8", {"---", "---", "D8X", "---", "---", "---", "---", "---"}},
    {"S8", {"---", "---", "S8X", "---", "---", "---", "---", "---"}},
    {"C6", {"---", "---", "C6X", "---", "---", "---", "C6X", "C6X"}},
    {"L6", {"---", "---", "L6X", "---", "---", "---", "L6X", "L6X"}},
    {"D6", {"---", "---", "D6X", "---", "---", "---", "D6X", "D6X"}},
    {"S6", {"---", "---", "S6X", "---", "---", "---", "S6X", "S6X"}},
};

int v2Column(char sys, std::string_view version) {
  if (isV2Version(version)) {
    switch (sys) {
      case 'G': return 0;
      case 'R': return 1;
      case 'E': return 2;
      case 'S': return 3;
      default: return -1;
    }
  }
  if (version == "2.12") {
    switch (sys) {
      case 'G': return 4;
      case 'R': return 5;
      case 'E': return 2;
      case 'S': return 3;
      case 'J': return 6;
      case 'C': return 7;
      default: return -1;
    }
  }
  return -1;
}

std::optional<ObsCode> lookupV2Table(char sys, std::string_view version, std::string_view code) {
  int col = v2Column(sys, version);
  if (col < 0) return std::nullopt;
  for (const auto& r : kV2Rows) {
    if (code == r.code) {
      std::string_view v = r.col[static_cast<size_t>(col)];
      if (v == "---") return std::nullopt;
      return common::MakeObsCode(v);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<PRN> Str2PRN(std::string_view s) {
  // Fast lane: "G05".
  if (s.size() >= 3 && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9') {
    SatSys sys = satSysOfText(s.substr(0, 1));
    if (!sys.empty()) return common::MakePRN(sys, (s[1] - '0') * 10 + (s[2] - '0'));
  }
  if (s.size() < 3) return Failf("invalid PRN string: '%s'", s);
  SatSys sys = satSysOfText(s.substr(0, 1));
  if (sys.empty()) return Failf("not supported satsys: s='%s'", s.substr(0, 1));
  auto n = Atoi(Trim(s.substr(1, 2)));
  if (!n) return Fail(n.error());
  return common::MakePRN(sys, static_cast<int>(*n));
}

Result<int64_t> Str2int(std::string_view s) { return Atoi(Trim(s)); }

Result<double> Str2float(std::string_view s) {
  s = Trim(s);
  if (s.size() > 2) {
    size_t lo = s.size() >= 5 ? s.size() - 5 : 0;
    for (size_t i = s.size(); i-- > lo;) {
      char c = s[i];
      if (c == 'E' || c == 'e') break;
      if (c == 'D' || c == 'd') {
        std::string t(s);
        t[i] = 'e';
        return ParseFloat(t);
      }
    }
  }
  return ParseFloat(s);
}

Result<Time> ParseDate(std::string_view s) {
  std::vector<std::string_view> f;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) f.push_back(s.substr(i, j - i));
    i = j;
  }
  if (f.size() < 6) return Failf("not date string: s='%s'", s);
  int64_t v[5];
  for (int k = 0; k < 5; ++k) {
    auto n = Atoi(f[static_cast<size_t>(k)]);
    v[k] = n ? *n : 0;
  }
  auto sec = ParseFloat(f[5]);
  if (!sec) return Fail(sec.error());
  double whole = static_cast<double>(static_cast<int64_t>(*sec));
  auto ns = static_cast<int64_t>((*sec - whole) * 1e9);
  return Time::Date(v[0], v[1], v[2], v[3], v[4], static_cast<int64_t>(whole), ns);
}

int GPSLeapSec(Time t) {
  static const Time kDates[] = {
      Time::Date(1981, 7, 1, 0, 0, 0, 0), Time::Date(1982, 7, 1, 0, 0, 0, 0), Time::Date(1983, 7, 1, 0, 0, 0, 0),
      Time::Date(1985, 7, 1, 0, 0, 0, 0), Time::Date(1988, 1, 1, 0, 0, 0, 0), Time::Date(1990, 1, 1, 0, 0, 0, 0),
      Time::Date(1991, 1, 1, 0, 0, 0, 0), Time::Date(1992, 7, 1, 0, 0, 0, 0), Time::Date(1993, 7, 1, 0, 0, 0, 0),
      Time::Date(1994, 7, 1, 0, 0, 0, 0), Time::Date(1996, 1, 1, 0, 0, 0, 0), Time::Date(1997, 7, 1, 0, 0, 0, 0),
      Time::Date(1999, 1, 1, 0, 0, 0, 0), Time::Date(2006, 1, 1, 0, 0, 0, 0), Time::Date(2009, 1, 1, 0, 0, 0, 0),
      Time::Date(2012, 7, 1, 0, 0, 0, 0), Time::Date(2015, 7, 1, 0, 0, 0, 0), Time::Date(2017, 1, 1, 0, 0, 0, 0),
  };
  int n = 0;
  for (const Time& d : kDates) {
    if (d.After(t)) break;
    ++n;
  }
  return n;
}

std::string MsgHeader(std::source_location loc) {
  std::string_view file = loc.file_name() ? loc.file_name() : "";
  if (file.empty()) return Sprintf("%19s %s:%d: ", logger::LocalStamp(), "???", -1);
  return Sprintf("%19s %s:%d: ", logger::LocalStamp(), logger::BaseName(file), static_cast<int>(loc.line()) - 1);
}

std::optional<ObsCode> LookupObsCode3(SatSys sys, std::string_view version, std::string_view code) {
  if (code.size() != 3) return std::nullopt;
  char s = sys.Char();
  bool bdsOld = false;
  if (s == 'C') {
    if (version == "2.12") return lookupV2Table(s, version, code);
    bdsOld = version == "3.00" || version == "3.01" || version == "3.02";
    if (!bdsOld && version < std::string_view("3.03")) return std::nullopt;
  } else {
    if (isV2Version(version) || version == "2.12") return lookupV2Table(s, version, code);
    if (version < std::string_view("3.00")) return std::nullopt;
  }
  std::string_view pairs = pairsV3(s, bdsOld);
  char type = code[0];
  if (type != 'C' && type != 'L' && type != 'D' && type != 'S') return std::nullopt;
  size_t i = 0;
  while (i < pairs.size()) {
    size_t j = pairs.find(' ', i);
    if (j == std::string_view::npos) j = pairs.size();
    std::string_view tok = pairs.substr(i, j - i);
    i = j + 1;
    if (tok.size() < 2 || tok[0] != code[1] || tok[1] != code[2]) continue;
    if (tok.size() == 3 && type == 'C') return std::nullopt;  // pair without a C key
    char band = code[1];
    if (bdsOld && band == '1' && (code[2] == 'I' || code[2] == 'Q' || code[2] == 'X')) band = '2';
    char buf[3] = {type, band, code[2]};
    return common::MakeObsCode(std::string_view(buf, 3));
  }
  return std::nullopt;
}

std::optional<ObsCode> LookupObsCode2(std::string_view code, std::string_view version) {
  for (SatSys sys : common::SatSysOfRinexVersion(version)) {
    if (auto c = lookupV2Table(sys.Char(), version, code)) {
      c->Str = code;
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace kavro::rinex::detail
