// Phase-shift tables applied to observation data, their header comments, and GLONASS
// frequency-number lists.

#include "rinex/obs/phase_shift.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/obscode.h"
#include "common/small_input.h"
#include "logger/logger.h"
#include "obs_test_util.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

using common::SatSys;

using testing::LogCapture;
using testutil::Sat;

// RINEX 3 data: G and R with C1C L1C; one epoch with G05, G07 and R01 at zero phase.
ObsD Data3() {
  ObsD d;
  d.HeaderData.Version = "3.04";
  // Both systems get the same two codes, so index 0 of each satellite's data is C1C and index 1 is
  // L1C, and the tests read the phase at index 1.
  for (char s : {'G', 'R'}) d.HeaderData.ObsTypes[SatSys(s)] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C")};
  ObsData e;
  // R01's phase is NaN and no case in Tables shifts R, so R01 stays NaN there; tests that do shift
  // R first set this phase to 0 so the shift shows.
  e.Satobss = {Sat("G05", {100, 0}), Sat("G07", {100, 0}), Sat("R01", {100, NAN})};
  d.Data.push_back(std::move(e));
  return d;
}

// Writes the first epoch's L1C value for each satellite as "PRN=value", joined by single spaces;
// for example G05 at 0.5 gives "G05=0.5". NaN is spelled out so that expected strings compare
// exactly.
std::string L1(const ObsD& d) {
  std::string out;
  for (const auto& s : d.Data[0].Satobss) {
    double v = s.Data()[1];
    out += (out.empty() ? "" : " ") + s.PRN().String() + "=" + (std::isnan(v) ? std::string("NaN") : Sprintf("%g", v));
  }
  return out;
}

// Each case applies one table to fresh Data3 data and checks four things: the phases, the header
// comments, that C1C is untouched, and any named warning. The comments echo the table, then a
// dashed rule, a line for each system shift, and a line for each group of satellites whose value
// differs from their system's. That group line holds the count, then the PRNs padded to a fixed
// width, for example "01 G05" followed by 38 spaces.
TEST(ShiftPhase, Tables) {
  const std::string dash(60, '-');
  struct Case {
    const char* name;
    std::string table;
    std::string want;
    std::vector<std::string> comments;
    // Null means the case checks no warning. Cases with empty comments applied nothing, so no
    // header block is written.
    const char* warning = nullptr;
  } cases[] = {
      {"satellite value over system value",
       "G: L1C 0.25; G05: L1C 0.5",
       "G05=0.5 G07=0.25 R01=NaN",
       {"phase shifts applied: G: L1C 0.25; G05: L1C 0.5", dash, "G L1C  0.25000",
        "G L1C  0.50000  01 G05" + std::string(38, ' '), dash}},
      {"satellite equal to system not listed",
       "G: L1C 0.25; G05: L1C 0.25",
       "G05=0.25 G07=0.25 R01=NaN",
       {"phase shifts applied: G: L1C 0.25; G05: L1C 0.25", dash, "G L1C  0.25000", dash}},
      // clang-format off
      {"one group of two", "G05: L1C 0.5; G07: L1C 0.5", "G05=0.5 G07=0.5 R01=NaN",
       {"phase shifts applied: G05: L1C 0.5; G07: L1C 0.5", dash,
        "G L1C  0.50000  02 G05 G07" + std::string(34, ' '), dash}},
      {"too short for a satellite: system key", "G5: L1C 0.1", "G05=0.1 G07=0.1 R01=NaN",
       // clang-format on
       {"phase shifts applied: G5: L1C 0.1", dash, "G L1C  0.10000", dash}},
      {"unknown key", "x01: L1C 0.1", "G05=0 G07=0 R01=NaN", {}, "skipped unknown satellite: 'x01'"},
      {"two-character code not in a RINEX 3 table", "G: L1 0.1", "G05=0 G07=0 R01=NaN", {}},
      {"bad value leaves the system value in force",
       "G: L1C 0.25; G05: L1C abc",
       "G05=0.25 G07=0.25 R01=NaN",
       {"phase shifts applied: G: L1C 0.25; G05: L1C abc", dash, "G L1C  0.25000", dash},
       "ignored invalid phase shift value 'abc'"},
      {"entry without value", "G: L1C", "G05=0 G07=0 R01=NaN", {}, "skipped invalid phase shift: 'L1C' in 'L1C'"},
      {"neither a table nor a file",
       "/no/such/pstbl.txt",
       "G05=0 G07=0 R01=NaN",
       {},
       "skipped invalid phase shift: no ':' in phase shift '/no/such/pstbl.txt'"},
      {"empty items",
       " ; G: L1C 0.25;",
       "G05=0.25 G07=0.25 R01=NaN",
       {"phase shifts applied:  ; G: L1C 0.25;", dash, "G L1C  0.25000", dash}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps warning counts from one case out of the next.
    LogCapture log;
    ObsD d = Data3();
    ASSERT_TRUE(ShiftPhase(d, c.table).has_value());
    EXPECT_EQ(L1(d), c.want);
    EXPECT_EQ(d.HeaderData.Comments, c.comments);
    // Index 0 is the code observation; only phases may change.
    EXPECT_EQ(d.Data[0].Satobss[0].Data()[0], 100);  // C1C has no shift
    if (c.warning) {
      EXPECT_EQ(log.Count(c.warning), 1u);
    }
  }
}

// Inline, ';' splits items. In a file each line is one item, so the second line becomes G's entry
// with the bad value '0.25; R: L1C 0.1'. Only G07's 0.3 from the third line then applies, and the
// '//' line shifts nothing.
TEST(ShiftPhase, InlineSeparatesItemsButAFileLineIsOneItem) {
  {
    ObsD d = Data3();
    // Gives R01 a real phase so that an R shift would show instead of NaN.
    d.Data[0].Satobss[2].Data()[1] = 0;
    ASSERT_TRUE(ShiftPhase(d, "G: L1C 0.25; R: L1C 0.1").has_value());
    EXPECT_EQ(L1(d), "G05=0.25 G07=0.25 R01=0.1");
  }
  testing::TempDir dir;
  testing::WriteFileText(dir / "ps.txt", "// phase shifts\nG: L1C 0.25; R: L1C 0.1\nG07: L1C 0.3\n");
  LogCapture log;
  ObsD d = Data3();
  d.Data[0].Satobss[2].Data()[1] = 0;
  ASSERT_TRUE(ShiftPhase(d, (dir / "ps.txt").string()).has_value());
  EXPECT_EQ(L1(d), "G05=0 G07=0.3 R01=0");
  EXPECT_EQ(log.Count("ignored invalid phase shift value '0.25; R: L1C 0.1'"), 1u);
}

// A line too long to read ends the table: the lines before it apply, and a warning says where
// the rest was lost.
TEST(ShiftPhase, OverLongLineEndsTheTableWithAWarning) {
  testing::TempDir dir;
  testing::WriteFileText(dir / "ps.txt", "G: L1C 0.25\n" + std::string(70000, ' ') + "\nR: L1C 0.1\n");
  LogCapture log;
  ObsD d = Data3();
  d.Data[0].Satobss[2].Data()[1] = 0;
  ASSERT_TRUE(ShiftPhase(d, (dir / "ps.txt").string()).has_value());
  EXPECT_EQ(L1(d), "G05=0.25 G07=0.25 R01=0");
  EXPECT_EQ(log.Count("ps.txt:2: line longer than 65536 bytes"), 1u);
}

// The header codes are built as the RINEX 2 reader builds them, so the two-character "L1" in the
// table matches. The result of 0.5 shows that the L1C entry in the same item neither adds to nor
// replaces it.
TEST(ShiftPhase, RinexTwoUsesTwoCharacterCodes) {
  ObsD d;
  d.HeaderData.Version = "2.11";
  // As the RINEX 2 header reader builds them: the file's text with the shared lookup's fields.
  d.HeaderData.ObsTypes[SatSys('G')] = {common::ToObsCodeVer2("C1", "2.11").first,
                                        common::ToObsCodeVer2("L1", "2.11").first};
  ObsData e;
  e.Satobss = {Sat("G05", {100, 0})};
  d.Data.push_back(std::move(e));
  ASSERT_TRUE(ShiftPhase(d, "G: L1 0.5, L1C 0.25").has_value());
  EXPECT_EQ(d.Data[0].Satobss[0].Data()[1], 0.5);
}

// Looks up the L1 column in the file's own GPS code list, then expects the first satellite's L1
// value to move by exactly 0.5.
TEST(ShiftPhase, RealRinexTwoFile) {
  auto p = testing::DataFile("obs-rinex2/arlm200a.15o");
  KAVRO_REQUIRE_DATA(p);
  auto d = ReadObsFile(p.string());
  ASSERT_TRUE(d.has_value());
  const auto& codes = d->HeaderData.ObsTypes.at(SatSys('G'));
  size_t l1 = 0;
  while (l1 < codes.size() && codes[l1].Str.View() != "L1") ++l1;
  ASSERT_LT(l1, codes.size());
  const double before = d->Data[0].Satobss[0].Data()[l1];
  ASSERT_TRUE(ShiftPhase(*d, "G: L1 0.5").has_value());
  EXPECT_EQ(d->Data[0].Satobss[0].Data()[l1], before + 0.5);
}

// A file 10 bytes past the small-input limit makes ShiftPhase fail. Both the outer and inner read
// messages appear in the error, and no phase is changed.
TEST(ShiftPhase, UnreadableTableFile) {
  testing::TempDir dir;
  std::string big(common::kSmallInputMaxBytes + 10, 'x');
  testing::WriteFileText(dir / "big.txt", big);
  ObsD d = Data3();
  auto st = ShiftPhase(d, (dir / "big.txt").string());
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().What().find("failed to read phase shift data: d='"), std::string::npos);
  EXPECT_NE(st.error().What().find("failed to read phase shifts '"), std::string::npos);
  EXPECT_EQ(L1(d), "G05=0 G07=0 R01=NaN");
}

// Of the six inline items only R01 and R02 are kept. G01 is another system, R03 has a space after
// the colon, R1 is too short and R04 has no value, and each of these is warned once.
TEST(ReadGfn, InlineAndFile) {
  testing::LogCapture log;
  auto g = ReadGfn("R01:1,R02:-4,G01:3,R03: 5,R1:2,R04");
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 2u);
  // Every item not taken is named: a channel lost silently leaves that satellite's phases uncorrected.
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 4u) << log.All();
  for (const char* item : {"'G01:3'", "'R03: 5'", "'R1:2'", "'R04'"})
    EXPECT_EQ(log.Count(item), 1u) << item << "\n" << log.All();
  EXPECT_EQ(g->GetFreqNum(*utils::Str2PRN("R01")), 1);
  EXPECT_EQ(g->GetFreqNum(*utils::Str2PRN("R02")), -4);
  testing::TempDir dir;
  // In a file, items split on both commas and newlines, and the later R01:2 replaces R01:1.
  testing::WriteFileText(dir / "gfn.txt", "R01:1,\nR02:-4,R01:2\n");
  auto f = ReadGfn((dir / "gfn.txt").string());
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->GetFreqNum(*utils::Str2PRN("R01")), 2);
  EXPECT_EQ(f->GetFreqNum(*utils::Str2PRN("R02")), -4);
}

// A number beyond the channels GLONASS uses is refused with the item named, never wrapped to 32
// bits (R01:999999999999 once became -727379969 and left the whole header record out).
TEST(ReadGfn, ChannelNumbersOutOfRangeAreNamed) {
  testing::LogCapture log;
  auto g = ReadGfn("R01:999999999999,R02:-8,R03:14,R04:-7,R05:13,R06:0,R07:-99999999999999999999");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->size(), 3u);
  EXPECT_EQ(g->GetFreqNum(*utils::Str2PRN("R04")), -7);
  EXPECT_EQ(g->GetFreqNum(*utils::Str2PRN("R05")), 13);
  EXPECT_EQ(g->GetFreqNum(*utils::Str2PRN("R06")), 0);
  ASSERT_EQ(log.Warnings().size(), 4u) << log.All();
  for (const char* item : {"(channel numbers run from -7 to 13): 'R01:999999999999'",
                           "(channel numbers run from -7 to 13): 'R02:-8'", "(channel numbers run from -7 to 13): 'R03:14'",
                           "(expected Rnn:k): 'R07:-99999999999999999999'"})
    EXPECT_EQ(log.Count(item), 1u) << item << "\n" << log.All();
}

}  // namespace
}  // namespace kavro::rinex
