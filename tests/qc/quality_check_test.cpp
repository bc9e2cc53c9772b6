#include "qc/quality_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "qc/qc_test_util.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/missing_angles.h"
#include "support/gps_record.h"
#include "support/log_capture.h"

namespace kavro::qc {
namespace {

using qctest::At;
using qctest::SatLine;

const double kNaN = std::nan("");

// Every check may switch the process to high-rate mode for good: each test starts and ends at
// the resolution of a fresh process.
class QualityCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetQcTimeResolution(); }
  void TearDown() override { ResetQcTimeResolution(); }

  // A GPS file of two satellites with clean dual-frequency values at the given times.
  std::string File(const std::vector<Time>& times, double interval = 0, double x = 4e6, double y = 3e5,
                   double z = 4.9e6) {
    std::vector<std::vector<SatLine>> epochs;
    for (size_t i = 0; i < times.size(); ++i) {
      const double r = 2e7 + 100.0 * static_cast<double>(i);
      epochs.push_back(
          {{"G05", {r, r / 0.19029367279836487, r + 3, r / 0.2442102134245683}},
           {"G07", {r + 1e6, (r + 1e6) / 0.19029367279836487, r + 1e6 + 3, (r + 1e6) / 0.2442102134245683}}});
    }
    const auto path = dir_ / Sprintf("f%d.rnx", n_++);
    qctest::WriteRinex3(path, times, epochs, x, y, z, interval);
    return path.string();
  }
  testing::TempDir dir_;
  int n_ = 0;
};

std::vector<Time> secondsAfter(Time t0, const std::vector<double>& s) {
  std::vector<Time> out;
  for (double x : s) out.push_back(t0.Add(DurationFromSeconds(x)));
  return out;
}

TEST_F(QualityCheckTest, IntervalChecks) {
  struct Case {
    const char* name;
    std::vector<double> seconds;
    double headerInterval;
    const char* error;  // "" when the check runs
    double wantInterval;
    Duration wantResolution;
    const char* info;  // a line the check must write, or ""
  };
  const Case cases[] = {
      {"0.1 s passes", {0, 0.1, 0.2}, 0, "", 0.1, kMillisecond * 100, ""},
      // clang-format off
      {"0.099 s is too short", {0, 0.099, 0.198}, 0, "interval is shorter than supported time interval: interval='0.099'",
       0, kSecond, ""},
      // clang-format on
      {"30 s keeps 1 s", {0, 30, 60}, 30, "", 30, kSecond, ""},
      {"1.5 s switches", {0, 1.5, 3}, 0, "", 1.5, kMillisecond * 100, ""},
      {"0.2 s switches", {0, 0.2, 0.4}, 0, "", 0.2, kMillisecond * 100, ""},
      {"four decimals keep 1 s", {0}, 1.0005, "", 1.0005, kSecond, ""},
      {"header 15 s, data every 30 s", {0, 30, 60}, 15, "", 30, kSecond, "interval has changed '15.000'-> '30.000'\n"},
      {"one epoch: no check", {0}, 0, "", 0, kSecond, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetQcTimeResolution();
    const std::string f = File(secondsAfter(At(0, 0, 0), c.seconds), c.headerInterval);
    testing::LogCapture log;
    auto r = QualityCheck({f}, {}, QcOption());
    if (*c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().What(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().What();
      EXPECT_EQ(r->Interval, c.wantInterval);
      if (*c.info) {
        EXPECT_TRUE(log.Contains(c.info)) << log.All();
      }
    }
    EXPECT_EQ(QcTimeResolution(), c.wantResolution);
  }
}

TEST_F(QualityCheckTest, StartAlignedToTheFirstPairAtTheInterval) {
  struct Case {
    const char* name;
    std::vector<double> seconds;
    double wantStart;
    bool info;
    int64_t expected;
  };
  const Case cases[] = {
      {"0, 10, 40, 70: the grid starts at 10", {0, 10, 40, 70}, 10, true, 3},
      {"only the last pair at the interval: first epoch kept", {0, 10, 40}, 0, false, 0},
      {"two epochs: nothing examined", {0, 30}, 0, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    auto r = QualityCheck({File(secondsAfter(At(0, 0, 0), c.seconds), 30)}, {}, QcOption());
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->timeObsCountBegin, At(0, 0, 0).Add(DurationFromSeconds(c.wantStart)));
    EXPECT_EQ(r->TimeBegin, At(0, 0, 0));
    EXPECT_EQ(
        log.Contains("ts for qc has changed to fit data interval: 2020-06-25 00:00:00.000 -> 2020-06-25 00:00:10.000"),
        c.info)
        << log.All();
    if (c.expected > 0) {
      EXPECT_EQ(*estimateExpectedEpochs(r->timeObsCountBegin, r->timeObsCountEnd, r->Interval), c.expected);
    }
  }
}

TEST_F(QualityCheckTest, DataWithAGap) {
  // Ten minutes, two hours without data, ten minutes: the expected epochs span the gap, the
  // detectors restart after it without a slip, the multipath arcs are centred apiece.
  std::vector<double> s;
  for (int i = 0; i < 20; ++i) s.push_back(30 * i);
  for (int i = 0; i < 20; ++i) s.push_back(7800 + 30 * i);
  auto r = QualityCheck({File(secondsAfter(At(0, 0, 0), s), 30)}, {}, QcOption());
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->NumEpoch, 40);
  EXPECT_EQ(*estimateExpectedEpochs(r->timeObsCountBegin, r->timeObsCountEnd, r->Interval), 280);
  for (const auto& [prn, si] : r->CycleSlips) {
    EXPECT_TRUE(si.MP1.empty() && si.GF.empty() && si.MW.empty()) << prn.String();
    EXPECT_EQ(si.NumMP1, 40);
  }
  const QcLog& l = r->Qclog.at(common::MakePRN(common::kSysGPS, 5));
  double first = 0, second = 0;
  for (int i = 0; i < 20; ++i) first += l.MP1.Val[i], second += l.MP1.Val[20 + i];
  EXPECT_NEAR(first, 0, 1e-6);
  EXPECT_NEAR(second, 0, 1e-6);
}

TEST_F(QualityCheckTest, OneEpoch) {
  auto r = QualityCheck({File({At(0, 0, 0)})}, {}, QcOption());
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->Interval, 0);
  EXPECT_EQ(r->NumEpoch, 1);
  EXPECT_EQ(r->TotalSat, 2);
  EXPECT_EQ(*estimateExpectedEpochs(r->timeObsCountBegin, r->timeObsCountEnd, r->Interval), 1);
  EXPECT_EQ(r->CycleSlips.size(), 2u);
}

TEST_F(QualityCheckTest, UnreadableObservationFiles) {
  const auto missing = (dir_ / "missing.rnx").string();
  auto r = QualityCheck({missing}, {}, QcOption());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().What().find("qc.QualityCheck: failed to read rinex obs file: [" + missing + "]\n"),
            std::string::npos)
      << r.error().What();
}

TEST_F(QualityCheckTest, NothingLeftAfterTheSelections) {
  // What removed every epoch is told, and nothing is checked: no counts, no series, no grid
  // warnings about a start at the zero time.
  const std::string nav = (dir_ / "brdc.rnx").string();
  testing::WriteFileText(nav, qctest::GpsNavText({{"G05", At(0, 0, 0)}, {"G07", At(0, 0, 0)}}));
  struct Case {
    const char* name;
    void (*select)(common::CommonConfig&);
    const char* want;
  };
  const Case cases[] = {
      {"every epoch before the window", [](common::CommonConfig& c) { c.Stime = At(1, 0, 0); },
       "no data left after the time window"},
      {"the only system excluded", [](common::CommonConfig& c) { c.ExclSat = {common::kSysGPS}; },
       "no data left after the system selection"},
  };
  const std::string obs = File(secondsAfter(At(0, 0, 0), {0, 30, 60}), 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QcOption opt;
    c.select(opt.CommonOpt);
    testing::LogCapture log;
    auto r = QualityCheck({obs}, {nav}, opt);
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->NothingLeft, c.want);
    EXPECT_EQ(r->NumEpoch, 0);
    EXPECT_TRUE(r->Qclog.empty());
    EXPECT_TRUE(log.Warnings().empty()) << log.All();
  }
  auto all = QualityCheck({obs}, {nav}, QcOption());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->NothingLeft, "");
  EXPECT_EQ(all->NumEpoch, 3);
}

TEST_F(QualityCheckTest, ElevationsOnlyFromRecordsWithinTheirValidity) {
  // Data of 2020-06-25 00:00-00:02 against one record per satellite: a record as far from the
  // data as navigation files of another year, or 2 days or more ahead, gives no elevation, in
  // the map and in the series alike, and the check says it goes on without elevations. One of
  // the same or the next day gives them.
  struct Case {
    const char* name;
    Time toe;
    bool elevations;
  };
  const Case cases[] = {
      {"the same hour", At(0, 0, 0), true},
      {"3 h ahead", At(3, 0, 0), true},
      {"5 h ahead", At(5, 0, 0), true},
      {"a day ahead", At(0, 0, 0).Add(kHour * 24), true},
      {"2 days and 3 minutes ahead", At(0, 3, 0).Add(kHour * 48), false},
      {"three years ahead", Time::Date(2023, 6, 25, 0, 0, 0, 0), false},
      {"two hours before", At(0, 0, 0).Add(-kHour * 2), true},
  };
  const std::string obs = File(secondsAfter(At(0, 0, 0), {0, 30, 60, 90, 120}), 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nav = (dir_ / Sprintf("brdc%d.rnx", n_++)).string();
    testing::WriteFileText(nav, qctest::GpsNavText({{"G05", c.toe}, {"G07", c.toe}}));
    testing::LogCapture log;
    auto r = QualityCheck({obs}, {nav}, QcOption());
    ASSERT_TRUE(r) << r.error().What();
    ASSERT_EQ(r->Qclog.size(), 2u);
    for (const auto& [prn, l] : r->Qclog) {
      ASSERT_EQ(l.El.size(), 5u) << prn.String();
      for (double el : l.El) EXPECT_EQ(std::isnan(el), !c.elevations) << prn.String() << " " << el;
    }
    if (!c.elevations) {
      EXPECT_EQ(r->NumPossibleObs0, 0);
      EXPECT_EQ(r->NumObsElmask, 0);
      EXPECT_TRUE(log.Contains("the check goes on without elevations")) << log.All();
    } else {
      EXPECT_FALSE(log.Contains("without elevations")) << log.All();
    }
  }
}

TEST_F(QualityCheckTest, ObservedNeverMoreThanTheGridOffers) {
  // Epochs at 0, 10, 40 and 70 s: the grid starts at 10 s, and the epochs at 0 and 10 s both
  // lie nearest its first time; that grid entry counts once.
  const auto nav = testing::DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  const Time t0 = Time::Date(2005, 4, 2, 0, 0, 0, 0);
  const double x = -3976219.5082, y = 3382372.5671, z = 3652512.9849;  // station 0759
  auto r = QualityCheck({File(secondsAfter(t0, {0, 10, 40, 70}), 30, x, y, z)}, {nav.string()}, QcOption());
  ASSERT_TRUE(r) << r.error().What();
  ASSERT_EQ(r->timeObsCountBegin, t0.Add(kSecond * 10));
  EXPECT_GT(r->NumPossibleObsElmask, 0);
  // Both satellites are observed at every grid time: every entry above the mask is observed.
  EXPECT_EQ(r->NumObsElmask, r->NumPossibleObsElmask);
}

TEST_F(QualityCheckTest, FourHertzEpochsMatchTheNearestGridRow) {
  // Station 0759 and its navigation file: 0.25 s epochs round to 0.1 s (0.3 s, 0.8 s) and lie
  // off every grid time; each is counted at the grid time nearest to it.
  const auto nav = testing::DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  const Time t0 = Time::Date(2005, 4, 2, 0, 0, 0, 0);
  const double x = -3976219.5082, y = 3382372.5671, z = 3652512.9849;
  auto one = QualityCheck({File({t0}, 0, x, y, z)}, {nav.string()}, QcOption());
  ResetQcTimeResolution();
  auto four = QualityCheck({File(secondsAfter(t0, {0, 0.25, 0.5, 0.75}), 0, x, y, z)}, {nav.string()}, QcOption());
  ASSERT_TRUE(one && four);
  EXPECT_GT(one->NumObsElmask, 0);
  EXPECT_EQ(four->NumObsElmask, 4 * one->NumObsElmask);
}

TEST(EstimateExpectedEpochsTest, Cases) {
  struct Case {
    const char* name;
    Time ts, te;
    double interval;
    int64_t want;
    const char* error;
  };
  const Case cases[] = {
      {"equal times give 1, whatever the interval", At(0, 0, 0), At(0, 0, 0), 0, 1, ""},
      {"a day at 30 s", At(0, 0, 0), At(23, 59, 30), 30, 2880, ""},
      {"to midnight", At(0, 0, 0), At(24, 0, 0), 30, 2881, ""},
      {"2.5 rounds up", At(0, 0, 0), At(0, 0, 10), 4, 4, ""},
      {"3.5 rounds up", At(0, 0, 0), At(0, 0, 14), 4, 5, ""},
      {"interval below 1 ms", At(0, 0, 0), At(0, 0, 1), 0.0005, 0, "invalid interval: 0.000500 (sec)"},
      {"start after end", At(0, 0, 1), At(0, 0, 0), 30, 0,
       "invalid time window: ts=2020-06-25 00:00:01 +0000 UTC, te=2020-06-25 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = estimateExpectedEpochs(c.ts, c.te, c.interval);
    if (*c.error) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error().What(), c.error);
    } else {
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, c.want);
    }
  }
}

TEST(ElMapTest, RowNear) {
  ElMap em;
  em.Start = At(0, 0, 10);
  em.Step = kSecond * 30;
  em.PRNs = {common::MakePRN(common::kSysGPS, 1)};
  em.El = {1, 2, 3};  // rows at 10, 40, 70 s
  struct Case {
    double second;
    std::optional<size_t> want;
  };
  // Half a step from two rows (or from the grid's end) goes to the later one.
  const Case cases[] = {
      {10, 0}, {40, 1}, {54.9, 1}, {55, 2}, {70, 2}, {84.9, 2}, {85, std::nullopt}, {-5, 0}, {-5.1, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(em.RowNear(At(0, 0, 0).Add(DurationFromSeconds(c.second))), c.want);
  }
}

// ---- elevations from a real navigation file ----

const char* kNav0759 = "nav-rinex2/07590920.05n";

class ElevationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto nav = testing::DataFile(kNav0759);
    KAVRO_REQUIRE_DATA(nav);
    eph_ = rinex::ReadNavFilesParallel({nav.string()});
    eph_.DeleteDuplNav();
    eph_.Sort();
  }
  rinex::Ephemeris eph_;
  const double x_ = -3976219.5082, y_ = 3382372.5671, z_ = 3652512.9849;  // station 0759
};

TEST_F(ElevationsTest, GridOverTheObservedSatellites) {
  const auto g = [](int n) { return common::MakePRN(common::kSysGPS, n); };
  const Time ts = Time::Date(2005, 4, 2, 0, 0, 0, 0), te = Time::Date(2005, 4, 2, 0, 59, 30, 0);
  const ElMap em = calcElevations(eph_, {g(7), g(11), g(31)}, ts, te, 30, x_, y_, z_);
  ASSERT_EQ(em.Rows(), 120u);
  EXPECT_EQ(em.TimeAt(119), te);
  // RTKLIB gives G07 at 16.2 and G11 at 69.5 degrees at 00:00 (tests/testdata/rinex).
  EXPECT_NEAR(em.At(0, 0), 16.2, 0.1);
  EXPECT_NEAR(em.At(0, 1), 69.5, 0.1);
  for (size_t r = 0; r < em.Rows(); ++r) EXPECT_TRUE(std::isnan(em.At(r, 2))) << "G31 has no orbit";
}

TEST_F(ElevationsTest, WithoutPositionOrOrbitsNothing) {
  const std::vector<common::PRN> prns = {common::MakePRN(common::kSysGPS, 7)};
  const Time ts = Time::Date(2005, 4, 2, 0, 0, 0, 0);
  EXPECT_EQ(calcElevations(eph_, prns, ts, ts, 30, 0, 0, 0).Rows(), 0u);
  EXPECT_EQ(calcElevations(eph_, prns, ts, ts, 30, kNaN, 1, 1).Rows(), 0u);
  EXPECT_EQ(calcElevations(rinex::Ephemeris(), prns, ts, ts, 30, x_, y_, z_).Rows(), 0u);
}

// A GPS record serves angles up to 2 days either side: a grid reaching further is cut there, on
// its phase, to the first (last) grid time within, and the warning names where the grid starts
// (ends), not the records' epoch.
TEST_F(ElevationsTest, GridCutToTheEphemerisOnItsPhase) {
  const auto [es, ee] = eph_.TimeWindow();
  const std::vector<common::PRN> prns = {common::MakePRN(common::kSysGPS, 7)};
  struct Case {
    const char* name;
    Time ts, te;
    Time start, end;   // of the grid
    std::string said;  // the warning of the cut; "" for none
  };
  const Time before = es.Add(-(kHour * 58 + kSecond * 7)), after = ee.Add(kHour * 53 + kSecond * 7);
  const Case cases[] = {
      {"from 10 h before the first record", es.Add(-kHour * 10), es, es.Add(-kHour * 10), es, ""},
      {"from 2 days before it", es.Add(-kHour * 48), es, es.Add(-kHour * 48), es, ""},
      {"from 2 days, 10 h and 7 s before it", before, es, es.Add(-(kHour * 48) + kSecond * 23), es.Add(-kSecond * 7),
       Sprintf("invalid period of ephemeris: ts='%v', valid eph begins at '%v'\n", before,
               es.Add(-(kHour * 48) + kSecond * 23))},
      {"to 5 h after the last record", ee, ee.Add(kHour * 5), ee, ee.Add(kHour * 5), ""},
      {"to 2 days, 5 h and 7 s after it", ee.Add(kSecond * 7), after, ee.Add(kSecond * 7),
       ee.Add(kHour * 48 - kSecond * 23),
       Sprintf("invalid period of ephemeris: te='%v', valid eph ends at '%v'\n", after,
               ee.Add(kHour * 48 - kSecond * 23))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const ElMap em = calcElevations(eph_, prns, c.ts, c.te, 30, x_, y_, z_);
    ASSERT_GT(em.Rows(), 0u);
    EXPECT_EQ(em.Start, c.start);
    EXPECT_EQ(em.TimeAt(em.Rows() - 1), c.end);
    EXPECT_EQ(log.Count("invalid period of ephemeris"), c.said.empty() ? 0u : 1u) << log.All();
    if (!c.said.empty()) {
      EXPECT_TRUE(log.Contains(c.said)) << log.All();
    }
  }
}

// Observations of several days against one day's records: the grid keeps every grid time a
// record reaches (less than 2 days either side of one), however long before or after them the
// observations begin or end, and one warning says how many satellite-epochs of the grid it keeps
// have no elevation (those the cut left out are no part of the counts). Swept over where the
// observations begin and end, against the count the records' epochs give.
TEST(ElevationGridTest, SeveralDaysKeepWhatTheRecordsReach) {
  const Time day = Time::Date(2024, 5, 7, 0, 0, 0, 0);
  std::vector<rinex::EphPtr> records;
  for (int h = 0; h < 24; h += 2) records.push_back(testing::GpsRecord("G07", day.Add(kHour * h)));
  const rinex::Ephemeris eph = testing::IndexedEphemeris(records);
  const Time first = day, last = day.Add(kHour * 22);
  const double x = 4027881.8478, y = 306998.7629, z = 4919498.6107;
  const std::vector<common::PRN> prns = {common::MakePRN(common::kSysGPS, 7), common::MakePRN(common::kSysGPS, 9)};
  const Duration step = kSecond * 300;
  for (int from = -96; from <= 0; from += 6) {
    for (int to = 24; to <= 96; to += 12) {
      const Time ts = day.Add(kHour * from + kSecond * 30), te = day.Add(kHour * to);
      SCOPED_TRACE(Sprintf("grid from %dh to %dh", from, to));
      // What the records reach, grid time by grid time; G09 has none. The grid's times lie 30 s
      // off the hour: none falls on the edge of the records' reach, so the grid kept is what G07's
      // records reach.
      int64_t reached = 0;
      for (Time t = ts; !t.After(te); t = t.Add(step)) {
        reached += t.After(first.Add(-kHour * 48)) && t.Before(last.Add(kHour * 48));
      }
      testing::LogCapture log;
      const ElMap em = calcElevations(eph, prns, ts, te, step.Seconds(), x, y, z);
      int64_t finite = 0;
      for (size_t r = 0; r < em.Rows(); ++r) {
        finite += std::isfinite(em.At(r, 0));
        EXPECT_TRUE(std::isnan(em.At(r, 1)));
      }
      EXPECT_EQ(finite, reached);
      EXPECT_EQ(em.Rows(), static_cast<size_t>(reached));
      EXPECT_EQ(log.Count("of the grid of possible observations"), 1u) << log.All();
      EXPECT_TRUE(
          log.Contains(Sprintf("no elevation for %d satellite-epochs of the grid of possible observations for "
                               "want of a navigation record (G: %d, no usable record)\n",
                               reached, reached)))
          << log.All();
    }
  }
}

TEST_F(ElevationsTest, StepBelowANanosecond) {
  testing::LogCapture log;
  const Time ts = Time::Date(2005, 4, 2, 0, 0, 0, 0);
  EXPECT_EQ(calcElevations(eph_, {common::MakePRN(common::kSysGPS, 7)}, ts, ts, 1e-10, x_, y_, z_).Rows(), 0u);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"elevations not computed: invalid interval: 0.000000 (sec)\n"});
}

TEST(ElMapTest, ShowAsDebugLines) {
  ElMap em;
  em.Start = At(0, 0, 0);
  em.Step = kSecond * 30;
  em.PRNs = {common::MakePRN(common::kSysGPS, 2), common::MakePRN(common::kSysGLO, 1),
             common::MakePRN(common::kSysGPS, 1)};
  em.El = {10.5, kNaN, 45.25, 11, 12, 13};
  testing::LogCapture log;
  em.show();
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
                "i, t, prn: 0, 2020-06-25 00:00:00 +0000 UTC, map[{G 1 G01}:45.25 {G 2 G02}:10.5 {R 1 R01}:NaN]\n",
                "i, t, prn: 1, 2020-06-25 00:00:30 +0000 UTC, map[{G 1 G01}:13 {G 2 G02}:11 {R 1 R01}:12]\n"}));
}

TEST_F(ElevationsTest, NoEpochsNoRowsOneWarning) {
  testing::LogCapture log;
  const ElMap em = calcElevations(eph_, {}, Time(), Time(), 30, x_, y_, z_);
  EXPECT_EQ(em.Rows(), 0u);
  EXPECT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(log.Contains("invalid period of ephemeris: ts='0001-01-01 00:00:00 +0000 UTC'")) << log.All();
}

TEST(ElMapTest, ObservedCountOncePerGridEntry) {
  const auto g = [](int n) { return common::MakePRN(common::kSysGPS, n); };
  ElMap em;
  em.Start = At(0, 0, 10);
  em.Step = kSecond * 30;
  em.PRNs = {g(7), g(11)};
  em.El = {20, 30, 21, 31, 22, 5};  // rows at 10, 40, 70 s
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::vector<const char*>>> epochs;  // second, satellites
    double elmask;
    int64_t want;
  };
  const Case cases[] = {
      {"0, 10, 40, 70 s: 0 and 10 s share the first row",
       {{0, {"G07", "G11"}}, {10, {"G07", "G11"}}, {40, {"G07", "G11"}}, {70, {"G07", "G11"}}},
       10,
       5},
      {"one row, a satellite each", {{0, {"G07"}}, {10, {"G11"}}}, 10, 2},
      {"one satellite twice in an epoch", {{10, {"G07", "G07"}}}, 10, 1},
      {"an entry below the mask met twice", {{60, {"G11"}}, {70, {"G11"}}}, 10, 0},
      {"off the grid still reads 0 degrees each time", {{200, {"G07"}}, {230, {"G07"}}}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs;
    for (const auto& [sec, sats] : c.epochs) {
      std::vector<rinex::SatObs> so;
      for (const char* s : sats) so.push_back(qctest::Sat(s, {1}));
      obs.Data.push_back(qctest::Epoch(At(0, 0, 0).Add(DurationFromSeconds(sec)), std::move(so)));
    }
    EXPECT_EQ(getNumObsFromElmap(obs, em, c.elmask), c.want);
  }
}

TEST_F(ElevationsTest, ObservedCountNearestGridRow) {
  const auto g = [](int n) { return common::MakePRN(common::kSysGPS, n); };
  const Time ts = Time::Date(2005, 4, 2, 0, 0, 0, 0);
  ElMap em;
  em.Start = ts;
  em.Step = kSecond * 30;
  em.PRNs = {g(7), g(11)};
  em.El = {16, 70, kNaN, 69, 15, 68};  // rows at 0, 30, 60 s
  rinex::ObsD obs;
  obs.Data.push_back(qctest::Epoch(ts, {qctest::Sat("G07", {1}), qctest::Sat("G11", {1}), qctest::Sat("G02", {1})}));
  obs.Data.push_back(qctest::Epoch(ts.Add(kSecond * 31), {qctest::Sat("G07", {1})}));   // nearest row: 30 s, NaN
  obs.Data.push_back(qctest::Epoch(ts.Add(kSecond * 600), {qctest::Sat("G11", {1})}));  // off the grid: 0 degrees
  EXPECT_EQ(getNumObsFromElmap(obs, em, 10), 2);                                        // G07 and G11 at 0 s
  EXPECT_EQ(getNumObsFromElmap(obs, em, 0), 4);   // and G02 (no column) and the epoch off the grid
  EXPECT_EQ(getNumObsFromElmap(obs, em, -1), 4);  // a NaN elevation never counts
}

}  // namespace
}  // namespace kavro::qc
