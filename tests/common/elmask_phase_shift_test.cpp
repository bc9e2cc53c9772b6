/*
 * Checks the elevation mask and the phase-shift table. An Elmask holds sector start azimuths with
 * their elevations, and GetMaskStep folds an azimuth into one turn and takes the sector that
 * starts at or before it. ReadElmask reads a plain number as a flat mask, or else a file of
 * azimuth and elevation lines, and logs why it failed. PhaseShifts holds shifts per system and per
 * satellite, looks one up, and writes them as RINEX header lines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/elmask.h"
#include "common/phase_shift.h"
#include "logger/logger.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::common {
namespace {

using testing::LogCapture;

TEST(Elmask, MaskStep) {
  Elmask m;
  // The sectors are appended out of order; Sort puts the starts at 90, 180 and 270.
  m.Append(270, 30);
  m.Append(90, 10);
  m.Append(180, 20);
  m.Sort();
  struct Case {
    const char* name;
    double az, want;
  } cases[] = {
      {"before the first sector: last sector through north", 45, 30},
      {"at a sector start", 90, 10},
      {"inside", 179.9, 10},
      {"at the last start", 270, 30},
      {"negative folds", -100, 20},
      {"beyond 360 folds", 450, 10},
  };
  // Azimuths fold into one turn: -100 becomes 260, inside the 180 sector (20), and 450 becomes 90
  // (10); 45 lies before 90, so the 270 sector, which runs on through north, applies.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.GetMaskStep(c.az), c.want);
  }
  // An empty mask gives 0; a lone sector covers every azimuth, even one before its start.
  EXPECT_EQ(Elmask{}.GetMaskStep(10), 0);
  Elmask one;
  one.Append(100, 15);
  EXPECT_EQ(one.GetMaskStep(5), 15);
}

TEST(Elmask, ReadValueAndFile) {
  LogCapture log;
  // 95 gives an empty mask without a log line, while 'abc' is neither a file nor a number, so one
  // line logs both reasons.
  auto flat = ReadElmask("15");
  ASSERT_EQ(flat.Len(), 1u);
  EXPECT_EQ(flat.els[0], 15);
  EXPECT_EQ(ReadElmask("95").Len(), 0u);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ReadElmask("abc").Len(), 0u);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("failed to read elmask s='abc', err='stat abc: no such file or directory; "
                                "not a number: \"abc\"'"),
            std::string::npos)
      << log.Lines()[0];

  testing::TempDir dir;
  // Comment lines, CRLF line ends and runs of spaces are accepted; '400 5', '10 95', the
  // three-field line and 'xx 4' are left out, and the kept sectors come back sorted.
  testing::WriteFileText(dir / "mask.txt", "% az el\n270 30\n90 10\r\n400 5\n10 95\n1 2 3\nxx 4\n180   20\n");
  auto m = ReadElmask((dir / "mask.txt").string());
  EXPECT_EQ(m.azs, (std::vector<double>{90, 180, 270}));
  EXPECT_EQ(m.els, (std::vector<double>{10, 20, 30}));
  // A line too long to be a mask line ends the reading there, with a word: the sectors after
  // it are not used.
  log.Clear();
  const std::string longPath = (dir / "long.txt").string();
  testing::WriteFileText(longPath, "90 10\n% " + std::string(70000, 'x') + "\n180 20\n");
  auto cut = ReadElmask(longPath);
  EXPECT_EQ(cut.azs, (std::vector<double>{90}));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(longPath + ":2: a line of more than 65536 bytes ends the reading of the "
                                "elevation-mask file: the lines from here on are not used"),
            std::string::npos)
      << log.Lines()[0];
  // A directory is not read as a mask file.
  log.Clear();
  EXPECT_EQ(ReadElmask(dir.Path().string()).Len(), 0u);
  EXPECT_EQ(log.Lines().size(), 1u);
}

PRN P(char s, int n) { return MakePRN(SatSys(s), n); }

TEST(PhaseShifts, ValueAndComments) {
  struct Case {
    const char* name;
    std::map<SatSys, std::map<ObsCode, double>> sys;
    std::map<PRN, std::map<ObsCode, double>> prn;
    std::vector<std::string> want;
  };
  ObsCode l1c = MakeObsCode("L1C"), l2w = MakeObsCode("L2W");
  std::vector<PRN> twelve;
  std::map<PRN, std::map<ObsCode, double>> twelveMap;
  for (int i = 1; i <= 12; ++i) twelveMap[P('G', i)][l1c] = 0.5;
  // Only lines that list satellites are padded to 60 columns: in the first case the value fills 14
  // characters, '  01 G05' brings the line to 22, and 38 spaces follow.
  const Case cases[] = {
      {"satellite differs from system",
       {{SatSys('G'), {{l1c, 0.25}}}},
       {{P('G', 5), {{l1c, 0.5}}}},
       {"G L1C  0.25000", "G L1C  0.50000  01 G05" + std::string(60 - 22, ' ')}},
      {"satellite equal to system is redundant",
       {{SatSys('G'), {{l1c, 0.25}}}},
       {{P('G', 5), {{l1c, 0.25}}}},
       {"G L1C  0.25000"}},
      {"two satellites share a value",
       {},
       {{P('G', 7), {{l1c, 0.5}}}, {P('G', 5), {{l1c, 0.5}}}},
       {"G L1C  0.50000  02 G05 G07" + std::string(60 - 26, ' ')}},
      {"system order then code order",
       {{SatSys('R'), {{l1c, 0.1}}}, {SatSys('G'), {{l2w, -0.25}, {l1c, 0.25}}}},
       {},
       {"G L1C  0.25000", "G L2W -0.25000", "R L1C  0.10000"}},
      {"twelve satellites wrap after ten",
       {},
       twelveMap,
       {"G L1C  0.50000  12 G01 G02 G03 G04 G05 G06 G07 G08 G09 G10",
        std::string(18, ' ') + " G11 G12" + std::string(60 - 26, ' ')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseShifts ps{c.sys, c.prn};
    EXPECT_EQ(ps.ToHeaderRINEX(), c.want);
  }
  // ShiftValue takes the satellite's own shift first, then its system's, and gives 0 with false
  // when neither has the code.
  PhaseShifts ps{{{SatSys('G'), {{l1c, 0.25}}}}, {{P('G', 5), {{l1c, 0.5}}}}};
  EXPECT_EQ(ps.ShiftValue(P('G', 5), l1c), (std::pair<double, bool>{0.5, true}));
  EXPECT_EQ(ps.ShiftValue(P('G', 6), l1c), (std::pair<double, bool>{0.25, true}));
  EXPECT_EQ(ps.ShiftValue(P('G', 6), l2w), (std::pair<double, bool>{0, false}));
  EXPECT_EQ(ps.ShiftValue(P('R', 6), l1c), (std::pair<double, bool>{0, false}));
}

}  // namespace
}  // namespace kavro::common
