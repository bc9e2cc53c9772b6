/*
 * Pins how option texts become satellite systems, PRNs and a system time, which inputs are
 * skipped, and the exact log lines they leave. It also covers how the process-wide system sort
 * order is changed and read. LogCapture collects each case's log lines, and the sort-order tests
 * share the SatSortOrderTest fixture, so a changed order never reaches the next test.
 */
#include "common/util.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kavro::common {
namespace {

using testing::LogCapture;

// Joins the system letters, so a whole list compares as one string.
std::string joinSys(const std::vector<SatSys>& v) {
  std::string s;
  for (SatSys x : v) s += x.Char();
  return s;
}

TEST(ParseSatOptTest, KeepsFirstAppearanceAndWarnsPerBadCharacter) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string want;
    std::vector<std::string> warnings;
  };
  // Repeated systems are dropped silently, and each unsupported character warns once. The letter
  // check is case-sensitive, and kept systems stay in the order given. A multi-byte character
  // counts as one character, and a byte that is not valid UTF-8 is still reported.
  const Case cases[] = {
      {"repeat dropped, comma warned", "GRR,E", "GRE", {"not supported satsys: sys=','\n"}},
      {"lower case refused", "gr", "", {"not supported satsys: sys='g'\n", "not supported satsys: sys='r'\n"}},
      {"empty", "", "", {}},
      {"all seven", "CEGIJRS", "CEGIJRS", {}},
      {"mixed refused", "M", "", {"not supported satsys: sys='M'\n"}},
      {"blank refused", "G E", "GE", {"not supported satsys: sys=' '\n"}},
      {"one warning per character, not per byte", "G\xC3\xA9", "G", {"not supported satsys: sys='\xC3\xA9'\n"}},
      {"broken UTF-8 byte", "\xFFG", "G", {"not supported satsys: sys='\xEF\xBF\xBD'\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(joinSys(ParseSatOpt(c.in)), c.want);
    EXPECT_EQ(log.Messages(), c.warnings);
    for (const auto& level : log.Levels()) EXPECT_EQ(level, "[warning] ");
  }
}

TEST(ParsePrnOptionItemTest, Table) {
  struct Case {
    const char* name;
    std::string_view in;
    PRN want;
    std::string err;  // empty: success
  };
  // The first character is the system, with a blank meaning GPS, and the next two are the number.
  // Anything after is ignored, and Str keeps the three characters as written. Length is checked
  // before the system, so an empty text reports a short string. Blanks in the number are trimmed
  // before reading, which leaves nothing for G followed by two blanks.
  const Case cases[] = {
      {"canonical", "G01", {kSysGPS, 1, "G01"}, ""},
      {"blank system is GPS", " 12", {kSysGPS, 12, " 12"}, ""},
      {"blank in number kept in Str", "R 5", {kSysGLO, 5, "R 5"}, ""},
      {"rest ignored", "E11xyz", {kSysGAL, 11, "E11"}, ""},
      {"every system letter", "I09", {kSysIRN, 9, "I09"}, ""},
      {"plus sign", "J+3", {kSysQZS, 3, "J+3"}, ""},
      {"too short", "G5", {}, "invalid PRN string: G5"},
      {"empty", "", {}, "invalid PRN string: "},
      {"unknown system", "X01", {}, "not supported satsys: X"},
      {"lower case system", "g01", {}, "not supported satsys: g"},
      {"mixed is no satellite system", "M01", {}, "not supported satsys: M"},
      {"bad number", "R5x", {}, "not a whole number: \"5x\""},
      {"blank number", "G  ", {}, "not a whole number: \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParsePrnOptionItem(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().What();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().What(), c.err);
    }
  }
}

TEST(ParsePRNOptTest, SkipsBadItemsWithWarnings) {
  struct Case {
    const char* name;
    std::string_view in;
    std::vector<std::string> want;
    std::vector<std::string> warnings;
  };
  // Items are split at commas and trimmed before parsing, but a warning quotes the item as
  // written, blank included. Empty items, a trailing comma's among them, are warned about and
  // skipped. Unlike ParseSatOpt, repeats are kept.
  const Case cases[] = {
      {"bad and empty items",
       "G01, R5x,,E11",
       {"G01", "E11"},
       {"invalid PRNOpt: skipped ' R5x', err='not a whole number: \"5x\"'\n",
        "invalid PRNOpt: skipped '', err='invalid PRN string: '\n"}},
      {"empty text", "", {}, {}},
      {"trailing comma", "G01,", {"G01"}, {"invalid PRNOpt: skipped '', err='invalid PRN string: '\n"}},
      {"repeats stay, blanks trimmed", " G01 ,G01", {"G01", "G01"}, {}},
      {"unknown system", "X01,C05", {"C05"}, {"invalid PRNOpt: skipped 'X01', err='not supported satsys: X'\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::vector<std::string> got;
    for (const auto& p : ParsePRNOpt(c.in)) got.push_back(p.String());
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(log.Messages(), c.warnings);
  }
}

TEST(ParseSysTimeOptTest, Table) {
  struct Case {
    const char* name;
    std::string_view in;
    SatSys want;
    std::string level;  // empty: no log line
    std::string msg;
  };
  // SBAS, by name or letter, maps to GPS time with an info line, and both BDT and BDS give BDS. An
  // empty text gives an empty system with no log line, while an unsupported name warns and also
  // gives an empty system.
  const Case cases[] = {
      {"name", "GAL", kSysGAL, "", ""},
      {"letter", "R", kSysGLO, "", ""},
      {"SBAS name is GPS time", "SBS", kSysGPS, "[info] ", "systime 'SBS' is treated as 'G'\n"},
      {"SBAS letter is GPS time", "S", kSysGPS, "[info] ", "systime 'S' is treated as 'G'\n"},
      {"BeiDou time", "BDT", kSysBDS, "", ""},
      {"BeiDou name", "BDS", kSysBDS, "", ""},
      {"empty", "", SatSys(), "", ""},
      {"mixed", "M", SatSys(), "[warning] ", "not supported timeSysOpt: skipped 'M'\n"},
      {"UTC", "UTC", SatSys(), "[warning] ", "not supported timeSysOpt: skipped 'UTC'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(ParseSysTimeOpt(c.in), c.want);
    if (c.level.empty()) {
      EXPECT_TRUE(log.Lines().empty());
    } else {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Levels()[0], c.level);
      EXPECT_EQ(log.Messages()[0], c.msg);
    }
  }
}

// Saves the process-wide system order and puts it back, so each case starts from the default.
class SatSortOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetSatSysOrder(); }
  void TearDown() override { SetSatSysOrder(saved_); }
  std::map<SatSys, int> saved_;
};

// Used only in the failure message, when an error left the order changed.
std::string orderText() {
  std::string s;
  for (const auto& [sys, rank] : GetSatSysOrder()) s += Sprintf("%s%d ", sys, rank);
  return s;
}

TEST_F(SatSortOrderTest, ChangeSatSortOrder) {
  struct Case {
    const char* name;
    std::vector<SatSys> given;
    std::map<SatSys, int> want;  // empty: fails and leaves the default
    std::string err;
  };
  const std::map<SatSys, int> def = GetSatSysOrder();
  // The given systems take the first ranks in their order, and the rest keep their relative order
  // after them. A repeat, a system outside the order or the mixed system fails with the list in
  // the error text.
  const Case cases[] = {
      // clang-format off
      {"J first", {kSysQZS}, {{kSysQZS, 1}, {kSysGPS, 2}, {kSysGLO, 3}, {kSysGAL, 4}, {kSysBDS, 5}, {kSysSBS, 6}, {kSysIRN, 7}}, ""},
      {"E then J", {kSysGAL, kSysQZS}, {{kSysGAL, 1}, {kSysQZS, 2}, {kSysGPS, 3}, {kSysGLO, 4}, {kSysBDS, 5}, {kSysSBS, 6}, {kSysIRN, 7}}, ""},
      // clang-format on
      {"empty list keeps the order", {}, def, ""},
      {"all seven reversed",
       {kSysIRN, kSysSBS, kSysBDS, kSysQZS, kSysGAL, kSysGLO, kSysGPS},
       {{kSysIRN, 1}, {kSysSBS, 2}, {kSysBDS, 3}, {kSysQZS, 4}, {kSysGAL, 5}, {kSysGLO, 6}, {kSysGPS, 7}},
       ""},
      {"repeat", {kSysGPS, kSysGPS}, {}, "invalid satellite list: [G G]"},
      {"not in the order", {kSysGPS, SatSys('X')}, {}, "invalid satellite list: [G X]"},
      {"mixed", {kSysMixed}, {}, "invalid satellite list: [M]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful case changes the process-wide order, so each case restarts from the default.
    SetSatSysOrder(def);
    auto st = ChangeSatSortOrder(c.given);
    if (c.err.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().What();
      EXPECT_EQ(GetSatSysOrder(), c.want);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().What(), c.err);
      EXPECT_EQ(GetSatSysOrder(), def) << orderText();
    }
  }
}

TEST_F(SatSortOrderTest, ChangeKeepsTheExistingRankValues) {
  SetSatSysOrder({{kSysGPS, 10}, {kSysGLO, 20}, {kSysGAL, 30}});
  ASSERT_TRUE(ChangeSatSortOrder({kSysGAL}).has_value());
  // The existing rank values 10, 20 and 30 are reused: GAL takes 10, then GPS and GLO take 20 and
  // 30. So E03 orders as 10*100+3 = 1003.
  EXPECT_EQ(GetSatSysOrder(), (std::map<SatSys, int>{{kSysGAL, 10}, {kSysGPS, 20}, {kSysGLO, 30}}));
  EXPECT_EQ(MakePRN(kSysGAL, 3).Order(), 1003);
}

TEST_F(SatSortOrderTest, Alphabetical) {
  ChangeSatSortOrderAlphabetical();
  EXPECT_EQ(GetSatSysOrder(),
            (std::map<SatSys, int>{
                {kSysBDS, 1}, {kSysGAL, 2}, {kSysGPS, 3}, {kSysIRN, 4}, {kSysQZS, 5}, {kSysGLO, 6}, {kSysSBS, 7}}));
  // The slice lists the systems by rank, with their ranks alongside.
  const auto [systems, ranks] = satSysOrderSlice();
  EXPECT_EQ(joinSys(systems), "CEGIJRS");
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SatSortOrderTest, OrderSliceAtStart) {
  const auto [systems, ranks] = satSysOrderSlice();
  EXPECT_EQ(joinSys(systems), "GREJCSI");
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SatSortOrderTest, SortedKeysPRNFollowsTheOrder) {
  std::map<PRN, int> m;
  for (const PRN& p :
       {MakePRN(kSysGPS, 2), MakePRN(kSysBDS, 1), MakePRN(kSysGLO, 24), MakePRN(kSysGPS, 1), MakePRN(kSysGAL, 30)})
    m[p] = 0;
  auto text = [&] {
    std::string s;
    for (const auto& p : SortedKeysPRN(m)) s += p.String() + " ";
    return s;
  };
  // Keys come out by system rank, then number. After C and E move to the front, GPS and GLONASS
  // follow in their old relative order.
  EXPECT_EQ(text(), "G01 G02 R24 E30 C01 ");
  ASSERT_TRUE(ChangeSatSortOrder({kSysBDS, kSysGAL}).has_value());
  EXPECT_EQ(text(), "C01 E30 G01 G02 R24 ");
}

TEST(SortedKeysTest, ByteOrder) {
  const std::set<std::string> set{"b", "B", "a", "10", "9"};
  // This is byte order: digits come before capitals, and capitals before small letters. 10 comes
  // before 9 because the strings are compared character by character.
  EXPECT_EQ(SortedKeys(set), (std::vector<std::string>{"10", "9", "B", "a", "b"}));
  const std::map<std::string, std::vector<std::string>> m{{"rx", {}}, {"ant", {"x"}}};
  EXPECT_EQ(SortedKeys(m), (std::vector<std::string>{"ant", "rx"}));
}

}  // namespace
}  // namespace kavro::common
