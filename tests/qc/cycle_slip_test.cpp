/*
 * Tests cycle-slip detection on single value series and on per-satellite combination tables.
 * DetectCycleSlip takes times, values, optional elevations, one detector setting and a gap limit,
 * and returns the slips, how many values it used, a log with one entry per time, and a spread
 * figure. The cases start from the default MP, GF and MW settings and change one field at a time.
 * SlipInfo::CountSlips counts recorded slips against an elevation mask. CheckCycleSlipOfSeries and
 * CheckCycleSlip turn whole series or an observation data set into per-satellite SlipInfo and
 * QcLog tables.
 */
#include "qc/cycle_slip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qc/qc_test_util.h"
#include "rinex/nav/ephemeris.h"

namespace kavro::qc {
namespace {

const double kNaN = std::nan("");
const Time kT0 = qctest::At(0, 0, 0);

// Offsets go through DurationFromSeconds, so a fraction such as 120.001 s keeps its extra
// millisecond past the 120 s gap limit.
std::vector<Time> secondsFrom0(const std::vector<double>& s) {
  std::vector<Time> t;
  for (double x : s) t.push_back(kT0.Add(DurationFromSeconds(x)));
  return t;
}

// An expected slip: an index into the case's times and the offset the detector should report
// there.
struct SlipAt {
  size_t index;
  double offset;
};

TEST(DetectCycleSlipTest, Detectors) {
  const SlipDetectionOpt mp = DefaultQcOption().SlipDetOptMP, gf = DefaultQcOption().SlipDetOptGF,
                         mw = DefaultQcOption().SlipDetOptMW;
  SlipDetectionOpt offsetSingle = mp;
  offsetSingle.RefPosType = RefPosType::Single;
  struct Case {
    const char* name;
    SlipDetectionOpt opt;
    std::vector<double> seconds, values;
    std::vector<SlipAt> want;
    int used;
  };
  // Worked numbers: MP flags 2.5 against the mean 0 of three zeros, then 4.4 − 2.5 = 1.9 stays
  // under the bound of 2. GF 0.6 m / 10 s = 0.06 m/s exceeds 0.05 m/s. Across the NaN, 0.9 m / 20
  // s = 0.045 m/s does not. Sigma compares 9 with the mean 0.4 of the last four values (1, 0, 1,
  // 0), giving 8.6.
  const Case cases[] = {
      {"all NaN", mp, {0, 30, 60}, {kNaN, kNaN, kNaN}, {}, 0},
      {"the first value is never tested", mp, {0, 30}, {100, 100.5}, {}, 2},
      {"120 s apart are compared", mp, {0, 120}, {0, 10}, {{1, 10}}, 2},
      {"120.001 s apart restart the detector", mp, {0, 120.001}, {0, 10}, {}, 2},
      {"deviation equal to the bound is no slip", mp, {0, 30}, {0, 2}, {}, 2},
      // clang-format off
      {"MP: 2.5 m from the mean; then compared with that value alone", mp, {0, 30, 60, 90, 120},
       {0, 0, 0, 2.5, 4.4}, {{3, 2.5}}, 5},
      // clang-format on
      {"GF: 0.6 m in 10 s is a slip", gf, {0, 10}, {0, 0.6}, {{1, 0.6}}, 2},
      {"GF: 0.4 m in 10 s is not", gf, {0, 10}, {0, 0.4}, {}, 2},
      {"GF: velocity from the last used value, across a NaN", gf, {0, 10, 20}, {0, kNaN, 0.9}, {}, 2},
      {"sigma: no bound at the first two values", mw, {0, 30, 60, 90}, {0, 100, 100.1, 100.2}, {}, 4},
      {"sigma: four rolling deviations", mw, {0, 30, 60, 90, 120, 150}, {0, 1, 0, 1, 0, 9}, {{5, 8.6}}, 6},
      {"single: previous used value survives a restart", offsetSingle, {0, 30, 60}, {0, 3, 6}, {{1, 3}, {2, 3}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto times = secondsFrom0(c.seconds);
    // Empty elevations mean no mask; a gap of more than 120 s restarts the detector.
    const DetectResult r = DetectCycleSlip(times, c.values, {}, c.opt, kSecond * 120);
    ASSERT_EQ(r.Slips.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      // Each slip is matched to the time at the expected index.
      EXPECT_EQ(r.Slips[i].Toc, times[c.want[i].index]);
      EXPECT_NEAR(r.Slips[i].Offset, c.want[i].offset, 1e-9);
      EXPECT_TRUE(std::isnan(r.Slips[i].El));
    }
    EXPECT_EQ(r.Used, c.used);
    ASSERT_EQ(r.Log.Toc.size(), times.size());  // every entry logged
  }
}

// The record fields: detector name, the Threshold setting, the raw offset and the elevation at the
// slip.
TEST(DetectCycleSlipTest, SlipRecord) {
  const SlipDetectionOpt gf = DefaultQcOption().SlipDetOptGF;
  // 1 m over 10 s is 0.1 m/s, above the 0.05 m/s setting, so there is one slip with offset 1.
  const DetectResult r = DetectCycleSlip(secondsFrom0({0, 10}), {1, 2}, {30, 31}, gf, kSecond * 120);
  ASSERT_EQ(r.Slips.size(), 1u);
  EXPECT_EQ(r.Slips[0].DetectionType, "Velocity-Single");
  EXPECT_EQ(r.Slips[0].Threshold, 0.05);  // the setting, not the bound of 0.5 m
  EXPECT_EQ(r.Slips[0].Offset, 1);
  EXPECT_EQ(r.Slips[0].El, 31);  // recorded although the detector has no mask
  SlipDetectionOpt other = gf;
  other.SlipDetectionType = SlipDetectionType::Sigma;
  other.RefPosType = RefPosType::Ra;
  other.Threshold = 0.1;
  // Sigma with the Ra reference is reported as "Sigma-Mean"; 5 lies far from the mean of 0, 0.1
  // and 0.
  const DetectResult s = DetectCycleSlip(secondsFrom0({0, 30, 60, 90}), {0, 0.1, 0, 5}, {}, other, kSecond * 120);
  ASSERT_EQ(s.Slips.size(), 1u);
  EXPECT_EQ(s.Slips[0].DetectionType, "Sigma-Mean");
}

TEST(DetectCycleSlipTest, ElevationMask) {
  SlipDetectionOpt opt = DefaultQcOption().SlipDetOptMP;
  opt.Elmask = 10;
  const auto times = secondsFrom0({0, 30, 60, 90});
  const std::vector<double> values = {0, 50, 0, 50};
  {
    SCOPED_TRACE("9.9 degrees skipped but logged; 10.0 and NaN used");
    // With mask 10, only index 1 (9.9) is skipped. The used values 0, 0, 50 give one slip at index
    // 3, whose elevation is NaN.
    const DetectResult r = DetectCycleSlip(times, values, {20, 9.9, 10.0, kNaN}, opt, kSecond * 120);
    EXPECT_EQ(r.Used, 3);
    ASSERT_EQ(r.Log.Val.size(), 4u);
    EXPECT_EQ(r.Log.Val[1], 50);
    ASSERT_EQ(r.Slips.size(), 1u);
    EXPECT_EQ(r.Slips[0].Toc, times[3]);
    EXPECT_TRUE(std::isnan(r.Slips[0].El));
  }
  {
    SCOPED_TRACE("elevations shorter than the times: no mask, no slip elevation");
    // The two-entry elevation list is ignored, so all four values are used. Each alternation
    // between 0 and 50 is then a slip, three in all.
    const DetectResult r = DetectCycleSlip(times, values, {20, 9.9}, opt, kSecond * 120);
    EXPECT_EQ(r.Used, 4);
    ASSERT_EQ(r.Slips.size(), 3u);
    EXPECT_TRUE(std::isnan(r.Slips[0].El));
  }
}

TEST(DetectCycleSlipTest, LogAndSpread) {
  SlipDetectionOpt opt = DefaultQcOption().SlipDetOptMP;
  const auto times = secondsFrom0({0, 30, 60});
  const DetectResult r = DetectCycleSlip(times, {1, 2, 3}, {}, opt, kSecond * 120);
  // Mean and standard deviation as they stood before each value.
  EXPECT_EQ(r.Log.Mean, (std::vector<double>{0, 1, 1.5}));
  EXPECT_TRUE(std::isnan(r.Log.Std[0]));
  EXPECT_TRUE(std::isnan(r.Log.Std[1]));
  EXPECT_DOUBLE_EQ(r.Log.Std[2], 0.5);
  EXPECT_DOUBLE_EQ(r.Std, std::sqrt(2.0 / 3));
  // The spread sums the rolling updates, so a narrow window gives less than the whole series.
  opt.WindowSize = 2;
  EXPECT_DOUBLE_EQ(DetectCycleSlip(times, {1, 2, 3}, {}, opt, kSecond * 120).Std, std::sqrt(1.25 / 3));
  // After the NaNs only one value is used, and no spread can be formed from one value.
  EXPECT_TRUE(std::isnan(DetectCycleSlip(times, {1, kNaN, kNaN}, {}, opt, kSecond * 120).Std));
}

TEST(CountSlipsTest, MaskInclusiveNaNCounted) {
  SlipInfo si;
  // The last field is the slip's elevation. With mask 10, the 10.0 and the NaN are counted and
  // 9.99 is not, which gives 2.
  si.MP1 = {{kT0, "", 0, 0, 10.0}, {kT0, "", 0, 0, 9.99}, {kT0, "", 0, 0, kNaN}};
  si.GF = {{kT0, "", 0, 0, 45}};
  si.IOD1 = {{kT0, "", 0, 0, 5}};
  si.CountSlips(10);
  EXPECT_EQ(si.NumSlipMP1, 2);
  EXPECT_EQ(si.NumSlipMP2, 0);
  EXPECT_EQ(si.NumSlipGF, 1);
  EXPECT_EQ(si.NumSlipIOD1, 0);
}

// Series of one satellite built by hand: MP1 jumps by 5 m at entry 3, GF and IOD1 by 2 m (the
// geometry-free bound is 0.05 m/s over 30 s, 1.5 m).
std::map<common::PRN, lc::LinearCombData> handSeries(const std::vector<double>& el) {
  // MP1 steps from −0.1 to 5 at 90 s, well beyond its bound. GF and IOD1 step by 2 m in 30 s,
  // which is 0.067 m/s against 0.05 m/s. MP2 stays flat, and MP5 is all NaN.
  lc::LinearCombData d;
  d.Toc = secondsFrom0({0, 30, 60, 90, 120});
  d.MP1 = {0, 0.1, -0.1, 5, 5};
  d.MP2 = {0, 0, 0, 0, 0};
  d.MP5 = {kNaN, kNaN, kNaN, kNaN, kNaN};
  d.GF = {0, 0.01, 0.02, 2.02, 2.03};
  d.MW = {0, 0.1, -0.1, 0, 0.1};
  d.IOD1 = {0, 0.01, 0.02, 2.02, 2.03};
  d.Az = {1, 2, 3, 4, 5};
  d.El = el;
  return {{common::MakePRN(common::kSysGPS, 5), d}};
}

TEST(CheckCycleSlipTest, Tables) {
  const common::PRN g05 = common::MakePRN(common::kSysGPS, 5), g07 = common::MakePRN(common::kSysGPS, 7);
  QcOption opt;
  // G07 is asked for but has no series; it must still get an entry in both tables. Index 2 of G05
  // lies at −2 degrees.
  const auto [slips, logs] = CheckCycleSlipOfSeries(handSeries({20, 20, -2, 30, 30}), {g05, g07}, opt);
  ASSERT_EQ(slips.size(), 2u);
  ASSERT_EQ(logs.size(), 2u);
  {
    SCOPED_TRACE("a satellite without combinations: empty records");
    const SlipInfo& s = slips.at(g07);
    EXPECT_TRUE(s.MP1.empty());
    EXPECT_EQ(s.NumMP1, 0);
    EXPECT_TRUE(logs.at(g07).MP1.Toc.empty());
    EXPECT_EQ(logs.at(g07).NumGF, 0);
  }
  const SlipInfo& s = slips.at(g05);
  const QcLog& l = logs.at(g05);
  ASSERT_EQ(s.MP1.size(), 1u);
  EXPECT_EQ(s.MP1[0].Toc, kT0.Add(kSecond * 90));
  EXPECT_EQ(s.GF.size(), 1u);
  EXPECT_EQ(s.IOD1.size(), 1u);  // judged as GF is
  EXPECT_TRUE(s.MP2.empty());
  // The detectors use the value at -2 degrees (mask 0 tests nothing); the summary's counts do
  // not count values below the horizon.
  EXPECT_EQ(s.NumMP1, 5);
  // The −2 degree value is left out of the log's count, while the detectors used all five values.
  EXPECT_EQ(l.NumMP1, 4);
  EXPECT_EQ(l.NumMP5, 0);
  EXPECT_TRUE(std::isnan(s.StdMP5));
  EXPECT_EQ(l.Az, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(l.MP1.Toc.size(), 5u);
  EXPECT_EQ(s.NumSlipMP1, 1);  // at 30 degrees, above the count mask of 10
}

// With an Offset detector and threshold 5, the 2 m steps in GF and IOD1 no longer count, but the
// 5.1 m MP1 step still does.
TEST(CheckCycleSlipTest, IodFollowsTheGeometryFreeSettings) {
  const common::PRN g05 = common::MakePRN(common::kSysGPS, 5);
  QcOption opt;
  opt.SlipDetOptGF.SlipDetectionType = SlipDetectionType::Offset;
  opt.SlipDetOptGF.Threshold = 5;
  const auto [slips, logs] = CheckCycleSlipOfSeries(handSeries({20, 20, 20, 20, 20}), {g05}, opt);
  EXPECT_TRUE(slips.at(g05).GF.empty());
  EXPECT_TRUE(slips.at(g05).IOD1.empty());
  EXPECT_EQ(slips.at(g05).MP1.size(), 1u);
}

TEST(CheckCycleSlipTest, WithoutElevationsEveryValueCounts) {
  const common::PRN g05 = common::MakePRN(common::kSysGPS, 5);
  QcOption opt;
  opt.SlipDetOptMP.Elmask = 15;
  // NaN elevations pass a mask of 15, so all five values are counted and the slip is kept.
  const auto [slips, logs] = CheckCycleSlipOfSeries(handSeries({kNaN, kNaN, kNaN, kNaN, kNaN}), {g05}, opt);
  EXPECT_EQ(logs.at(g05).NumMP1, 5);
  EXPECT_EQ(slips.at(g05).NumSlipMP1, 1);  // a slip without elevation is counted
}

TEST(CheckCycleSlipTest, FromAnObservationDataSet) {
  // Two runs on the same data give equal tables; the satellites are those of the data set.
  rinex::ObsD obs = qctest::DataSet({{common::kSysGPS, qctest::Codes({"C1C", "L1C", "C2W", "L2W"})}});
  for (int i = 0; i < 4; ++i) {
    obs.Data.push_back(qctest::Epoch(
        kT0.Add(kSecond * (30 * i)),
        {qctest::Sat("G05", {2e7 + i, 1.05e8 + i, 2e7 + i, 8.2e7 + i}), qctest::Sat("G07", {2e7, kNaN, 2e7, kNaN})}));
  }
  // The two runs use an empty ephemeris, so no satellite angles are available.
  const auto a = CheckCycleSlip(obs, rinex::Ephemeris(), QcOption());
  const auto b = CheckCycleSlip(obs, rinex::Ephemeris(), QcOption());
  ASSERT_EQ(a.first.size(), 2u);
  EXPECT_EQ(a.second.at(common::MakePRN(common::kSysGPS, 5)).MP1.Val,
            b.second.at(common::MakePRN(common::kSysGPS, 5)).MP1.Val);
  EXPECT_EQ(a.first.at(common::MakePRN(common::kSysGPS, 5)).NumMW, 4);
  EXPECT_EQ(a.first.at(common::MakePRN(common::kSysGPS, 7)).NumMW, 0);
}

}  // namespace
}  // namespace kavro::qc
