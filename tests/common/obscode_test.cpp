/*
 * Tests the observation-code tables chosen by system letter and RINEX version text. There are
 * eighteen distinct tables with fixed entry counts, and every value equals its canonical
 * MakeObsCode form. RINEX 3 keys map to themselves, except BeiDou band-1 codes before 3.03, which
 * map to band 2. The Choice cases pin which version texts select which table and which select
 * none. The lookup cases go through toObsCodeWithVer and ToObsCodeVer2. A fixture snapshots and
 * restores three RINEX 2 tables, so the edit tests can show which version texts share one table.
 */
#include "common/obscode.h"

#include <set>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

// sys and version together select one table. entries is that table's expected size.
struct TableRow {
  const char* name;
  const char* sys;
  const char* version;
  size_t entries;
};

// The eighteen tables, each reached through one version text that selects it.
const TableRow kTables[] = {
    {"GPS 2.00-2.11", "G", "2.11", 14},     {"GPS 2.12", "G", "2.12", 25},      {"GPS 3", "G", "3.00", 94},
    {"GLONASS 2.00-2.11", "R", "2.11", 10}, {"GLONASS 2.12", "R", "2.12", 16},  {"GLONASS 3", "R", "3.00", 52},
    {"Galileo 2.00-2.11", "E", "2.11", 20}, {"Galileo 2.12", "E", "2.12", 20},  {"Galileo 3", "E", "3.00", 76},
    {"SBAS 2.00-2.11", "S", "2.11", 8},     {"SBAS 2.12", "S", "2.12", 8},      {"SBAS 3", "S", "3.00", 16},
    {"QZSS 2.12", "J", "2.12", 20},         {"QZSS 3", "J", "3.00", 84},        {"BeiDou 2.12", "C", "2.12", 12},
    {"BeiDou 3.00-3.02", "C", "3.00", 48},  {"BeiDou 3.03-", "C", "3.03", 108}, {"NavIC 3", "I", "3.00", 44},
};

TEST(ObsCodeTableTest, EighteenDistinctTablesWithTheirCounts) {
  std::set<const ObsCodeTable*> seen;
  for (const auto& r : kTables) {
    SCOPED_TRACE(r.name);
    const ObsCodeTable* t = GetObsCodeTable(r.sys, r.version);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size(), r.entries);
    seen.insert(t);
  }
  // Pointers are counted, not contents, so eighteen means no two rows reach the same table. This
  // holds even where contents are equal, as with Galileo and SBAS 2.11 versus 2.12.
  EXPECT_EQ(seen.size(), 18u);
}

TEST(ObsCodeTableTest, EveryValueIsCanonical) {
  for (const auto& r : kTables) {
    SCOPED_TRACE(r.name);
    for (const auto& [key, code] : *GetObsCodeTable(r.sys, r.version)) {
      SCOPED_TRACE(key);
      // Rebuilding a code from its own text must give the same code, so a table value holds
      // nothing MakeObsCode would set differently.
      EXPECT_EQ(code, MakeObsCode(code.Str));
      EXPECT_NE(code, UnknownObsCode);
      // Version texts are compared bytewise, which is enough here because every table version
      // starts with 2 or 3.
      const bool rinex2 = std::string_view(r.version) < "3";
      EXPECT_EQ(key.size(), rinex2 ? 2u : 3u);
      // A RINEX 2 code keeps its observation type (P is a pseudorange) and is a ranked code.
      if (rinex2) {
        // A RINEX 2 code's Type is the key's first letter, except for P keys: P1 yields Type C.
        EXPECT_EQ(code.Type.View(), key[0] == 'P' ? "C" : key.substr(0, 1));
        EXPECT_GE(ObsCodeRankRinex2(key), 0);
      }
    }
  }
}

TEST(ObsCodeTableTest, RinexThreeKeysMapToThemselvesExceptOldBeiDouBandOne) {
  for (const auto& r : kTables) {
    if (std::string_view(r.version) < "3") continue;
    SCOPED_TRACE(r.name);
    for (const auto& [key, code] : *GetObsCodeTable(r.sys, r.version)) {
      SCOPED_TRACE(key);
      // Old BeiDou band 1: key C1I maps to C2I, which is the key with its digit replaced by 2.
      const bool oldB1 = std::string_view(r.name) == "BeiDou 3.00-3.02" && key[1] == '1';
      EXPECT_EQ(code.Str.View(), oldB1 ? key.substr(0, 1) + "2" + key.substr(2) : key);
    }
  }
}

TEST(ObsCodeTableTest, Choice) {
  struct Case {
    const char* name;
    std::string_view sys, version;
    const char* table;  // name in kTables, or nullptr for none
  };
  // One decimal counts as tenths, so 2.1 falls in 2.00-2.11. 2.13 and 1.0 select nothing, while 3
  // through 9.99 use the RINEX 3 table. 3.021 selects nothing although 3.01 and 3.02 do. The
  // system must be one upper-case letter, and BeiDou, QZSS and NavIC have no 2.11 table.
  const Case cases[] = {
      {"GPS 2", "G", "2", "GPS 2.00-2.11"},
      {"GPS 2.1", "G", "2.1", "GPS 2.00-2.11"},
      {"GPS 2.00", "G", "2.00", "GPS 2.00-2.11"},
      {"GPS 2.10", "G", "2.10", "GPS 2.00-2.11"},
      {"GPS 3.05", "G", "3.05", "GPS 3"},
      {"GPS 4.02", "G", "4.02", "GPS 3"},
      {"GPS 4", "G", "4", "GPS 3"},
      {"GPS 9.99", "G", "9.99", "GPS 3"},
      {"GPS 3 is 3.00", "G", "3", "GPS 3"},
      {"GPS 3.0", "G", "3.0", "GPS 3"},
      {"GPS 2.13", "G", "2.13", nullptr},
      {"GPS 1.0", "G", "1.0", nullptr},
      {"GPS empty version", "G", "", nullptr},
      {"system name instead of letter", "GPS", "3.04", nullptr},
      {"empty system", "", "3.04", nullptr},
      {"mixed", "M", "3.04", nullptr},
      {"lower case", "g", "3.04", nullptr},
      {"BeiDou 2.11", "C", "2.11", nullptr},
      {"QZSS 2.11", "J", "2.11", nullptr},
      {"NavIC 2.12", "I", "2.12", nullptr},
      {"NavIC 2.11", "I", "2.11", nullptr},
      {"BeiDou 3.01", "C", "3.01", "BeiDou 3.00-3.02"},
      {"BeiDou 3.02", "C", "3.02", "BeiDou 3.00-3.02"},
      {"BeiDou 3.05", "C", "3.05", "BeiDou 3.03-"},
      {"BeiDou 4.02", "C", "4.02", "BeiDou 3.03-"},
      {"BeiDou 3.021", "C", "3.021", nullptr},
      {"QZSS 4.00", "J", "4.00", "QZSS 3"},
      {"NavIC 3.04", "I", "3.04", "NavIC 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ObsCodeTable* want = nullptr;
    for (const auto& r : kTables)
      if (c.table != nullptr && std::string_view(r.name) == c.table) want = GetObsCodeTable(r.sys, r.version);
    if (c.table != nullptr) {
      ASSERT_NE(want, nullptr);
    }
    EXPECT_EQ(GetObsCodeTable(c.sys, c.version), want);
  }
  // A SatSys selects the same table as its letter, and an empty SatSys selects nothing.
  EXPECT_EQ(GetObsCodeTable(kSysGPS, "3.04"), GetObsCodeTable("G", "3.00"));
  EXPECT_EQ(GetObsCodeTable(SatSys(), "3.04"), nullptr);
}

TEST(ObsCodeTableTest, Lookups) {
  struct Case {
    const char* name;
    std::string_view code, version;
    SatSys sys;
    std::string want;  // empty: not a key
  };
  // An empty want means "not a key": then toObsCodeWithVer returns UnknownObsCode with ok false.
  // One RINEX 2 key maps differently per system, as C1 becomes C1X for Galileo and C1C for SBAS.
  // RINEX 2 keys are not found in RINEX 3 tables.
  const Case cases[] = {
      {"Galileo C1", "C1", "2.11", kSysGAL, "C1X"},
      {"SBAS C1", "C1", "2.11", kSysSBS, "C1C"},
      {"GLONASS L1", "L1", "2.11", kSysGLO, "L1P"},
      {"SBAS L1", "L1", "2.11", kSysSBS, "L1C"},
      {"GPS L2", "L2", "2.10", kSysGPS, "L2P"},
      {"GPS C2 2.12 is L2C", "C2", "2.12", kSysGPS, "C2D"},
      {"GLONASS CD 2.12", "CD", "2.12", kSysGLO, "C2C"},
      {"BeiDou C2 2.12", "C2", "2.12", kSysBDS, "C2X"},
      {"GPS CA not in 2.11", "CA", "2.11", kSysGPS, ""},
      {"BeiDou C1I 3.02", "C1I", "3.02", kSysBDS, "C2I"},
      {"BeiDou S1X 3.00", "S1X", "3.00", kSysBDS, "S2X"},
      {"BeiDou C2I 3.02 too", "C2I", "3.02", kSysBDS, "C2I"},
      {"BeiDou C1I 3.03", "C1I", "3.03", kSysBDS, ""},
      {"BeiDou C1I 3.05", "C1I", "3.05", kSysBDS, ""},
      {"BeiDou C1I 4.02", "C1I", "4.02", kSysBDS, ""},
      {"BeiDou C1P 4.02", "C1P", "4.02", kSysBDS, "C1P"},
      {"GPS L1N codeless", "L1N", "3.04", kSysGPS, "L1N"},
      {"GPS C1N absent", "C1N", "3.04", kSysGPS, ""},
      {"GPS C2N absent", "C2N", "3.04", kSysGPS, ""},
      {"NavIC C9A", "C9A", "4.01", kSysIRN, "C9A"},
      {"no table", "C1C", "2.13", kSysGPS, ""},
      {"RINEX 2 code in RINEX 3 table", "C1", "3.04", kSysGPS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [code, ok] = toObsCodeWithVer(c.code, c.version, c.sys);
    EXPECT_EQ(ok, !c.want.empty());
    EXPECT_EQ(code, c.want.empty() ? UnknownObsCode : MakeObsCode(c.want));
  }
}

TEST(ObsCodeTableTest, ToObsCodeVer2) {
  struct Case {
    const char* name;
    std::string_view code, version;
    ObsCode want;
    bool ok;
  };
  // ToObsCodeVer2 takes no system, yet each key still resolves to one code. The expected codes
  // show C1 and L1 taken as GPS, C7 as Galileo and CD as GLONASS, and C6 in 2.12 taken as Galileo
  // rather than QZSS.
  const Case cases[] = {
      {"C1 in 2.11 from GPS", "C1", "2.11", {"C", 1, "C", "C1"}, true},
      {"C2 in 2.12 from GPS", "C2", "2.12", {"C", 2, "D", "C2"}, true},
      {"C1 in 2.12 from SBAS", "C1", "2.12", {"C", 1, "C", "C1"}, true},
      {"L1 in 2.12 from GPS", "L1", "2.12", {"L", 1, "P", "L1"}, true},
      {"C7 in 2.11 from Galileo", "C7", "2.11", {"C", 7, "X", "C7"}, true},
      {"C6 in 2.12 from Galileo before QZSS", "C6", "2.12", {"C", 6, "X", "C6"}, true},
      {"CD in 2.12 from GLONASS", "CD", "2.12", {"C", 2, "C", "CD"}, true},
      {"CA in 2.11", "CA", "2.11", UnknownObsCode, false},
      {"unknown version", "C1", "3.04", UnknownObsCode, false},
      {"version 2.13", "C1", "2.13", UnknownObsCode, false},
      {"not a code", "ZZ", "2.11", UnknownObsCode, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [code, ok] = ToObsCodeVer2(c.code, c.version);
    EXPECT_EQ(ok, c.ok);
    // On a mismatch, the returned code is printed field by field with %+v.
    EXPECT_EQ(code, c.want) << Sprintf("%+v", code);
  }
}

// Edits the GPS 2.00-2.11 and Galileo and SBAS 2.00-2.11 tables and puts them back afterwards.
class ObsCodeTableEditTest : public ::testing::Test {
 protected:
  // Copies the three 2.11 tables by value before any edit. TearDown writes them back through
  // EditableObsCodeTable, so later tests see the original contents.
  void SetUp() override {
    for (const char* s : {"G", "E", "S"}) saved_.emplace(s, *GetObsCodeTable(s, "2.11"));
  }
  void TearDown() override {
    for (const auto& [s, t] : saved_) *EditableObsCodeTable(s, "2.11") = t;
  }
  // Keyed by system letter, and holding copies, not pointers, so the edits do not reach them.
  std::map<std::string, ObsCodeTable> saved_;
};

TEST_F(ObsCodeTableEditTest, VersionsOfOneRangeShareTheTable) {
  (*EditableObsCodeTable("G", "2"))["C1"] = MakeObsCode("C1W");
  for (const char* v : {"2", "2.1", "2.00", "2.10", "2.11"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(GetObsCodeTable("G", v)->at("C1").Str.View(), "C1W");
  }
  EXPECT_EQ(ToObsCodeVer2("C1", "2.10").first, (ObsCode{"C", 1, "W", "C1"}));
  EXPECT_EQ(GetObsCodeTable("G", "2.12")->count("C1"), 0u);
}

TEST_F(ObsCodeTableEditTest, GalileoAndSbas212AreSeparateCopies) {
  const ObsCodeTable gal212 = *GetObsCodeTable("E", "2.12");
  const ObsCodeTable sbs212 = *GetObsCodeTable("S", "2.12");
  EXPECT_EQ(gal212, *GetObsCodeTable("E", "2.11"));
  EXPECT_EQ(sbs212, *GetObsCodeTable("S", "2.11"));

  (*EditableObsCodeTable("E", "2.11"))["C1"] = MakeObsCode("C1C");
  // Both edits go in through other texts of the 2.00-2.11 range. The 2.12 tables, which started
  // out equal to them, stay unchanged.
  EditableObsCodeTable("S", "2.00")->erase("C5");
  EXPECT_EQ(*GetObsCodeTable("E", "2.12"), gal212);
  EXPECT_EQ(*GetObsCodeTable("S", "2.12"), sbs212);
  EXPECT_EQ(GetObsCodeTable("E", "2.1")->at("C1").Str.View(), "C1C");
  EXPECT_EQ(GetObsCodeTable("S", "2.10")->count("C5"), 0u);
}

}  // namespace
}  // namespace kavro::common
