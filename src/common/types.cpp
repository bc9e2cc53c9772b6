/*
 * Gives the text forms and sort ranks of systems, satellites and observation codes, and the
 * operations on a file's per-system code lists. The system rank lives in two 128-entry tables
 * indexed by the system letter: one holds the rank and one marks membership. SetSatSysOrder
 * replaces both tables, and SatSysRank, satSysOrderSlice and GetSatSysOrder read them. RINEX
 * version texts are matched exactly against one fixed list, and the systems a version allows are
 * chosen from it.
 */
#include "common/types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kavro::common {
namespace {

// Rank per system letter; 0 = absent. Written only before worker threads exist.
std::array<int, 128> g_satSysRank = [] {
  std::array<int, 128> r{};
  r['G'] = 1;
  r['R'] = 2;
  r['E'] = 3;
  r['J'] = 4;
  r['C'] = 5;
  r['S'] = 6;
  r['I'] = 7;
  return r;
}();
// Membership is kept apart from the rank, so a system that is set with rank 0 still counts as part
// of the order in GetSatSysOrder and satSysOrderSlice.
std::array<bool, 128> g_satSysInOrder = [] {
  std::array<bool, 128> p{};
  for (char c : std::string_view("GREJCSI")) p[static_cast<size_t>(c)] = true;
  return p;
}();

Duration g_keepLLI = kSecond * 3600;

// Only the low seven bits are kept, so callers test inAscii first: without that test, the byte
// 0xC7 would land on the slot of 'G' (0x47).
size_t idx(SatSys s) { return static_cast<unsigned char>(s.Char()) & 0x7F; }
bool inAscii(SatSys s) { return static_cast<unsigned char>(s.Char()) < 128; }

// The same systems, each with a list of the same length whose codes match in order.
template <class Eq>
bool sameLists(const ObsTypes& a, const ObsTypes& b, Eq eq) {
  // With equal sizes, finding each key of a in b proves that both maps have the same key set; the
  // four-iterator std::equal also rejects lists of different length.
  if (a.size() != b.size()) return false;
  for (const auto& [sys, codes] : a) {
    auto it = b.find(sys);
    if (it == b.end() || !std::equal(codes.begin(), codes.end(), it->second.begin(), it->second.end(), eq))
      return false;
  }
  return true;
}

}  // namespace

std::string_view SatSys::Str() const {
  // Each byte maps to itself in a table with static storage, so the one-character view stays valid
  // after this SatSys is gone.
  static const std::array<char, 256> letters = [] {
    std::array<char, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<size_t>(i)] = static_cast<char>(i);
    return a;
  }();
  if (c_ == 0) return {};
  return std::string_view(&letters[static_cast<unsigned char>(c_)], 1);
}

std::string_view SatSys::ToLongStr() const {
  switch (c_) {
    case 'G': return "G: GPS";
    case 'R': return "R: GLONASS";
    case 'E': return "E: Galileo";
    case 'J': return "J: QZSS";
    case 'C': return "C: BDS";
    case 'S': return "S: SBAS Payload";
    case 'I': return "I: NavIC";
    case 'M': return "M: Mixed";
    default: return "";
  }
}

std::string_view SatSys::To3ChStr() const {
  switch (c_) {
    case 'G': return "GPS";
    case 'R': return "GLO";
    case 'E': return "GAL";
    case 'J': return "QZS";
    case 'C': return "BDS";
    case 'S': return "SBS";
    case 'I': return "IRN";
    default: return "   ";
  }
}

std::string_view SatSys::To3ChSysTimeStr() const {
  switch (c_) {
    case 'G': return "GPS";
    case 'R': return "GLO";
    case 'E': return "GAL";
    case 'J': return "QZS";
    case 'C': return "BDT";
    case 'S': return "GPS";
    case 'I': return "IRN";
    default: return "   ";
  }
}

std::string PRN::String() const {
  if (Num < 0) return Sys.String();
  // A text read as longer than two characters is kept as read; otherwise the text is rebuilt, so
  // "G5" prints as "G05".
  if (Str.size() > 2) return Str.String();
  return Sprintf("%s%02d", Sys.Str(), Num);
}

// R05, with R at rank 2, gives 205.
int PRN::Order() const { return SatSysRank(Sys) * 100 + Num; }

PRN MakePRN(SatSys sys, int num) {
  PRN p;
  p.Sys = sys;
  p.Num = num;
  // %02d is a minimum width: 5 gives "G05" and 123 gives "G123".
  p.Str = Sprintf("%s%02d", sys.Str(), num);
  return p;
}

// "L1C" gives 1 × 1000 + 2 × 100 + 3 = 1203, so codes sort by band first, then by type, then by
// channel.
int ObsCode::Order() const { return Band * 1000 + ObsTypeRank(Type) * 100 + ObsChanRank(Chan); }

ObsCode MakeObsCode(std::string_view s) {
  // Only the length and the middle digit are checked; the type and channel letters are taken as
  // they are.
  if (s.size() != 3 || s[1] < '0' || s[1] > '9') return UnknownObsCode;
  ObsCode c;
  c.Type = s.substr(0, 1);
  c.Band = s[1] - '0';
  c.Chan = s.substr(2, 1);
  c.Str = s;
  return c;
}

bool ObsTypes::Equal(const ObsTypes& o) const {
  return sameLists(*this, o, [](const ObsCode& a, const ObsCode& b) { return a == b; });
}

bool ObsTypes::EqualByStr(const ObsTypes& o) const {
  return sameLists(*this, o, [](const ObsCode& a, const ObsCode& b) { return a.Str == b.Str; });
}

void ObsTypes::DeleteUnknownCodes() {
  // A code is removed only when it equals UnknownObsCode in every field.
  for (auto& [sys, codes] : *this) std::erase(codes, UnknownObsCode);
}

std::vector<SatSys> ObsTypes::GetSatSysList() const {
  std::vector<SatSys> out;
  out.reserve(size());
  for (const auto& kv : *this) out.push_back(kv.first);
  // The sort is stable, so systems of equal rank keep their letter order; a system that is not in
  // the order ranks 0 and comes first.
  std::stable_sort(out.begin(), out.end(), [](SatSys a, SatSys b) { return SatSysRank(a) < SatSysRank(b); });
  return out;
}

std::map<SatSys, std::map<ObsCode, int>> ObsTypes::Index() const {
  std::map<SatSys, std::map<ObsCode, int>> out;
  for (const auto& [sys, codes] : *this) {
    auto& m = out[sys];
    for (size_t i = 0; i < codes.size(); ++i) m[codes[i]] = static_cast<int>(i);
  }
  return out;
}

int ObsTypes::Len() const {
  int n = 0;
  for (const auto& kv : *this) n += static_cast<int>(kv.second.size());
  return n;
}

int GloFreqNumber::GetFreqNum(const PRN& prn) const {
  // The lookup uses the whole record, Str included, so a key read as "R5" does not match "R05";
  // CanonicalChannels rebuilds the keys to avoid that.
  auto it = find(prn);
  return it == end() ? 0 : it->second;
}

GloFreqNumber CanonicalChannels(const GloFreqNumber& gfn) {
  GloFreqNumber out;
  // When two keys canonicalise to the same satellite, emplace keeps the first one in map order.
  for (const auto& [prn, ch] : gfn) out.emplace(MakePRN(prn.Sys, prn.Num), ch);
  return out;
}

double NaNValue() { return std::bit_cast<double>(static_cast<uint64_t>(0x7ff8000000000001ULL)); }

const std::vector<std::string>& SupportedRinexVersions() {
  static const std::vector<std::string> v = {"2",    "2.00", "2.1",  "2.10", "2.11", "2.12", "3.00", "3.01",
                                             "3.02", "3.03", "3.04", "3.05", "4.00", "4.01", "4.02"};
  return v;
}

bool IsSupportedRinexVersion(std::string_view v) {
  const auto& all = SupportedRinexVersions();
  return std::find(all.begin(), all.end(), v) != all.end();
}

const std::vector<SatSys>& SatSysOfRinexVersion(std::string_view version) {
  static const std::vector<SatSys> v2 = {kSysGPS, kSysGLO, kSysSBS, kSysGAL};
  static const std::vector<SatSys> v212 = {kSysGPS, kSysGLO, kSysSBS, kSysGAL, kSysQZS, kSysBDS};
  static const std::vector<SatSys> v3 = {kSysGPS, kSysGLO, kSysSBS, kSysGAL, kSysQZS, kSysBDS, kSysIRN};
  static const std::vector<SatSys> none;
  // Version texts up to 2.11 get four systems, 2.12 adds QZSS and BDS, and every other supported
  // text (3.x, 4.x) gets all seven.
  if (version == "2" || version == "2.00" || version == "2.1" || version == "2.10" || version == "2.11") return v2;
  if (version == "2.12") return v212;
  if (IsSupportedRinexVersion(version)) return v3;
  return none;
}

SatSys SatSysByName(std::string_view name) {
  // M is not accepted here, so the mixed system never comes from a name.
  if (name.size() == 1 && std::string_view("GRJECSI").find(name[0]) != std::string_view::npos) return SatSys(name[0]);
  static const std::pair<std::string_view, char> names[] = {{"GPS", 'G'}, {"GLO", 'R'}, {"QZS", 'J'}, {"GAL", 'E'},
                                                            {"BDS", 'C'}, {"SBS", 'S'}, {"IRN", 'I'}};
  for (const auto& [n, c] : names)
    if (n == name) return SatSys(c);
  return SatSys();
}

bool IsSupportedSatSys(SatSys s) {
  // The last supported version is "4.02", so this is the seven-system list, and M is not in it.
  const auto& last = SatSysOfRinexVersion(SupportedRinexVersions().back());
  return std::find(last.begin(), last.end(), s) != last.end();
}

int SatSysRank(SatSys s) { return inAscii(s) ? g_satSysRank[idx(s)] : 0; }

std::pair<std::vector<SatSys>, std::vector<int>> satSysOrderSlice() {
  std::vector<SatSys> systems;
  std::vector<int> ranks;
  for (size_t c = 0; c < 128; ++c)
    if (g_satSysInOrder[c]) {
      systems.emplace_back(static_cast<char>(c));
      ranks.push_back(g_satSysRank[c]);
    }
  // The systems are collected in letter order and then stably sorted by rank, while the ranks are
  // sorted on their own; both come out ascending.
  std::stable_sort(systems.begin(), systems.end(), [](SatSys a, SatSys b) { return SatSysRank(a) < SatSysRank(b); });
  std::sort(ranks.begin(), ranks.end());
  return {systems, ranks};
}

void SetSatSysOrder(const std::map<SatSys, int>& order) {
  // Both tables are cleared first, so any system left out of order drops out, and letters outside
  // ASCII are skipped.
  g_satSysRank.fill(0);
  g_satSysInOrder.fill(false);
  for (const auto& [s, r] : order)
    if (inAscii(s)) {
      g_satSysRank[idx(s)] = r;
      g_satSysInOrder[idx(s)] = true;
    }
}

std::map<SatSys, int> GetSatSysOrder() {
  std::map<SatSys, int> m;
  for (size_t c = 0; c < 128; ++c)
    if (g_satSysInOrder[c]) m[SatSys(static_cast<char>(c))] = g_satSysRank[c];
  return m;
}

int ObsTypeRank(std::string_view t) {
  if (t.size() != 1) return 0;
  switch (t[0]) {
    case 'C': return 1;
    case 'L': return 2;
    case 'D': return 3;
    case 'S': return 4;
    default: return 0;
  }
}

int ObsChanRank(std::string_view c) {
  // The rank is the position plus one: 'C' gives 3 and 'X' gives 13; a letter not listed gives 0,
  // the same as an empty text.
  static constexpr std::string_view order = "ABCDEILMPQSWXYZR";
  if (c.size() != 1) return 0;
  auto pos = order.find(c[0]);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

int ObsCodeRankRinex2(std::string_view code2) {
  static constexpr std::string_view codes[] = {"C1", "P1", "L1", "D1", "S1", "CA", "LA", "DA", "SA", "CB", "LB",
                                               "DB", "SB", "C2", "P2", "L2", "D2", "S2", "CC", "LC", "DC", "SC",
                                               "CD", "LD", "DD", "SD", "C5", "L5", "D5", "S5", "C7", "L7", "D7",
                                               "S7", "C8", "L8", "D8", "S8", "C6", "L6", "D6", "S6"};
  // The rank is the index in the list: "L2" gives 15.
  for (size_t i = 0; i < std::size(codes); ++i)
    if (codes[i] == code2) return static_cast<int>(i);
  return -1;
}

Duration KeepLLIDuration() { return g_keepLLI; }
void SetKeepLLIDuration(Duration d) { g_keepLLI = d; }

}  // namespace kavro::common
