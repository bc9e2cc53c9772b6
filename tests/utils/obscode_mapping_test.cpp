/*
 * Checks how ReplaceCode edits the process-wide RINEX 2 to RINEX 3 observation code tables, and
 * how GetDefaultObsCodeMapping dumps them. The fixture copies every existing G, R, E, J, C and S
 * table for versions 2.11 and 2.12 before each case and writes them back afterwards, so each case
 * starts from the built-in tables. The helper code reads a table back through GetObsCodeTable, so
 * expectations are short strings and a missing table or key cannot crash the check.
 */
#include "utils/obscode_mapping.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/obscode.h"

namespace kavro::utils {
namespace {

using common::SatSys;

// The code tables are process-wide: each test edits them and puts them back.
class ObsCodeMappingTest : public ::testing::Test {
 protected:
  // Only tables that exist are saved; a system without a table for a version is skipped and never
  // restored.
  void SetUp() override {
    for (const char* sys : {"G", "R", "E", "J", "C", "S"}) {
      for (const char* ver : {"2.11", "2.12"}) {
        if (auto* t = common::EditableObsCodeTable(sys, ver)) saved_[{sys, ver}] = *t;
      }
    }
  }
  // Writes each saved copy back over the live table, undoing any ReplaceCode done since SetUp.
  void TearDown() override {
    for (const auto& [key, table] : saved_) *common::EditableObsCodeTable(key.first, key.second) = table;
  }
  // Returns "no table" or "absent" instead of failing, so a case can expect either outcome.
  static std::string code(const char* sys, const char* ver, const char* key) {
    const auto* t = common::GetObsCodeTable(std::string_view(sys), ver);
    if (t == nullptr) return "no table";
    auto it = t->find(key);
    return it == t->end() ? "absent" : std::string(it->second.Str.View());
  }
  // Keyed by system letter and version, for example {"G", "2.11"}.
  std::map<std::pair<std::string, std::string>, common::ObsCodeTable> saved_;
};

TEST_F(ObsCodeMappingTest, ReplaceCode) {
  struct Pair {
    const char* sys;
    const char* ver;
    const char* from;
    const char* to;
  };
  struct Want {
    const char* sys;
    const char* ver;
    const char* key;
    const char* code;
  };
  struct Case {
    const char* name;
    std::vector<Pair> pairs;
    std::vector<Want> want;
  };
  const Case cases[] = {
      // clang-format off
      {"equal value changes nothing", {{"G", "2.11", "C1", "C1C"}}, {{"G", "2.11", "C1", "C1C"}, {"G", "2.11", "P1", "C1P"}}},
      {"no other key held it", {{"GPS", "2.11", "C1", "C1W"}}, {{"G", "2.11", "C1", "C1W"}, {"G", "2.11", "P1", "C1P"}}},
      // clang-format on
      {"swap", {{"G", "2.11", "C1", "C1P"}}, {{"G", "2.11", "C1", "C1P"}, {"G", "2.11", "P1", "C1C"}}},
      {"two pairs in a row",
       {{"G", "2.11", "C1", "C1W"}, {"G", "2.11", "P1", "C1W"}},
       {{"G", "2.11", "P1", "C1W"}, {"G", "2.11", "C1", "C1P"}}},
      {"2.12 only", {{"G", "2.12", "P2", "C2W"}}, {{"G", "2.12", "P2", "C2W"}, {"G", "2.11", "P2", "C2P"}}},
      {"version 2 reaches the 2.11 table", {{"G", "2", "L2", "L2W"}}, {{"G", "2.11", "L2", "L2W"}}},
      {"version 2.10 reaches the 2.11 table", {{"G", "2.10", "L2", "L2W"}}, {{"G", "2.11", "L2", "L2W"}}},
      {"versions 2.00 and 2.1 change nothing",
       {{"G", "2.00", "L2", "L2W"}, {"G", "2.1", "L2", "L2W"}},
       {{"G", "2.11", "L2", "L2P"}}},
      {"systems M and Q change nothing",
       {{"M", "2.11", "L2", "L2W"}, {"Q", "2.11", "L2", "L2W"}},
       {{"G", "2.11", "L2", "L2P"}}},
      {"code absent from the table", {{"G", "2.11", "X9", "L2W"}}, {{"G", "2.11", "L2", "L2P"}}},
      {"BeiDou C2 to C2I", {{"C", "2.12", "C2", "C2I"}}, {{"C", "2.12", "C2", "C2I"}}},
      {"BeiDou C1I is no RINEX 3 code", {{"BDS", "2.12", "C2", "C1I"}}, {{"C", "2.12", "C2", "C2X"}}},
      {"Galileo 2.11 leaves the 2.12 copy",
       {{"E", "2.11", "C1", "C1C"}},
       {{"E", "2.11", "C1", "C1C"}, {"E", "2.12", "C1", "C1X"}}},
  };
  // The table-driven cases share one fixture, so each case saves and restores on its own. In the
  // swap case, C1 held C1C and P1 held C1P; setting C1 to C1P hands C1C to P1. In two pairs in a
  // row, C1 first takes C1W, then P1 takes C1W and C1 gets P1's old C1P.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& p : c.pairs) ReplaceCode(p.sys, p.ver, p.from, p.to);
    for (const auto& w : c.want) {
      SCOPED_TRACE(std::string(w.sys) + " " + w.ver + " " + w.key);
      EXPECT_EQ(code(w.sys, w.ver, w.key), w.code);
    }
    TearDown();
  }
}

TEST_F(ObsCodeMappingTest, DumpOfTheBuiltInTables) {
  using namespace common;
  std::string dump =
      GetDefaultObsCodeMapping({kSysGPS, kSysGLO, kSysQZS, kSysGAL, kSysBDS, kSysSBS, kSysIRN}, {"2.11", "2.12"});
  // With no trailing newline, getline yields exactly the dump's lines and no empty one at the end.
  ASSERT_FALSE(dump.ends_with("\n"));
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // 23 lines of header, plus the table blocks and the comments for missing tables.
  ASSERT_EQ(lines.size(), 220u);
  EXPECT_EQ(lines[0], "# " + std::string(58, '-'));
  EXPECT_EQ(lines[7], "# i.e.: \"GJERCS\" (\"GPS\", \"QZS\", \"GAL\", \"GLO\", \"BDS\", \"SBS\")");
  EXPECT_EQ(lines[15], lines[0]);
  EXPECT_EQ(lines[16], "# sys:GPS, GLO, QZS, GAL, BDS, SBS, IRN");
  EXPECT_EQ(lines[17], "# ver:2.11, 2.12");
  EXPECT_EQ(lines[22], "ObscodeMapping:");
  const std::vector<std::string> gps211 = {
      "- version: 2.11", "  satsys: GPS", "  obscode:",  "    C1: C1C", "    P1: C1P", "    L1: L1C",
      "    D1: D1C",     "    S1: S1C",   "    C2: C2C", "    P2: C2P", "    L2: L2P", "    D2: D2P",
      "    S2: S2P",     "    C5: C5X",   "    L5: L5X", "    D5: D5X", "    S5: S5X", ""};
  // One block: version, system, obscode key, then 14 code lines and a blank separator.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.begin() + 23 + gps211.size()), gps211);
  int codeLines = 0;
  std::vector<std::string> comments;
  for (size_t i = 23; i < lines.size(); ++i) {
    // Only code entries are indented by four spaces, which is how they are counted.
    if (lines[i].starts_with("    ")) ++codeLines;
    if (lines[i].starts_with("#")) comments.push_back(lines[i]);
  }
  EXPECT_EQ(codeLines, 153);
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "# obscode mapping table not available for sys='QZS' and ver='2.11'",
                          "# obscode mapping table not available for sys='BDS' and ver='2.11'",
                          "# obscode mapping table not available for sys='IRN' and ver='2.11'",
                          "# obscode mapping table not available for sys='IRN' and ver='2.12'",
                      }));
  // The IRN 2.12 notice comes last, after every table.
  EXPECT_EQ(lines.back(), comments.back());
}

TEST_F(ObsCodeMappingTest, DumpShowsChanges) {
  // Version "2" reaches the 2.11 table, as in the cases above, so the dump shows C1 and P1
  // swapped.
  ReplaceCode("G", "2", "C1", "C1P");
  std::string dump = GetDefaultObsCodeMapping({common::kSysGPS}, {"2.11"});
  EXPECT_NE(dump.find("    C1: C1P\n    P1: C1C\n"), std::string::npos) << dump;
}

}  // namespace
}  // namespace kavro::utils
