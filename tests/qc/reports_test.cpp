/*
 * Tests that write a hand-built quality record out as a summary report, a slip log and a
 * per-satellite qc log, and compare the output with golden files or with expected lines.
 * handRecord builds one fixed record, and each test edits a copy of it before writing. summaryOf
 * hides the report's run time so the comparisons do not depend on when the test runs. The
 * SystemFigures test checks the per-system figures behind the report directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "common/log.h"
#include "qc/qc_test_util.h"
#include "qc/quality_check.h"
#include "support/log_capture.h"

namespace kavro::qc {
namespace {

using qctest::At;

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// The first character picks the system through SatSys::Of and the digits after it give the number,
// so "G12" is GPS satellite 12.
common::PRN prn(std::string_view s) { return common::MakePRN(common::SatSys::Of(s), std::atoi(s.data() + 1)); }

// A record as a check of two GPS satellites, one GLONASS and one of a mixed-system label
// would leave it.
QualityData handRecord() {
  QualityData q;
  q.ObsFiles = {"a.rnx", "b.rnx"};
  q.NavFiles = {"brdc.nav"};
  q.Marker = "TEST";
  q.Receiver = "RECEIVER";
  q.Antenna = "ANTENNA";
  q.TimeBegin = At(0, 0, 0);
  // The counting window ends exactly at 00:59:30, while TimeEnd carries a sub-second fraction past
  // it.
  q.TimeEnd = At(0, 59, 30, 999'900'000);
  q.timeObsCountBegin = At(0, 0, 0);
  q.timeObsCountEnd = At(0, 59, 30);
  q.Interval = 30;
  q.X = 3582105.291;
  q.Y = 532589.7313;
  q.Z = -5232754.8054;
  q.PRNList = {prn("G01"), prn("G12"), prn("R03"), prn("M01")};
  q.ObsTypes[common::kSysGPS] = qctest::Codes({"C1C", "L1C", "C2W"});
  q.ObsTypes[common::kSysGLO] = qctest::Codes({"C1C", "L1C"});
  q.TotalSat = 4;
  q.NumEpoch = 110;
  q.NumObs = 300;
  q.NumPossibleObs0 = 400;
  q.NumObsElmask = 250;
  q.NumPossibleObsElmask = 320;
  q.ObsCounts[prn("G01")] = {{common::MakeObsCode("C1C"), 9999}, {common::MakeObsCode("L1C"), 100}};
  q.ObsCounts[prn("G12")] = {{common::MakeObsCode("C1C"), 12}};
  q.ObsCounts[prn("R03")] = {{common::MakeObsCode("C1C"), 7}, {common::MakeObsCode("L1C"), 7}};
  SlipInfo& g1 = q.CycleSlips[prn("G01")];
  g1.StdMP1 = 0.31234;
  g1.StdMP2 = 0;
  g1.StdMP5 = kNaN;
  g1.NumMP1 = g1.NumMP2 = 100;
  g1.MP1 = {{At(0, 10, 0), "Offset-Mean", 2, 2.5, 30}};
  // The slip time's fraction of 0.9996 s prints as .999 in the slip log, not .000, so the log cuts
  // the time to milliseconds instead of rounding it.
  g1.GF = {{At(12, 0, 0, 999'600'000), "Velocity-Single", 0.05, -0.75, 12}};
  g1.NumSlipMP1 = 1;
  g1.NumSlipGF = 1;
  SlipInfo& g12 = q.CycleSlips[prn("G12")];
  g12.StdMP1 = 0.2;
  g12.StdMP2 = 0.5;
  g12.NumMP1 = g12.NumMP2 = 50;
  SlipInfo& r3 = q.CycleSlips[prn("R03")];
  r3.StdMP1 = kNaN;  // no MP1 deviation in the system: its row shows none, though MP2 has one
  r3.StdMP2 = 0.4;
  r3.NumMP2 = 20;
  // operator[] leaves M01 with a default SlipInfo, so M01 still gets a header in the slip log even
  // though it has no slips.
  q.CycleSlips[prn("M01")];
  for (const char* s : {"G01", "G12", "R03", "M01"}) q.Qclog[prn(s)];
  QcLog& l = q.Qclog[prn("G01")];
  l.NumMP1 = l.NumMP2 = l.NumGF = l.NumMW = l.NumIOD1 = 100;
  q.Qclog[prn("G12")].NumMP1 = 50;
  q.Qclog[prn("R03")].NumMP2 = 20;
  q.qcOpt.ElmaskNumObsCount = 10.7;
  q.qcOpt.ElmaskSlipDetect = 5;
  return q;
}

// The report with its run time replaced.
std::string summaryOf(const QualityData& q, const testing::TempDir& dir) {
  const auto path = dir / "summary.txt";
  const Status st = q.OutputSummary(path.string());
  EXPECT_TRUE(st) << st.error().What();
  // The executed-at stamp is replaced with a fixed time so the text can be compared byte for byte
  // with the golden file.
  return std::regex_replace(testing::ReadFileText(path), std::regex("Executed at            : [0-9/: ]+ UTC"),
                            "Executed at            : 2006/01/02 15:04:05 UTC");
}

TEST(SummaryTest, Golden) {
  testing::TempDir dir;
  testing::LogCapture log;
  EXPECT_EQ(summaryOf(handRecord(), dir), testing::ReadFileText(testing::FixtureFile("qc/summary_hand.golden")));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
}

TEST(SummaryTest, Variants) {
  struct Case {
    const char* name;
    void (*edit)(QualityData&);
    std::vector<std::string> lines;  // lines the report must hold
  };
  const Case cases[] = {
      {"counts of 5 digits widen the table",
       [](QualityData& q) { q.ObsCounts[prn("G12")][common::MakeObsCode("C1C")] = 10000; },
       {"%       C1C   L1C   C2W", "G01    9999   100     0", "G12   10000     0     0"}},
      {"a mask below 10 keeps two columns",
       [](QualityData& q) { q.qcOpt.ElmaskNumObsCount = 5; },
       {"# N obs data     (> 5deg): 250", "# N possible obs (> 5deg): 320"}},
      {"a mask of 0",
       [](QualityData& q) { q.qcOpt.ElmaskNumObsCount = 0; },
       {"# N obs data     (> 0deg): 250", "# N possible obs (> 0deg): 400"}},
      {"expected epochs that cannot be told",
       [](QualityData& q) { q.Interval = 0.0005; },
       {"# N Expected epochs      : ", "# Observation rate (%)   : ", "# Observation Interval   : 0.0005 seconds"}},
      {"one epoch",
       [](QualityData& q) {
         // With equal count times the expected count is 1, so one epoch gives a 100.00% rate.
         q.timeObsCountEnd = q.timeObsCountBegin;
         q.NumEpoch = 1;
       },
       {"# N Expected epochs      : 1", "# Observation rate (%)   : 100.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QualityData q = handRecord();
    c.edit(q);
    testing::TempDir dir;
    const std::string text = summaryOf(q, dir);
    // Wrapping each line in newlines makes it match a whole report line, not part of one.
    for (const auto& l : c.lines) EXPECT_NE(text.find("\n" + l + "\n"), std::string::npos) << l << "\n" << text;
  }
}

TEST(SummaryTest, ExpectedEpochsFailureWarned) {
  QualityData q = handRecord();
  // An interval of 0 also fails the estimate; the report is still written, and exactly one warning
  // carries the error text.
  q.Interval = 0;
  testing::TempDir dir;
  testing::LogCapture log;
  summaryOf(q, dir);
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0], "failed to calculate number of expected epochs: err=invalid interval: 0.000000 (sec)\n");
}

TEST(SummaryTest, VerboseSpreads) {
  testing::TempDir dir;
  testing::LogCapture log;
  // This flag is process-wide, so it is cleared again before any assertion can stop the test.
  logger::g_verbose = true;
  summaryOf(handRecord(), dir);
  logger::g_verbose = false;
  ASSERT_EQ(log.Messages().size(), 4u) << log.All();
  EXPECT_EQ(log.Messages()[0], "PRN, std1, std2, std5= {G 1 G01} 0.31234 0 NaN\n");
}

TEST(SummaryTest, SystemFigures) {
  const QualityData q = handRecord();
  const auto stds = q.calcMeanStdMP();
  // The MP1 figure is the count-weighted root mean square: G01 gives 100·0.31234² and G12 gives
  // 50·0.2², over 150 counts. For MP2, G01's deviation of 0 still adds its 100 counts to the
  // divisor.
  EXPECT_NEAR(stds[0].at(common::kSysGPS), std::sqrt((100 * 0.31234 * 0.31234 + 50 * 0.04) / 150), 1e-12);
  EXPECT_NEAR(stds[1].at(common::kSysGPS), std::sqrt(50 * 0.25 / 150), 1e-12);
  EXPECT_TRUE(std::isnan(stds[2].at(common::kSysGPS)));
  EXPECT_FALSE(stds[1].contains(common::kSysGLO));
  const auto counts = q.countSlips();
  // ns1 comes from G01's one MP1 slip; nd1 is 150 = 100 + 50, the NumMP1 of G01 and G12; nd2 for
  // GLONASS is R03's 20.
  EXPECT_EQ(counts.at(common::kSysGPS).ns1, 1);
  EXPECT_EQ(counts.at(common::kSysGPS).nd1, 150);
  EXPECT_EQ(counts.at(common::kSysGLO).nd2, 20);
  // The largest count, 9999, has four digits; a record with no counts still reports a width of one
  // digit.
  EXPECT_EQ(q.maxObsCountDigits(), 4);
  EXPECT_EQ(QualityData().maxObsCountDigits(), 1);
}

TEST(SummaryTest, UnwritableFile) {
  testing::TempDir dir;
  const auto path = dir / "no-such-dir" / "qc.sum";
  const Status st = handRecord().OutputSummary(path.string());
  ASSERT_FALSE(st);
  // rfind at position 0 checks that the message starts with this prefix; the rest of it is the
  // system's error text.
  EXPECT_EQ(st.error().What().rfind("failed to create '" + path.string() + "': ", 0), 0u) << st.error().What();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LogsTest, SlipLogGolden) {
  testing::TempDir dir;
  const auto path = dir / "slip.log";
  // Stale content is written first to show that OutputSlip replaces the file instead of appending
  // to it.
  testing::WriteFileText(path, "old content that must go\n");
  ASSERT_TRUE(handRecord().OutputSlip(path.string()));
  EXPECT_EQ(testing::ReadFileText(path),
            "> G01: time, lc type, offset(m)\n"
            "2020/06/25 00:10:00.000, MP1, 2.500000\n"
            "2020/06/25 12:00:00.999, GF, -0.750000\n"
            "> G12: time, lc type, offset(m)\n"
            "> R03: time, lc type, offset(m)\n"
            "> M01: time, lc type, offset(m)\n");
  // A record with no satellites leaves the file empty, with no headers.
  ASSERT_TRUE(QualityData().OutputSlip(path.string()));
  EXPECT_EQ(testing::ReadFileText(path), "");
}

TEST(LogsTest, QcLogLayout) {
  QcLogTable logs;
  QcLog& l = logs[prn("G01")];
  // Each series is given room for two entries, matching the two epochs added below.
  for (utils::AverageLogger* s : {&l.MP1, &l.MP2, &l.MP5, &l.GF, &l.MW, &l.IOD1}) s->Init(2);
  l.MP1.Add(At(12, 0, 0, 999'600'000), 0.123456, 0, kNaN);
  l.MP1.Add(At(12, 0, 30), -1234.5, 0.0616, 0.5);
  // The infinities and NaNs pin down how non-finite values are printed in the log.
  l.MP2.Add(At(12, 0, 0, 999'600'000), kInf, 0, kNaN);
  l.MP2.Add(At(12, 0, 30), -kInf, 1, 2);
  for (utils::AverageLogger* s : {&l.MP5, &l.GF, &l.MW, &l.IOD1}) {
    s->Add(At(12, 0, 0, 999'600'000), kNaN, 0, kNaN);
    s->Add(At(12, 0, 30), 1, 2, 3);
  }
  l.Az = {kNaN, 359.9999};
  l.El = {kNaN, -1.5};
  logs[prn("G02")];
  testing::TempDir dir;
  const auto path = dir / "qc.log";
  // G02 comes first in the list but has an empty log, so the golden file fixes both the order and
  // the layout of a satellite with no data.
  ASSERT_TRUE(outputqclog(logs, {prn("G02"), prn("G01")}, path.string()));
  EXPECT_EQ(testing::ReadFileText(path), testing::ReadFileText(testing::FixtureFile("qc/qclog_hand.golden")));
}

}  // namespace
}  // namespace kavro::qc
