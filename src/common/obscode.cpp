/*
 * Builds the per-system, per-version maps from an observation code as written in a file to its
 * canonical code, and picks one of them by system letter and version text. The RINEX 2 tables come
 * from a matrix with one row per two-character code and one column per table. The RINEX 3 tables
 * come from band-and-attribute pairs, each expanded into the four observation types. tables()
 * builds the whole set on its first call and keeps it in a function-local static. The getters and
 * both code converters reach a table only through lookup().
 */
#include "common/obscode.h"

#include <array>
#include <initializer_list>

#include "common/rinex_version.h"

namespace kavro::common {
namespace {

// One table per system and version range; the 2.12 Galileo and SBAS tables are filled by copying,
// and BeiDou has separate tables for 3.00-3.02 and for 3.03 on.
struct Tables {
  ObsCodeTable gps2, gps212, gps3;
  ObsCodeTable glo2, glo212, glo3;
  ObsCodeTable gal2, gal212, gal3;
  ObsCodeTable sbs2, sbs212, sbs3;
  ObsCodeTable qzs212, qzs3;
  ObsCodeTable bds212, bds300, bds303;
  ObsCodeTable irn3;
};

// RINEX 2 codes (in ObsCodeRankRinex2 order) and what each RINEX 2 table maps them to; "-" means
// the table has no such key. The 2.00-2.11 columns follow RINEX 2.11 (with the Galileo and SBAS
// additions), the 2.12 columns the RINEX 2.12 attribute letters A-D.
enum Col { kGps2, kGlo2, kGal2, kSbs2, kGps212, kGlo212, kQzs212, kBds212, kCols };
// code is the RINEX 2 text; to[c] is what the table of column c maps it to, with columns in Col
// order.
struct Row2 {
  const char* code;
  std::array<const char*, kCols> to;
};
// For example, the "C5" row gives gps2, gal2, sbs2, gps212 and qzs212 the key "C5" with value C5X,
// while glo2, glo212 and bds212 get no such key.
constexpr Row2 kRinex2Matrix[] = {
    {"C1", {"C1C", "C1C", "C1X", "C1C", "-", "-", "-", "-"}},
    {"P1", {"C1P", "C1P", "-", "-", "C1P", "C1P", "-", "-"}},
    {"L1", {"L1C", "L1P", "L1X", "L1C", "L1P", "L1P", "-", "-"}},
    {"D1", {"D1C", "D1P", "D1X", "D1C", "D1P", "D1P", "-", "-"}},
    {"S1", {"S1C", "S1P", "S1X", "S1C", "S1P", "S1P", "-", "-"}},
    {"CA", {"-", "-", "-", "-", "C1C", "C1C", "C1C", "-"}},
    {"LA", {"-", "-", "-", "-", "L1C", "L1C", "L1C", "-"}},
    {"DA", {"-", "-", "-", "-", "D1C", "D1C", "D1C", "-"}},
    {"SA", {"-", "-", "-", "-", "S1C", "S1C", "S1C", "-"}},
    {"CB", {"-", "-", "-", "-", "C1X", "-", "C1X", "-"}},
    {"LB", {"-", "-", "-", "-", "L1X", "-", "L1X", "-"}},
    {"DB", {"-", "-", "-", "-", "D1X", "-", "D1X", "-"}},
    {"SB", {"-", "-", "-", "-", "S1X", "-", "S1X", "-"}},
    {"C2", {"C2C", "C2C", "-", "-", "C2D", "-", "-", "C2X"}},
    {"P2", {"C2P", "C2P", "-", "-", "C2P", "C2P", "-", "-"}},
    {"L2", {"L2P", "L2P", "-", "-", "L2P", "L2P", "-", "L2X"}},
    {"D2", {"D2P", "D2P", "-", "-", "D2P", "D2P", "-", "D2X"}},
    {"S2", {"S2P", "S2P", "-", "-", "S2P", "S2P", "-", "S2X"}},
    {"CC", {"-", "-", "-", "-", "C2X", "-", "C2X", "-"}},
    {"LC", {"-", "-", "-", "-", "L2X", "-", "L2X", "-"}},
    {"DC", {"-", "-", "-", "-", "D2X", "-", "D2X", "-"}},
    {"SC", {"-", "-", "-", "-", "S2X", "-", "S2X", "-"}},
    {"CD", {"-", "-", "-", "-", "-", "C2C", "-", "-"}},
    {"LD", {"-", "-", "-", "-", "-", "L2C", "-", "-"}},
    {"DD", {"-", "-", "-", "-", "-", "D2C", "-", "-"}},
    {"SD", {"-", "-", "-", "-", "-", "S2C", "-", "-"}},
    {"C5", {"C5X", "-", "C5X", "C5X", "C5X", "-", "C5X", "-"}},
    {"L5", {"L5X", "-", "L5X", "L5X", "L5X", "-", "L5X", "-"}},
    {"D5", {"D5X", "-", "D5X", "D5X", "D5X", "-", "D5X", "-"}},
    {"S5", {"S5X", "-", "S5X", "S5X", "S5X", "-", "S5X", "-"}},
    {"C7", {"-", "-", "C7X", "-", "-", "-", "-", "C7X"}},
    {"L7", {"-", "-", "L7X", "-", "-", "-", "-", "L7X"}},
    {"D7", {"-", "-", "D7X", "-", "-", "-", "-", "D7X"}},
    {"S7", {"-", "-", "S7X", "-", "-", "-", "-", "S7X"}},
    {"C8", {"-", "-", "C8X", "-", "-", "-", "-", "-"}},
    {"L8", {"-", "-", "L8X", "-", "-", "-", "-", "-"}},
    {"D8", {"-", "-", "D8X", "-", "-", "-", "-", "-"}},
    {"S8", {"-", "-", "S8X", "-", "-", "-", "-", "-"}},
    {"C6", {"-", "-", "C6X", "-", "-", "-", "C6X", "C6X"}},
    {"L6", {"-", "-", "L6X", "-", "-", "-", "L6X", "L6X"}},
    {"D6", {"-", "-", "D6X", "-", "-", "-", "D6X", "D6X"}},
    {"S6", {"-", "-", "S6X", "-", "-", "-", "S6X", "S6X"}},
};

// RINEX 3 band-and-attribute pairs, each giving the keys C, L, D and S of the same text; a pair
// written with a leading '-' has no C key: codeless tracking (GPS N) gives no pseudorange.
void addRinex3(ObsCodeTable& t, std::initializer_list<std::string_view> pairs) {
  // Each pair is two characters after any leading '-' is stripped, so "-1N" adds L1N, D1N and S1N
  // but no C1N.
  for (std::string_view p : pairs) {
    const bool noCode = p[0] == '-';
    if (noCode) p.remove_prefix(1);
    for (char type : std::string_view("CLDS")) {
      if (noCode && type == 'C') continue;
      const char code[3] = {type, p[0], p[1]};
      // emplace leaves an existing key as it is, so when a key repeats, its first entry wins.
      t.emplace(std::string(code, 3), MakeObsCode(std::string_view(code, 3)));
    }
  }
}

Tables build() {
  Tables t;
  // This array is indexed by Col, so its order must match the enum; a swap would fill the wrong
  // table.
  ObsCodeTable* rinex2[kCols] = {&t.gps2, &t.glo2, &t.gal2, &t.sbs2, &t.gps212, &t.glo212, &t.qzs212, &t.bds212};
  for (const Row2& row : kRinex2Matrix)
    for (int c = 0; c < kCols; ++c)
      if (std::string_view(row.to[c]) != "-") rinex2[c]->emplace(row.code, MakeObsCode(row.to[c]));
  // There are no 2.12 columns for Galileo or SBAS, so these tables copy the finished 2.00-2.11
  // ones; they are separate objects from that point on.
  t.gal212 = t.gal2;
  t.sbs212 = t.sbs2;

  addRinex3(t.gps3, {"1C", "1S", "1L", "1X", "1P", "1R", "1W", "1Y", "1M",  "-1N", "2C", "2D",
                     "2S", "2L", "2X", "2P", "2R", "2W", "2Y", "2M", "-2N", "5I",  "5Q", "5X"});
  addRinex3(t.glo3, {"1C", "1P", "4A", "4B", "4X", "2C", "2P", "6A", "6B", "6X", "3I", "3Q", "3X"});
  addRinex3(t.gal3, {"1A", "1B", "1C", "1X", "1Z", "5I", "5Q", "5X", "7I", "7Q", "7X", "8I", "8Q", "8X", "6A", "6B",
                     "6C", "6X", "6Z"});
  addRinex3(t.sbs3, {"1C", "5I", "5Q", "5X"});
  addRinex3(t.qzs3, {"1C", "1E", "1S", "1L", "1X", "1Z", "1B", "2S", "2L", "2X", "5I",
                     "5Q", "5X", "5D", "5P", "5Z", "6S", "6L", "6X", "6E", "6Z"});
  addRinex3(t.bds300, {"2I", "2Q", "2X", "7I", "7Q", "7X", "6I", "6Q", "6X"});
  // BeiDou B1I was labelled band 1 up to RINEX 3.02 and band 2 from 3.03 on.
  for (std::string_view p : {"1I", "1Q", "1X"})
    for (char type : std::string_view("CLDS")) {
      const char code[3] = {type, p[0], p[1]};
      const char band2[3] = {type, '2', p[1]};
      t.bds300.emplace(std::string(code, 3), MakeObsCode(std::string_view(band2, 3)));
    }
  addRinex3(t.bds303, {"2I", "2Q", "2X", "1D", "1P", "1X", "1S", "1L", "1Z", "5D", "5P", "5X", "7I", "7Q",
                       "7X", "7D", "7P", "7Z", "8D", "8P", "8X", "6I", "6Q", "6X", "6D", "6P", "6Z"});
  addRinex3(t.irn3, {"1D", "1P", "1X", "5A", "5B", "5C", "5X", "9A", "9B", "9C", "9X"});
  return t;
}

Tables& tables() {
  // The static is built on the first call, and the language makes that initialisation happen once
  // even if threads race to it.
  static Tables t = build();
  return t;
}

// Only these exact texts match; "2.1" and "2.10" both do, while "2.12" is handled by its own check
// in lookup.
bool isRinex2Upto211(std::string_view v) { return v == "2" || v == "2.1" || v == "2.00" || v == "2.10" || v == "2.11"; }

// The checks run in this order: an exact 2.00-2.11 text, then "2.12", then any value from 3.00 on,
// so "4.00" selects the RINEX 3 table. QZSS has no 2.00-2.11 table and NavIC only a 3.00-and-later
// one. For BeiDou, "3.04" is not one of the three exact texts and its value {3, 4} is at least {3,
// 3}, so it selects bds303.
ObsCodeTable* lookup(std::string_view system, std::string_view version) {
  // A system of any length other than one gives no table; this check also keeps system[0] in
  // range.
  if (system.size() != 1) return nullptr;
  Tables& t = tables();
  const bool v2 = isRinex2Upto211(version);
  const bool v212 = version == "2.12";
  const RinexVersion ver = RinexVersion::Of(version);
  const bool v3 = ver >= RinexVersion{3, 0};
  switch (system[0]) {
    case 'G': return v2 ? &t.gps2 : v212 ? &t.gps212 : v3 ? &t.gps3 : nullptr;
    case 'R': return v2 ? &t.glo2 : v212 ? &t.glo212 : v3 ? &t.glo3 : nullptr;
    case 'E': return v2 ? &t.gal2 : v212 ? &t.gal212 : v3 ? &t.gal3 : nullptr;
    case 'S': return v2 ? &t.sbs2 : v212 ? &t.sbs212 : v3 ? &t.sbs3 : nullptr;
    case 'J': return v212 ? &t.qzs212 : v3 ? &t.qzs3 : nullptr;
    case 'C':
      if (v212) return &t.bds212;
      if (version == "3.00" || version == "3.01" || version == "3.02") return &t.bds300;
      return ver >= RinexVersion{3, 3} ? &t.bds303 : nullptr;
    case 'I': return v3 ? &t.irn3 : nullptr;
    default: return nullptr;
  }
}

}  // namespace

const ObsCodeTable* GetObsCodeTable(std::string_view system, std::string_view version) {
  return lookup(system, version);
}

// Converts the system to its text and goes through the same lookup.
const ObsCodeTable* GetObsCodeTable(SatSys system, std::string_view version) { return lookup(system.Str(), version); }

// Returns the very object the getters return, so an edit here is seen by every later lookup of
// that system and version.
ObsCodeTable* EditableObsCodeTable(std::string_view system, std::string_view version) {
  return lookup(system, version);
}

// The returned code keeps the table's Str, the canonical three-character text.
std::pair<ObsCode, bool> toObsCodeWithVer(std::string_view code, std::string_view version, SatSys system) {
  const ObsCodeTable* t = GetObsCodeTable(system, version);
  if (t == nullptr) return {UnknownObsCode, false};
  auto it = t->find(code);
  if (it == t->end()) return {UnknownObsCode, false};
  return {it->second, true};
}

// Systems are tried in the order SatSysOfRinexVersion gives them, and the first table holding the
// code decides. A code that two systems map differently therefore takes the first system's
// mapping.
std::pair<ObsCode, bool> ToObsCodeVer2(std::string_view code, std::string_view version) {
  for (SatSys sys : SatSysOfRinexVersion(version)) {
    auto [c, ok] = toObsCodeWithVer(code, version, sys);
    if (ok) {
      // Str is overwritten with the two-character input so the code still prints as the file wrote
      // it.
      c.Str = code;
      return {c, true};
    }
  }
  return {UnknownObsCode, false};
}

}  // namespace kavro::common
