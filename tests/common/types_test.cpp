/*
 * Pins the satellite, observation-code and system tables through table-driven cases. The PRN and
 * ObsCode cases fix how text, equality and the numeric Order used for sorting derive from their
 * fields. The ObsTypes cases cover the per-system code lists, and the process-table cases fix
 * ranks, names and the version lists. The Order values assume the default system order.
 */
#include "common/types.h"

#include <bit>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

TEST(PRNTest, String) {
  struct Case {
    const char* name;
    PRN prn;
    std::string want;
  };
  // An empty or two-character Str is rebuilt from Sys and Num with at least two digits. A Num of
  // -1 gives the letter alone. Any other Str, blanks included, is returned as stored, and %v
  // formatting must give the same text.
  const Case cases[] = {
      {"empty Str", {kSysGPS, 5, ""}, "G05"},
      {"canonical Str", {kSysGPS, 5, "G05"}, "G05"},
      {"blank in Str kept", {kSysGPS, 5, "G 5"}, "G 5"},
      {"whole system", {kSysGLO, -1, ""}, "R"},
      {"two-character Str rebuilt", {kSysGAL, 7, "E7"}, "E07"},
      {"three digits", {kSysSBS, 120, ""}, "S120"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prn.String(), c.want);
    EXPECT_EQ(Sprintf("%v", c.prn), c.want);
  }
}

TEST(PRNTest, EqualIgnoresStrButKeysDoNot) {
  const PRN canonical{kSysGPS, 1, "G01"};
  const PRN blank{kSysGPS, 1, "G 1"};
  // Equal looks only at Sys and Num, while == and the map's ordering also use Str. So the two
  // spellings of G01 are equal yet make two map keys, and a matching Str under another system is
  // still unequal.
  EXPECT_TRUE(canonical.Equal(blank));
  EXPECT_FALSE(canonical == blank);
  std::map<PRN, int> m{{canonical, 1}, {blank, 2}};
  EXPECT_EQ(m.size(), 2u);
  EXPECT_FALSE(canonical.Equal(PRN{kSysGLO, 1, "G01"}));
}

TEST(PRNTest, OrderWithDefaultSystemOrder) {
  struct Case {
    const char* name;
    PRN prn;
    int want;
  };
  // Order is the system's rank times 100 plus the number: R24 has rank 2, so 2*100+24 = 224. Mixed
  // and empty systems count as rank 0 and leave the number alone.
  const Case cases[] = {
      {"G01", MakePRN(kSysGPS, 1), 101},      {"R24", MakePRN(kSysGLO, 24), 224},
      {"I09", MakePRN(kSysIRN, 9), 709},      {"mixed orders by number", {kSysMixed, 12, "M12"}, 12},
      {"empty system", {SatSys(), 3, ""}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prn.Order(), c.want);
  }
}

TEST(ObsCodeTest, Order) {
  struct Case {
    const char* code;
    int want;
  };
  // Order is band*1000 + type rank*100 + channel rank: C2W gives 2000+100+12 = 2112, and S5X gives
  // 5000+400+13 = 5413. Channel N ranks 0 and A ranks 1, so C1N sorts before C1A.
  const Case cases[] = {{"C1C", 1103}, {"L1C", 1203}, {"C2W", 2112}, {"S5X", 5413},
                        {"C1N", 1100}, {"C1A", 1101}, {"D7R", 7316}, {"L2Z", 2215}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MakeObsCode(c.code).Order(), c.want);
  }
  EXPECT_LT(MakeObsCode("C1N").Order(), MakeObsCode("C1A").Order());
  EXPECT_EQ(UnknownObsCode.Order(), -1000);
}

TEST(ObsCodeTest, MakeAndFormat) {
  const ObsCode c = MakeObsCode("L2W");
  EXPECT_EQ(c.Type.View(), "L");
  EXPECT_EQ(c.Band, 2);
  EXPECT_EQ(c.Chan.View(), "W");
  EXPECT_EQ(c.Str.View(), "L2W");
  EXPECT_EQ(Sprintf("%v", c), "L2W");
  EXPECT_EQ(Sprintf("%+v", c), "{Type:L Band:2 Chan:W Str:L2W}");
  // Fewer than three characters, or a band that is not a digit, yields UnknownObsCode rather than
  // an error.
  EXPECT_EQ(MakeObsCode("C1"), UnknownObsCode);
  EXPECT_EQ(MakeObsCode("CXC"), UnknownObsCode);
}

TEST(ObsTypesTest, EqualAndEqualByStr) {
  const ObsCode c1c = MakeObsCode("C1C");
  ObsCode c1cOtherChan = c1c;
  c1cOtherChan.Chan = "P";
  struct Case {
    const char* name;
    ObsTypes a, b;
    bool equal, equalByStr;
  };
  // Equal needs the same systems on both sides and, per system, the same codes in the same order.
  // EqualByStr compares the codes by Str alone, so a changed Chan still passes it.
  const Case cases[] = {
      {"same", {{{kSysGPS, {c1c}}}}, {{{kSysGPS, {c1c}}}}, true, true},
      {"receiver has fewer systems", {{{kSysGPS, {c1c}}}}, {{{kSysGPS, {c1c}}, {kSysGLO, {c1c}}}}, false, false},
      {"receiver has more systems", {{{kSysGPS, {c1c}}, {kSysGLO, {c1c}}}}, {{{kSysGPS, {c1c}}}}, false, false},
      {"same count, other system", {{{kSysGPS, {c1c}}}}, {{{kSysGLO, {c1c}}}}, false, false},
      {"different Chan, same Str", {{{kSysGPS, {c1c}}}}, {{{kSysGPS, {c1cOtherChan}}}}, false, true},
      {"different length", {{{kSysGPS, {c1c}}}}, {{{kSysGPS, {c1c, c1c}}}}, false, false},
      {"different order",
       {{{kSysGPS, {c1c, MakeObsCode("L1C")}}}},
       {{{kSysGPS, {MakeObsCode("L1C"), c1c}}}},
       false,
       false},
      {"both empty", {}, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Equal(c.b), c.equal);
    EXPECT_EQ(c.a.EqualByStr(c.b), c.equalByStr);
  }
}

TEST(ObsTypesTest, DeleteUnknownCodesKeepsEmptySystems) {
  ObsTypes t;
  t[kSysGPS] = {UnknownObsCode};
  t[kSysGAL] = {MakeObsCode("C1C"), UnknownObsCode, MakeObsCode("L1C")};
  t.DeleteUnknownCodes();
  ASSERT_EQ(t.size(), 2u);
  // Unknown entries go, but a system whose list becomes empty keeps its key.
  EXPECT_TRUE(t[kSysGPS].empty());
  EXPECT_EQ(t[kSysGAL], (std::vector<ObsCode>{MakeObsCode("C1C"), MakeObsCode("L1C")}));
}

TEST(ObsTypesTest, IndexLaterPositionWinsAndLen) {
  ObsTypes t;
  t[kSysGPS] = {MakeObsCode("C1C"), MakeObsCode("L1C"), MakeObsCode("C1C")};
  t[kSysGLO] = {MakeObsCode("C1P")};
  auto idx = t.Index();
  // C1C sits at positions 0 and 2, and the later position overwrites the earlier. Len counts every
  // entry, repeats included: 3 + 1 = 4.
  EXPECT_EQ(idx[kSysGPS][MakeObsCode("C1C")], 2);
  EXPECT_EQ(idx[kSysGPS][MakeObsCode("L1C")], 1);
  EXPECT_EQ(idx[kSysGLO][MakeObsCode("C1P")], 0);
  EXPECT_EQ(t.Len(), 4);
}

TEST(ObsTypesTest, GetSatSysListByRank) {
  ObsTypes t;
  for (SatSys s : {kSysIRN, kSysGAL, kSysGPS, kSysBDS, kSysGLO}) t[s] = {};
  // The list follows the system ranks, not the order of insertion.
  EXPECT_EQ(t.GetSatSysList(), (std::vector<SatSys>{kSysGPS, kSysGLO, kSysGAL, kSysBDS, kSysIRN}));
}

TEST(GloFreqNumberTest, GetFreqNumByWholeKey) {
  GloFreqNumber g;
  g[MakePRN(kSysGLO, 1)] = -4;
  EXPECT_EQ(g.GetFreqNum(MakePRN(kSysGLO, 1)), -4);
  // The lookup uses the whole key, Str included, so another spelling of R01 misses, and a miss
  // returns 0.
  EXPECT_EQ(g.GetFreqNum(PRN{kSysGLO, 1, "R 1"}), 0);
  EXPECT_EQ(g.GetFreqNum(MakePRN(kSysGLO, 2)), 0);
}

TEST(SatSysTest, Texts) {
  struct Case {
    SatSys sys;
    std::string_view longStr, ch3, sysTime;
  };
  // BDS and SBAS are the systems whose time names differ from their own names. Mixed, unknown and
  // empty systems give three blanks.
  const Case cases[] = {
      {kSysGPS, "G: GPS", "GPS", "GPS"},     {kSysGLO, "R: GLONASS", "GLO", "GLO"},
      {kSysGAL, "E: Galileo", "GAL", "GAL"}, {kSysQZS, "J: QZSS", "QZS", "QZS"},
      {kSysBDS, "C: BDS", "BDS", "BDT"},     {kSysSBS, "S: SBAS Payload", "SBS", "GPS"},
      {kSysIRN, "I: NavIC", "IRN", "IRN"},   {kSysMixed, "M: Mixed", "   ", "   "},
      {SatSys('X'), "", "   ", "   "},       {SatSys(), "", "   ", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.sys.Char()));
    EXPECT_EQ(c.sys.ToLongStr(), c.longStr);
    EXPECT_EQ(c.sys.To3ChStr(), c.ch3);
    EXPECT_EQ(c.sys.To3ChSysTimeStr(), c.sysTime);
  }
}

TEST(ProcessTablesTest, VersionsSystemsAndNames) {
  EXPECT_EQ(SupportedRinexVersions().size(), 15u);
  EXPECT_TRUE(std::is_sorted(SupportedRinexVersions().begin(), SupportedRinexVersions().end()));
  EXPECT_EQ(SatSysOfRinexVersion("2.10"), (std::vector<SatSys>{kSysGPS, kSysGLO, kSysSBS, kSysGAL}));
  EXPECT_EQ(SatSysOfRinexVersion("2.12").size(), 6u);
  EXPECT_EQ(SatSysOfRinexVersion("4.02").size(), 7u);
  // A version not in the supported list, even the shorter spelling 3, yields an empty list.
  EXPECT_TRUE(SatSysOfRinexVersion("3").empty());
  EXPECT_TRUE(SatSysOfRinexVersion("4.03").empty());

  for (SatSys s : {kSysIRN, kSysBDS, kSysGPS}) EXPECT_TRUE(IsSupportedSatSys(s)) << s.Char();
  EXPECT_FALSE(IsSupportedSatSys(kSysMixed));
  EXPECT_FALSE(IsSupportedSatSys(SatSys()));

  EXPECT_EQ(SatSysByName("GAL"), kSysGAL);
  EXPECT_EQ(SatSysByName("J"), kSysQZS);
  EXPECT_TRUE(SatSysByName("M").empty());
  // Names are case-sensitive, and the mixed letter and the time name BDT are refused.
  EXPECT_TRUE(SatSysByName("gps").empty());
  EXPECT_TRUE(SatSysByName("BDT").empty());
}

TEST(ProcessTablesTest, RanksAndMissingValue) {
  EXPECT_EQ(ObsCodeRankRinex2("C1"), 0);
  EXPECT_EQ(ObsCodeRankRinex2("S6"), 41);
  // A three-character code has no RINEX 2 rank and gives -1, while an unknown type and the mixed
  // system rank 0.
  EXPECT_EQ(ObsCodeRankRinex2("C1C"), -1);
  EXPECT_EQ(ObsChanRank("R"), 16);
  EXPECT_EQ(ObsChanRank("N"), 0);
  EXPECT_EQ(ObsTypeRank("S"), 4);
  EXPECT_EQ(ObsTypeRank("XXX"), 0);
  EXPECT_EQ(SatSysRank(SatSys('M')), 0);
  // The bits are compared, because a NaN never equals itself under ==.
  EXPECT_EQ(std::bit_cast<uint64_t>(NaNValue()), 0x7ff8000000000001ULL);
  EXPECT_EQ(KeepLLIDuration(), kSecond * 3600);
}

TEST(GloFreqNumberTest, CanonicalChannels) {
  struct Case {
    const char* name;
    GloFreqNumber in;
    GloFreqNumber want;
  };
  const PRN r5 = MakePRN(kSysGLO, 5), r12 = MakePRN(kSysGLO, 12);
  const Case cases[] = {
      {"empty", {}, {}},
      {"canonical kept", {{{r5, 1}}}, {{{r5, 1}}}},
      {"texts of the file rekeyed", {{{{kSysGLO, 5, "R 5"}, 1}, {{kSysGLO, 12, "R12 "}, -1}}}, {{{r5, 1}, {r12, -1}}}},
      // Two texts of one satellite: the first in key order (blank before digit) stays.
      {"first text wins", {{{{kSysGLO, 5, "R 5"}, 1}, {r5, 2}}}, {{{r5, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GloFreqNumber got = CanonicalChannels(c.in);
    using Channels = std::map<PRN, int>;
    EXPECT_EQ(static_cast<const Channels&>(got), static_cast<const Channels&>(c.want));
    // Each key of the result must carry the spelling MakePRN gives for its system and number.
    for (const auto& [prn, ch] : got) EXPECT_EQ(prn.Str, MakePRN(prn.Sys, prn.Num).Str);
  }
}

}  // namespace
}  // namespace kavro::common
