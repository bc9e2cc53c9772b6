// Conversion of observation data sets between RINEX versions: code lists, re-laid values,
// dropped systems and the report in the header comments.

#include "rinex/obs/obs_convert.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/obscode.h"
#include "logger/logger.h"
#include "obs_test_util.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

using common::ObsCode;
using common::ObsTypes;
using common::SatSys;

using testing::LogCapture;
using testutil::Read;
using testutil::Sat;

// Parses each code text into an ObsCode, keeping the given order, so index i of the list matches
// value i passed to Sat. Each text must parse, because the result is dereferenced without a check.
std::vector<ObsCode> Codes(std::initializer_list<const char*> l) {
  std::vector<ObsCode> out;
  for (const char* c : l) out.push_back(*utils::StrToObsCode(c));
  return out;
}

// Renders a satellite's values as space-separated integers, with a missing (NaN) value shown as
// "-". For example, {1, 2, NaN} gives "1 2 -". The cast truncates, so the tests use whole numbers
// only.
std::string Vals(const SatObs& s) {
  std::string out;
  for (double v : s.Data())
    out += (out.empty() ? "" : " ") + (std::isnan(v) ? std::string("-") : std::to_string(static_cast<int>(v)));
  return out;
}

// Returns the header comments from index n to the end. The real-file tests pass the count taken
// before conversion, so only the lines the conversion appended are compared. n must not exceed the
// comment count.
std::vector<std::string> CommentsAfter(const ObsD& d, size_t n) {
  return std::vector<std::string>(d.HeaderData.Comments.begin() + static_cast<long>(n), d.HeaderData.Comments.end());
}

// RINEX 3 keeps one code list per system, and 2.11 has a single list shared by all systems. The
// report has one column per source system and one row per target code, with "-" where a system
// lacks that code.
TEST(ConvObsDVersion, ThreeToTwoReport) {
  ObsD d;
  d.HeaderData.Version = "3.04";
  d.HeaderData.ObsTypes[SatSys('G')] = Codes({"C1C", "L1C"});
  d.HeaderData.ObsTypes[SatSys('R')] = Codes({"C1C", "L1P", "C2P"});
  ObsData e;
  e.Satobss.push_back(Sat("G01", {1, 2}));
  e.Satobss.push_back(Sat("R01", {3, 4, 5}));
  e.NumSat = 2;
  d.Data.push_back(std::move(e));
  auto rep = ConvObsDVersion(d, "2.11");
  ASSERT_TRUE(rep.has_value()) << rep.error().What();
  // A successful conversion that changes the code lists yields a non-null report. The no-change
  // and relabel cases below yield null instead.
  ASSERT_NE(*rep, nullptr);
  EXPECT_EQ(d.HeaderData.Version, "2.11");
  const std::vector<std::string> want = {
      "converted version: '3.04' -> '2.11'",
      "obsCodes were converted as follows:",
      "        GPS   GLO",
      "  0:    C1C   C1C ->  C1",
      "  1:    L1C   L1P ->  L1",
      "  2:     -    C2P ->  P2",
  };
  EXPECT_EQ(d.HeaderData.Comments, want);
  // GPS had two values, but the merged 2.11 list has three codes (C1 L1 P2). G01 therefore gains
  // an empty third slot, and only GLONASS fills P2.
  EXPECT_EQ(Vals(d.Data[0].Satobss[0]), "1 2 -");
  EXPECT_EQ(Vals(d.Data[0].Satobss[1]), "3 4 5");
  std::string shared;
  // After conversion to 2.11 the list stored under GPS is the shared list, in the row order of the
  // report.
  for (const auto& c : d.HeaderData.ObsTypes.at(SatSys('G'))) shared += c.Str.String() + " ";
  EXPECT_EQ(shared, "C1 L1 P2 ");
}

TEST(ConvObsDVersion, TwoToThreeReport) {
  // Each spelling of a RINEX 2 version must be accepted as a source and must appear verbatim in
  // the first report line.
  for (const char* src : {"2.11", "2.1", "2.00"}) {
    SCOPED_TRACE(src);
    ObsD d;
    d.HeaderData.Version = src;
    d.HeaderData.ObsTypes[SatSys('G')] = Codes({"C1", "P2", "C5"});
    d.HeaderData.ObsTypes[SatSys('R')] = Codes({"C1", "P2", "C5"});
    ObsData e;
    e.Satobss.push_back(Sat("G01", {1, 2, 3}));
    e.Satobss.push_back(Sat("R01", {4, 5, 6}));
    d.Data.push_back(std::move(e));
    auto rep = ConvObsDVersion(d, "3.04");
    ASSERT_TRUE(rep.has_value()) << rep.error().What();
    const std::vector<std::string> want = {
        Sprintf("converted version: '%s' -> '3.04'", src),
        "obsCodes were converted as follows:",
        "              GPS   GLO",
        "  0:  C1 ->   C1C   C1C",
        "  1:  P2 ->   C2P   C2P",
        "  2:  C5 ->   C5X    - ",
    };
    EXPECT_EQ(d.HeaderData.Comments, want);
    EXPECT_EQ(Vals(d.Data[0].Satobss[0]), "1 2 3");
    // C5 maps to C5X for GPS but has no GLONASS counterpart (the "-" in the report). R01 therefore
    // loses its third value while G01 keeps all three.
    EXPECT_EQ(Vals(d.Data[0].Satobss[1]), "4 5");
  }
}

// Three outcomes are checked here. Converting to the same version is a success with no report.
// Converting 3.04 to 4.01 only changes the version string and adds no comments. Both a source
// version outside the supported pairs and a RINEX 2 set without code lists fail.
TEST(ConvObsDVersion, NoChangeRelabelAndRefusal) {
  ObsD d;
  d.HeaderData.Version = "3.04";
  d.HeaderData.ObsTypes[SatSys('G')] = Codes({"C1C"});
  auto same = ConvObsDVersion(d, "3.04");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, nullptr);
  auto relabel = ConvObsDVersion(d, "4.01");
  ASSERT_TRUE(relabel.has_value());
  EXPECT_EQ(*relabel, nullptr);
  EXPECT_EQ(d.HeaderData.Version, "4.01");
  EXPECT_TRUE(d.HeaderData.Comments.empty());

  ObsD old;
  old.HeaderData.Version = "1.00";
  auto refused = ConvObsDVersion(old, "3.04");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().What(), "conversion from ver='1.00' to ver='3.04' is not supported");

  ObsD none;
  none.HeaderData.Version = "2.11";
  auto noTypes = ConvObsDVersion(none, "3.04");
  ASSERT_FALSE(noTypes.has_value());
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(noTypes.error().What().rfind("error found in ConvObsTypes2To3: ", 0), 0u);
  EXPECT_NE(noTypes.error().What().find("no obsTypes passed"), std::string::npos);
  // A failed conversion must leave the version string as it was.
  EXPECT_EQ(none.HeaderData.Version, "2.11");
}

// A RINEX 2 file without GPS keeps its codes in RINEX 3 (every system shares the one list).
TEST(ConvObsDVersion, TwoToThreeWithoutGPS) {
  ObsD d;
  d.HeaderData.Version = "2.11";
  d.HeaderData.ObsTypes[SatSys('R')] = Codes({"C1", "L1"});
  ObsData e;
  e.Satobss.push_back(Sat("R01", {1, 2}));
  d.Data.push_back(std::move(e));
  ASSERT_TRUE(ConvObsDVersion(d, "3.04").has_value());
  // Without GPS, the GLONASS list itself is converted, and both C1 and L1 find a counterpart.
  ASSERT_EQ(d.HeaderData.ObsTypes.at(SatSys('R')).size(), 2u);
  EXPECT_EQ(Vals(d.Data[0].Satobss[0]), "1 2");
}

TEST(ConvObsDVersion, TwoTwelveToTwoElevenDropsQzssAndBeidou) {
  LogCapture log;
  ObsD d;
  d.HeaderData.Version = "2.12";
  for (char s : {'G', 'J', 'C'}) d.HeaderData.ObsTypes[SatSys(s)] = Codes({"P1", "P2"});
  ObsData e;
  // J01 and C06 surround G01, so the check below shows that removal keeps the survivor whatever
  // its position.
  e.Satobss = {Sat("J01", {1, 2}), Sat("G01", {3, 4}), Sat("C06", {5, 6})};
  d.Data.push_back(std::move(e));
  ASSERT_TRUE(ConvObsDVersion(d, "2.11").has_value());
  ASSERT_EQ(d.Data[0].Satobss.size(), 1u);
  EXPECT_EQ(d.Data[0].Satobss[0].PRN().String(), "G01");
  EXPECT_EQ(Vals(d.Data[0].Satobss[0]), "3 4");
  // Each unsupported system is logged exactly once, even if it appears in many satellites or
  // epochs.
  EXPECT_EQ(log.Count("conversion of sys=J from RINEX ver='2.12' to ver='2.11' is not supported."), 1u);
  EXPECT_EQ(log.Count("conversion of sys=C from RINEX ver='2.12' to ver='2.11' is not supported."), 1u);
}

// A value whose code has no counterpart in the target version is lost: the conversion says so
// once per system, naming the codes that held values, and a satellite left with no value at all
// is not kept (it would be written as a blank line and counted in the epoch line).
TEST(ConvObsDVersion, CodesWithoutCounterpart) {
  // NaN marks a missing value in Sat, just as Vals prints it as "-".
  const double nan = std::nan("");
  struct Case {
    const char* name;
    const char* target;
    // Per system: the system letter and its code texts in list order.
    std::vector<std::pair<char, std::vector<const char*>>> types;
    std::vector<std::vector<SatObs>> epochs;
    std::vector<std::string> kept;      // per epoch: "PRN values" of each satellite kept
    std::vector<std::string> warnings;  // messages, line end cut
  };
  // Second case: C2W has no counterpart but holds the value 2 in G01, so it is named even though
  // G02's C2W is missing. Third case: C2W is empty in every satellite, so no warning appears.
  // Fourth case: R02 holds only a C5 value, so it is left out entirely, while R01 keeps its C1.
  const Case cases[] = {
      {"no Galileo code of the file maps to 2.11",
       "2.11",
       {{'G', {"C1C", "L1C"}}, {'E', {"C1C", "L1C", "C5Q"}}},
       {{Sat("G01", {1, 2}), Sat("E11", {3, 4, 5})}, {Sat("E11", {6, 7, 8}), Sat("G01", {9, 10})}},
       {"G01 1 2", "G01 9 10"},
       {"conversion of sys=E to ver='2.11': no counterpart for C1C L1C C5Q; their values are not written"}},
      {"one code lost, the satellite kept with the others",
       "2.11",
       {{'G', {"C1C", "C2W", "L1C"}}},
       {{Sat("G01", {1, 2, 3})}, {Sat("G02", {4, nan, 5})}},
       {"G01 1 3", "G02 4 5"},
       {"conversion of sys=G to ver='2.11': no counterpart for C2W; their values are not written"}},
      {"a code without counterpart that holds no value is not named",
       "2.11",
       {{'G', {"C1C", "C2W"}}},
       {{Sat("G01", {1, nan})}},
       {"G01 1"},
       {}},
      {"RINEX 2 to 3: a shared code the system's table lacks",
       "3.04",
       {{'G', {"C1", "C5"}}, {'R', {"C1", "C5"}}},
       {{Sat("G01", {1, 2}), Sat("R01", {3, 4}), Sat("R02", {nan, 5})}},
       {"G01 1 2 R01 3"},
       {"conversion of sys=R to ver='3.04': no counterpart for C5; their values are not written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD d;
    // The source version is always the other side of the pair: 2.11 when the target is 3.04, and
    // 3.04 otherwise.
    d.HeaderData.Version = std::string(c.target) == "3.04" ? "2.11" : "3.04";
    for (const auto& [sys, codes] : c.types) {
      // Each system's list starts empty and is filled in the case's order, so value positions line
      // up with the codes.
      d.HeaderData.ObsTypes[SatSys(sys)].clear();
      for (const char* code : codes) d.HeaderData.ObsTypes[SatSys(sys)].push_back(*utils::StrToObsCode(code));
    }
    for (const auto& sats : c.epochs) {
      ObsData e;
      e.Satobss = sats;
      // NumSat is set to the satellite count so the check below can show that it is updated when
      // the conversion removes satellites.
      e.NumSat = static_cast<int>(sats.size());
      d.Data.push_back(std::move(e));
    }
    LogCapture log;
    // Log capture starts only after the data set is built, so the warnings collected below come
    // from this call.
    ASSERT_TRUE(ConvObsDVersion(d, c.target).has_value());
    std::vector<std::string> kept;
    for (const auto& e : d.Data) {
      std::string k;
      for (const auto& s : e.Satobss) k += (k.empty() ? "" : " ") + s.PRN().String() + " " + Vals(s);
      kept.push_back(k);
      // The epoch count must follow removals; a stale count would not match the satellites
      // actually written.
      EXPECT_EQ(e.NumSat, static_cast<int>(e.Satobss.size()));
    }
    // Vals writes a missing value as "-": a kept satellite shows only what it holds here.
    for (auto& k : kept) {
      // Each " -" is erased, so for example "G01 1 - 3" becomes "G01 1 3". This leaves only
      // present values to compare.
      for (size_t p; (p = k.find(" -")) != std::string::npos;) k.erase(p, 2);
    }
    EXPECT_EQ(kept, c.kept);
    std::vector<std::string> warnings;
    // Only "no counterpart" warnings are kept, with a trailing newline removed. Other log output
    // does not affect the comparison.
    for (auto m : log.Messages()) {
      if (m.find("no counterpart") == std::string::npos) continue;
      if (!m.empty() && m.back() == '\n') m.pop_back();
      warnings.push_back(m);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The ESBC00DNK day at 2.11: no Galileo code of the file has a 2.11 counterpart, so no Galileo
// satellite is left (each used to be written as a blank line), and that is said once.
TEST(ConvObsDVersionRealFiles, SatellitesWithoutAnyValueLeave) {
  KAVRO_REQUIRE_DATA(testing::DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz"));
  auto r = Read("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  LogCapture log;
  // On success the data set is converted in place, so the checks below read r directly.
  ASSERT_TRUE(ConvObsDVersion(*r, "2.11").has_value());
  size_t sats = 0;
  for (const auto& e : r->Data) {
    EXPECT_EQ(e.NumSat, static_cast<int>(e.Satobss.size()));
    for (const auto& s : e.Satobss) {
      ASSERT_NE(s.Satsys(), SatSys('E')) << s.PRN().String();
      const auto d = s.Data();
      // Each kept satellite must hold at least one present value. A satellite whose values all had
      // no counterpart must be gone.
      ASSERT_TRUE(std::any_of(d.begin(), d.end(), [](double v) { return !std::isnan(v); })) << s.PRN().String();
      ++sats;
    }
  }
  // The lower bound makes sure a conversion that emptied the data would not pass the per-satellite
  // checks by having nothing to check.
  EXPECT_GT(sats, 50000u);
  // The prefix match counts the single Galileo warning whatever codes it names. log.All() is
  // printed on failure to show what was logged.
  EXPECT_EQ(log.Count("conversion of sys=E to ver='2.11': no counterpart for "), 1u) << log.All();
}

TEST(ConvObsDVersionRealFiles, MixedThreeToTwoDropsSystemsWithoutTable) {
  KAVRO_REQUIRE_DATA(testing::DataFile("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx"));
  auto r = Read("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  LogCapture log;
  // The comments already in the file are counted first so that CommentsAfter returns only the
  // report.
  size_t before = r->HeaderData.Comments.size();
  auto rep = ConvObsDVersion(*r, "2.11");
  ASSERT_TRUE(rep.has_value());
  for (char s : {'C', 'J', 'I'}) {
    // BeiDou, QZSS and IRNSS have no 2.11 table. Each is logged once and its code list is removed
    // from the header.
    EXPECT_EQ(log.Count(Sprintf("conversion of sys=%c from RINEX3 to ver='2.11' is not supported.", s)), 1u) << s;
    EXPECT_FALSE(r->HeaderData.ObsTypes.contains(SatSys(s)));
  }
  for (const auto& e : r->Data) {
    for (const auto& s : e.Satobss) {
      ASSERT_TRUE(r->HeaderData.ObsTypes.contains(s.Satsys())) << s.PRN().String();
      // Every remaining satellite must carry exactly one value per code of its system's list, or
      // the writer would misplace values.
      EXPECT_EQ(s.size(), r->HeaderData.ObsTypes.at(s.Satsys()).size());
    }
  }
  const std::vector<std::string> want = {
      "converted version: '3.04' -> '2.11'", "obsCodes were converted as follows:", "        GPS   GLO   SBS",
      "  0:    C1C   C1C   C1C ->  C1",      "  1:    L1C    -    L1C ->  L1",      "  2:    D1C    -    D1C ->  D1",
      "  3:    S1C    -    S1C ->  S1",      "  4:     -    C2C    -  ->  C2",      "  5:     -    C2P    -  ->  P2",
      "  6:     -    L2P    -  ->  L2",      "  7:     -    D2P    -  ->  D2",      "  8:     -    S2P    -  ->  S2",
  };
  EXPECT_EQ(CommentsAfter(*r, before), want);
}

TEST(ConvObsDVersionRealFiles, MixedTwoToThree) {
  KAVRO_REQUIRE_DATA(testing::DataFile("obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx"));
  auto r = Read("obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  size_t before = r->HeaderData.Comments.size();
  auto rep = ConvObsDVersion(*r, "3.04");
  ASSERT_TRUE(rep.has_value());
  const std::vector<std::string> want = {
      "converted version: '2.11' -> '3.04'", "obsCodes were converted as follows:",
      "              GPS   GLO   GAL   SBS", "  0:  C1 ->   C1C   C1C   C1X   C1C",
      "  1:  P1 ->   C1P   C1P    -     - ", "  2:  L1 ->   L1C   L1P   L1X   L1C",
      "  3:  S1 ->   S1C   S1P   S1X   S1C", "  4:  P2 ->   C2P   C2P    -     - ",
      "  5:  L2 ->   L2P   L2P    -     - ", "  6:  S2 ->   S2P   S2P    -     - ",
  };
  EXPECT_EQ(CommentsAfter(*r, before), want);
  for (const auto& e : r->Data) {
    // After splitting the shared RINEX 2 list, each satellite's value count must equal the length
    // of its own system's list.
    for (const auto& s : e.Satobss) EXPECT_EQ(s.size(), r->HeaderData.ObsTypes.at(s.Satsys()).size());
  }
}

// With the built-in 2.11 table GPS P2/L2 stand for C2P/L2P, so a receiver's C2W/L2W are lost in
// RINEX 2; a configured mapping to the W codes keeps them, and the RINEX 2 writer marks them with
// the anti-spoofing bit of the loss-of-lock indicator.
TEST(ConvObsDVersionRealFiles, ConfiguredMappingKeepsWCodes) {
  KAVRO_REQUIRE_DATA(testing::DataFile("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx"));
  auto r = Read("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  // Joins the GPS code texts with trailing spaces, so a substring search can find a code.
  auto texts = [](const ObsD& d) {
    std::string s;
    for (const auto& c : d.HeaderData.ObsTypes.at(SatSys('G'))) s += c.Str.String() + " ";
    return s;
  };
  // GPS values present at a code of the shared list.
  auto gpsValues = [](const ObsD& d, std::string_view code) {
    const auto& l = d.HeaderData.ObsTypes.at(SatSys('G'));
    size_t k = 0;
    while (k < l.size() && l[k].Str.View() != code) ++k;
    size_t n = 0;
    for (const auto& e : d.Data)
      for (const auto& s : e.Satobss)
        if (s.Satsys() == SatSys('G') && k < s.size() && !std::isnan(s.Data()[k])) ++n;
    return n;
  };
  {
    ObsD d = *r;
    // Only the first 20 epochs are kept, which is enough to contain values while keeping the
    // conversion and write short.
    d.Data.resize(20);
    ASSERT_TRUE(ConvObsDVersion(d, "2.11").has_value());
    EXPECT_EQ(gpsValues(d, "P2"), 0u);  // P2 only from GLONASS C2P
    EXPECT_EQ(gpsValues(d, "L2"), 0u);
    EXPECT_GT(gpsValues(d, "C1"), 0u);
  }
  // The GPS 2.11 table is global and edited in place. A copy is kept so the edit can be undone.
  auto* table = common::EditableObsCodeTable("G", "2.11");
  ASSERT_NE(table, nullptr);
  const auto saved = *table;
  (*table)["P2"] = common::MakeObsCode("C2W");
  (*table)["L2"] = common::MakeObsCode("L2W");
  ObsD d = *r;
  d.Data.resize(20);
  // The table is restored right after the call and before any ASSERT. A failing assertion returns
  // from the test, so restoring later could leave the edited table in place for later tests.
  auto rep = ConvObsDVersion(d, "2.11");
  *table = saved;
  ASSERT_TRUE(rep.has_value());
  const std::string t = texts(d);
  EXPECT_NE(t.find("P2"), std::string::npos) << t;
  EXPECT_NE(t.find("L2"), std::string::npos) << t;
  // With P2 and L2 now mapped to C2W and L2W, the receiver's W values survive and fill the GPS
  // slots.
  EXPECT_GT(gpsValues(d, "P2"), 0u);
  EXPECT_GT(gpsValues(d, "L2"), 0u);

  // Written as RINEX 2.11, every GPS P2 value carries the anti-spoofing bit.
  testing::TempDir dir;
  OutOptRinexObs opt;
  opt.Etime = Time::Date(2100, 1, 1, 0, 0, 0, 0);
  // The converted set is written as 2.11 into a temporary directory and read back, so the
  // loss-of-lock flags are checked as they appear in the file.
  ASSERT_TRUE(d.Output((dir / "out.11o").string(), opt).has_value());
  auto back = ReadObsFile((dir / "out.11o").string());
  ASSERT_TRUE(back.has_value()) << back.error().What();
  const auto& codes = back->HeaderData.ObsTypes.at(SatSys('G'));
  size_t p2 = 0;
  while (p2 < codes.size() && codes[p2].Str.View() != "P2") ++p2;
  ASSERT_LT(p2, codes.size());
  size_t marked = 0, values = 0;
  for (const auto& e : back->Data) {
    for (const auto& s : e.Satobss) {
      if (s.Satsys() != SatSys('G') || std::isnan(s.Data()[p2])) continue;
      ++values;
      // The LLI character is turned into its digit, and bit value 4 is tested, per the
      // anti-spoofing bit described above.
      marked += (s.LLI(p2) - '0') & 4 ? 1 : 0;
    }
  }
  EXPECT_GT(values, 0u);
  // Every present GPS P2 value, not just some, must carry the bit.
  EXPECT_EQ(marked, values);
}

}  // namespace
}  // namespace kavro::rinex
