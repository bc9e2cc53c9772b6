#include "rcvclk/clock_jump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/freq.h"
#include "common/log.h"
#include "qc/qc_test_util.h"
#include "support/log_capture.h"

namespace kavro::rcvclk {
namespace {

using qctest::At;
using qctest::Codes;
using qctest::Epoch;
using qctest::Sat;

constexpr double kC = common::kSpeedOfLight;
constexpr double kMs = 0.001;
const double kLambda1 = kC / 1575.42e6;

// Four GPS satellites with C1C and L1C whose ranges grow by 100 m per epoch; codeJump and
// phaseJump (s of light travel) are added from epoch jumpAt on.
rinex::ObsD fourSats(const std::vector<Time>& times, size_t jumpAt = SIZE_MAX, double codeJump = 0,
                     double phaseJump = 0) {
  rinex::ObsD obs = qctest::DataSet({{common::kSysGPS, Codes({"C1C", "L1C"})}});
  for (size_t e = 0; e < times.size(); ++e) {
    std::vector<rinex::SatObs> sats;
    for (int s = 1; s <= 4; ++s) {
      const double range = 2e7 + 1e5 * s + 100.0 * static_cast<double>(e);
      const double cj = e >= jumpAt ? codeJump * kC : 0, pj = e >= jumpAt ? phaseJump * kC : 0;
      sats.push_back(Sat(Sprintf("G%02d", s), {range + cj, (range + pj) / kLambda1}));
    }
    obs.Data.push_back(Epoch(times[e], std::move(sats)));
  }
  return obs;
}

void expectSchedule(const std::vector<ClkJump>& got, const std::vector<ClkJump>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Epoch, want[i].Epoch);
    EXPECT_DOUBLE_EQ(got[i].TotalMsec, want[i].TotalMsec);
    EXPECT_DOUBLE_EQ(got[i].TotalMsecr, want[i].TotalMsecr);
    EXPECT_DOUBLE_EQ(got[i].TotalMsecp, want[i].TotalMsecp);
  }
}

// Time tags equal, values equal within tol (m or cycles); blanks in the same places.
void expectSameData(const rinex::ObsD& got, const rinex::ObsD& want, double tol) {
  ASSERT_EQ(got.Data.size(), want.Data.size());
  for (size_t e = 0; e < got.Data.size(); ++e) {
    ASSERT_EQ(got.Data[e].TT, want.Data[e].TT) << "epoch " << e;
    ASSERT_EQ(got.Data[e].Satobss.size(), want.Data[e].Satobss.size());
    for (size_t s = 0; s < got.Data[e].Satobss.size(); ++s) {
      const auto a = got.Data[e].Satobss[s].Data();
      const auto b = want.Data[e].Satobss[s].Data();
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(b[k])) {
          ASSERT_TRUE(std::isnan(a[k])) << "epoch " << e << " sat " << s << " value " << k;
        } else {
          ASSERT_NEAR(a[k], b[k], tol) << "epoch " << e << " sat " << s << " value " << k;
        }
      }
    }
  }
}

TEST(CorrClockTest, FirstEpochOffByOneMillisecond) {
  const std::vector<Time> t = {At(0, 0, 0, 1'000'000), At(0, 0, 30, 1'000'000), At(0, 1, 0, 1'000'000)};
  rinex::ObsD obs = fourSats(t);
  const rinex::ObsD before = obs;
  expectSchedule(CorrClock(obs, 2, 300), {{t[0], kMs, kMs, kMs}});
  for (size_t e = 0; e < t.size(); ++e) {
    EXPECT_EQ(obs.Data[e].TT, t[e].Add(-kMillisecond));
    const auto v = obs.Data[e].Satobss[0].Data();
    const auto v0 = before.Data[e].Satobss[0].Data();
    EXPECT_NEAR(v[0], v0[0] - 299792.458, 1e-6);
    EXPECT_NEAR(v[1], v0[1] - 299792.458 / kLambda1, 1e-6);
  }
}

TEST(CorrClockTest, ReturnToTheSecond) {
  struct Case {
    const char* name;
    Time back;        // epoch at which the time tag comes back to the second
    double codeStep;  // s of light travel, from that epoch on
    double phaseStep;
    double wantR, wantP;  // totals of the entry at that epoch
  };
  const Case cases[] = {
      {"range step, not at a full hour", At(11, 59, 30), -kMs, 0, 0, kMs},
      {"range and phase step at a full hour", At(12, 0, 0), kMs, kMs, 0, 2 * kMs},
      {"1.6 ms code step rounds to 2 at a full hour", At(12, 0, 0), 0.0016, kMs, 0, kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time first = c.back.Add(-kSecond * 60), offset = c.back.Add(-kSecond * 30).Add(kMillisecond);
    rinex::ObsD obs = fourSats({first, offset, c.back}, 2, c.codeStep, c.phaseStep);
    expectSchedule(CorrClock(obs, 2, 300), {{offset, kMs, kMs, kMs}, {c.back, 0, c.wantR, c.wantP}});
  }
}

TEST(CorrClockTest, OffsetAfterAGapRestartsTheRangeTotal) {
  const Time late = At(0, 10, 0, 1'000'000);
  rinex::ObsD obs = fourSats({At(0, 0, 0), late});
  expectSchedule(CorrClock(obs, 2, 300), {{late, kMs, 0, 0}});
}

TEST(CorrClockTest, GapRestartsOnlyTheRangeTotal) {
  // 1 ms from the first epoch on (all three totals), then 2 ms after a gap: the range total
  // starts afresh, the phase total keeps its millisecond.
  const Time late = At(0, 10, 0, 2'000'000);
  rinex::ObsD obs = fourSats({At(0, 0, 0, 1'000'000), At(0, 0, 30, 1'000'000), late});
  expectSchedule(CorrClock(obs, 2, 300), {{At(0, 0, 0, 1'000'000), kMs, kMs, kMs}, {late, 2 * kMs, 0, kMs}});
}

TEST(CorrClockTest, OffsetsOfNoWholeMillisecondAreLeftAlone) {
  // A constant 0.44 s offset (a smartphone's sampling) and one that drifts by 0.1 us.
  const std::vector<Time> t = {At(0, 0, 0, 442'760'200), At(0, 0, 1, 442'760'300), At(0, 0, 2, 442'760'300)};
  rinex::ObsD obs = fourSats(t);
  const rinex::ObsD before = obs;
  testing::LogCapture log;
  EXPECT_TRUE(CorrClock(obs, 2, 300).empty());
  expectSameData(obs, before, 0);
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(
      log.Contains("time tags of 3 epochs lie off the 1s sampling grid by no whole number of milliseconds "
                   "(first at 2020-06-25 00:00:00.4427602 +0000 UTC: +0.4427602 s)"))
      << log.All();
}

TEST(ClockOffsetTest, Cases) {
  struct Case {
    const char* name;
    double grid;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"on the grid", 0, 0.0},
      {"1 ms", 0.001, 0.001},
      {"minus 5 ms", -0.005, -0.005},
      {"0.1 us below 1 ms", 0.0009999, 0.001},
      {"0.2 us early is on the grid", -0.0000002, 0.0},
      {"2 us off", 0.000998, std::nullopt},
      {"half a millisecond", 0.0005, std::nullopt},
      {"a smartphone's offset", 0.4427602, std::nullopt},
      {"100 ms off a 5 Hz grid", -0.1, -0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ClockOffset(c.grid);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-15);
    }
  }
}

TEST(CorrClockTest, EmptyDataSet) {
  rinex::ObsD obs;
  EXPECT_TRUE(CorrClock(obs, 2, 300).empty());
  EXPECT_TRUE(SmoothRange(obs, 2, 300).empty());
  SmoothTimeTag(obs, 300);
  EXPECT_TRUE(obs.Data.empty());
}

TEST(SmoothRangeTest, Steps) {
  struct Case {
    const char* name;
    double codeStep, phaseStep;
    std::vector<ClkJump> want;  // epoch filled in below
  };
  const std::vector<Time> t = {At(0, 0, 0), At(0, 0, 30), At(0, 1, 0), At(0, 1, 30)};
  const Case cases[] = {
      {"range jump", kMs, 0, {{t[2], kMs, kMs, 0}}},
      {"phase jump", 0, -kMs, {{t[2], -kMs, 0, -kMs}}},
      {"range and phase together", kMs, kMs, {{t[2], kMs, kMs, kMs}}},
      {"range and phase disagree: entry, totals unchanged", kMs, 2 * kMs, {{t[2], 0, 0, 0}}},
      {"below the threshold", 0.0008, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = fourSats(t, 2, c.codeStep, c.phaseStep);
    expectSchedule(SmoothRange(obs, 2, 300), c.want);
  }
}

TEST(SmoothRangeTest, RangeJumpMovedIntoTheTimeTags) {
  const std::vector<Time> t = {At(0, 0, 0), At(0, 0, 30), At(0, 1, 0), At(0, 1, 30)};
  const rinex::ObsD clean = fourSats(t);
  rinex::ObsD obs = fourSats(t, 2, kMs, 0);
  SmoothRange(obs, 2, 300);
  rinex::ObsD want = clean;
  for (size_t e = 2; e < t.size(); ++e) want.Data[e].TT = t[e].Add(-kMillisecond);
  expectSameData(obs, want, 1e-6);
}

TEST(SmoothRangeTest, StepAcrossALongGapIsNotTested) {
  rinex::ObsD obs = fourSats({At(0, 0, 0), At(0, 10, 0), At(0, 10, 30)}, 1, kMs, 0);
  EXPECT_TRUE(SmoothRange(obs, 2, 300).empty());
}

TEST(SmoothTimeTagTest, HoldsTheFirstOffset) {
  const std::vector<Time> t = {At(0, 0, 0, 2'000'000), At(0, 0, 30, 2'000'000), At(0, 1, 0, 3'000'000)};
  rinex::ObsD obs = fourSats(t);
  const rinex::ObsD before = obs;
  SmoothTimeTag(obs, 300);
  EXPECT_EQ(obs.Data[0].TT, t[0]);
  EXPECT_EQ(obs.Data[1].TT, t[1]);
  EXPECT_EQ(obs.Data[2].TT, t[2].Add(-kMillisecond));
  EXPECT_DOUBLE_EQ(obs.Data[1].Satobss[0].Data()[0], before.Data[1].Satobss[0].Data()[0]);
  EXPECT_NEAR(obs.Data[2].Satobss[0].Data()[0], before.Data[2].Satobss[0].Data()[0] - kC * kMs, 1e-6);
}

TEST(SmoothTimeTagTest, SubMicrosecondDriftMovesNothing) {
  // A time tag 0.2 us early (as 5 Hz receivers write 42.3999998): the tag cannot move by less
  // than a microsecond, so neither may the ranges (0.2 us are 60 m).
  const std::vector<Time> t = {At(0, 0, 0), At(0, 0, 1, 999'999'800), At(0, 0, 3)};
  rinex::ObsD obs = fourSats(t);
  const rinex::ObsD before = obs;
  SmoothTimeTag(obs, 300);
  expectSameData(obs, before, 0);
}

TEST(SmoothTimeTagTest, GapStartsAStretchOnTheGrid) {
  const std::vector<Time> t = {At(0, 0, 0, 2'000'000), At(0, 10, 0, 2'000'000), At(0, 10, 30, 2'000'000)};
  rinex::ObsD obs = fourSats(t);
  SmoothTimeTag(obs, 300);
  EXPECT_EQ(obs.Data[0].TT, t[0]);  // the first epoch never moves
  EXPECT_EQ(obs.Data[1].TT, At(0, 10, 0));
  EXPECT_EQ(obs.Data[2].TT, At(0, 10, 30));
}

TEST(CalcJumpsInDataTest, OutlierRejection) {
  const rinex::ObsD base = qctest::DataSet({{common::kSysGPS, Codes({"C1C"})}});
  struct Case {
    const char* name;
    std::vector<double> steps;
    double want;
  };
  const Case cases[] = {
      {"two steps: none rejected", {kMs, 5 * kMs}, 3 * kMs},
      // Steps all equal have no outlier: a clean clock jump seen by every satellite.
      {"equal steps all kept", {kMs, kMs, kMs}, kMs},
      {"one outlier among six", {0, 0, 0, 0, 0, 0.01}, 0},
      {"no steps", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<rinex::SatObs> prev, cur;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string prn = Sprintf("G%02d", i + 1);
      prev.push_back(Sat(prn, {2e7}));
      cur.push_back(Sat(prn, {2e7 + c.steps[i] * kC}));
    }
    const auto [dr, dp] =
        calcJumpsInData(Epoch(At(0, 0, 30), cur), Epoch(At(0, 0, 0), prev), base.HeaderData.ObsTypes, {}, 2);
    EXPECT_NEAR(dr, c.want, 1e-12);
    EXPECT_EQ(dp, 0);
  }
}

TEST(CalcJumpsInDataTest, BlankZeroAndUnpairedValuesAreNoSteps) {
  const common::ObsTypes types = qctest::TypesOf({{common::kSysGPS, Codes({"C1C", "C2W"})}});
  // G01: C2W blank before, zero after (both "not observed"); G02 only in the current epoch;
  // G03 has a list shorter than the code list.
  const auto prev = Epoch(At(0, 0, 0), {Sat("G01", {2e7, NAN}), Sat("G03", {2e7})});
  const auto cur = Epoch(At(0, 0, 30), {Sat("G01", {2e7 + kMs * kC, 0}), Sat("G02", {3e7, 3e7}), Sat("G03", {2e7})});
  const auto [dr, dp] = calcJumpsInData(cur, prev, types, {}, 2);
  EXPECT_NEAR(dr, kMs / 2, 1e-12);  // G01 C1C and G03 C1C only
  EXPECT_EQ(dp, 0);
}

TEST(CorrectClockJumpsTest, EntryMatchingNoEpochLeavesTheRest) {
  const std::vector<Time> t = {At(0, 0, 0), At(0, 0, 30), At(0, 1, 0)};
  rinex::ObsD obs = fourSats(t);
  const rinex::ObsD before = obs;
  ASSERT_TRUE(correctClockJumps(obs.Data, {{At(0, 0, 15), kMs, kMs, kMs}}, obs.HeaderData.ObsTypes, {}));
  expectSameData(obs, before, 0);
}

TEST(CorrectClockJumpsTest, SegmentsAndZeros) {
  const std::vector<Time> t = {At(0, 0, 0), At(0, 0, 30), At(0, 1, 0), At(0, 1, 30)};
  rinex::ObsD obs = fourSats(t);
  obs.Data[2].Satobss[0].SetVal(0, 0, 0, 0);  // a range written as 0.000: not observed
  const rinex::ObsD before = obs;
  ASSERT_TRUE(
      correctClockJumps(obs.Data, {{t[1], kMs, kMs, 0}, {t[3], 2 * kMs, 0, 2 * kMs}}, obs.HeaderData.ObsTypes, {}));
  EXPECT_EQ(obs.Data[0].TT, t[0]);
  EXPECT_EQ(obs.Data[1].TT, t[1].Add(-kMillisecond));
  EXPECT_EQ(obs.Data[2].TT, t[2].Add(-kMillisecond));
  EXPECT_EQ(obs.Data[3].TT, t[3].Add(-(kMillisecond * 2)));
  EXPECT_EQ(obs.Data[2].Satobss[0].Data()[0], 0);
  EXPECT_NEAR(obs.Data[2].Satobss[1].Data()[0], before.Data[2].Satobss[1].Data()[0] - kC * kMs, 1e-6);
  EXPECT_DOUBLE_EQ(obs.Data[2].Satobss[1].Data()[1], before.Data[2].Satobss[1].Data()[1]);
  EXPECT_DOUBLE_EQ(obs.Data[3].Satobss[1].Data()[0], before.Data[3].Satobss[1].Data()[0]);
  EXPECT_NEAR(obs.Data[3].Satobss[1].Data()[1], before.Data[3].Satobss[1].Data()[1] - 2 * kC * kMs / kLambda1, 1e-6);
}

TEST(CorrectClockJumpsTest, TotalThatIsNoDurationStops) {
  rinex::ObsD obs = fourSats({At(0, 0, 0), At(0, 0, 30)});
  const rinex::ObsD before = obs;
  auto st = correctClockJumps(obs.Data, {{At(0, 0, 0), NAN, 0, 0}}, obs.HeaderData.ObsTypes, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "not a duration: \"NaNs\"");
  expectSameData(obs, before, 0);
}

TEST(GridOffsetTest, Cases) {
  struct Case {
    const char* name;
    Time t;
    Duration grid;
    double want;
  };
  const Case cases[] = {
      {"1 s grid, 1 ms late", At(0, 0, 0, 1'000'000), kSecond, 0.001},
      {"1 s grid, 1 ms early", At(0, 0, 59, 999'000'000), kSecond, -0.001},
      {"1 s grid, half a second rounds up", At(0, 0, 0, 500'000'000), kSecond, -0.5},
      {"5 Hz on the grid", At(0, 0, 42, 400'000'000), kMillisecond * 200, 0},
      {"5 Hz 0.2 us early", At(0, 0, 42, 399'999'800), kMillisecond * 200, -0.0000002},
      {"5 Hz off by half a step", At(0, 0, 43, 300'000'000), kMillisecond * 200, -0.1},
      {"5 Hz 1 ms late", At(0, 0, 42, 201'000'000), kMillisecond * 200, 0.001},
      {"0.3 s grid meets the next second", At(0, 0, 0, 999'000'000), kMillisecond * 300, -0.001},
      {"0.3 s grid from the second before", At(0, 0, 0, 601'000'000), kMillisecond * 300, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(GridOffset(c.t, c.grid), c.want, 1e-12);
  }
}

// ---- real files ----

// Adds a receiver clock jump of 1 ms from epoch k on: with timeTag, the time tags move with
// it (as receivers that shift their epochs write it), codes and phases by 1 ms of light travel;
// without, only the codes step (as receivers that keep their epochs on the second write it).
void injectJump(rinex::ObsD& obs, size_t k, bool timeTag) {
  const common::GloFreqNumber none;
  for (size_t e = k; e < obs.Data.size(); ++e) {
    rinex::ObsData& ep = obs.Data[e];
    if (timeTag) ep.TT = ep.TT.Add(kMillisecond);
    for (auto& so : ep.Satobss) {
      const auto& codes = obs.HeaderData.ObsTypes.at(so.Satsys());
      auto v = so.Data();
      for (size_t i = 0; i < codes.size() && i < v.size(); ++i) {
        if (std::isnan(v[i]) || v[i] == 0) continue;
        if (codes[i].Type.View() == "C" || codes[i].Type.View() == "P") v[i] += kC * kMs;
        if (timeTag && codes[i].Type.View() == "L") v[i] += kC * kMs / common::GetWavelen(so.PRN(), codes[i], none);
      }
    }
  }
}

const char* kNoJumps = "obs-rinex2/arlm200a.15o";

// The three methods with the settings of the quality check (SmoothTimeTag gives no schedule).
const std::pair<const char*, std::vector<ClkJump> (*)(rinex::ObsD&)> kMethods[] = {
    {"CorrClock", [](rinex::ObsD& o) { return CorrClock(o, 2, 300); }},
    {"SmoothRange", [](rinex::ObsD& o) { return SmoothRange(o, 2, 300); }},
    {"SmoothTimeTag",
     [](rinex::ObsD& o) {
       SmoothTimeTag(o, 300);
       return std::vector<ClkJump>();
     }},
};

TEST(ClockJumpRealTest, FileWithoutJumpsUnchanged) {
  auto read = qctest::ReadData(kNoJumps);
  KAVRO_REQUIRE_DATA(testing::DataFile(kNoJumps));
  ASSERT_TRUE(read) << read.error().What();
  for (const auto& [name, method] : kMethods) {
    SCOPED_TRACE(name);
    rinex::ObsD obs = *read;
    EXPECT_TRUE(method(obs).empty());
    expectSameData(obs, *read, 0);
  }
}

TEST(ClockJumpRealTest, InjectedJumpCorrectedAtTheJump) {
  auto read = qctest::ReadData(kNoJumps);
  KAVRO_REQUIRE_DATA(testing::DataFile(kNoJumps));
  ASSERT_TRUE(read) << read.error().What();
  const size_t k = 60;
  const Time jumpAt = read->Data[k].TT;

  // Time tags and values moved together: each method brings back the file as it was.
  const Time tagged = jumpAt.Add(kMillisecond);
  for (const auto& [name, method] : kMethods) {
    SCOPED_TRACE(std::string("time-tag jump, ") + name);
    rinex::ObsD obs = *read;
    injectJump(obs, k, true);
    const std::vector<ClkJump> schedule = method(obs);
    // SmoothTimeTag returns no schedule.
    if (name != std::string_view("SmoothTimeTag")) expectSchedule(schedule, {{tagged, kMs, kMs, kMs}});
    expectSameData(obs, *read, 1e-6);
  }

  // A range jump: the smoothing takes it out of the codes and into the time tags; the
  // time-tag methods see nothing to follow.
  rinex::ObsD obs = *read;
  injectJump(obs, k, false);
  expectSchedule(SmoothRange(obs, 2, 300), {{jumpAt, kMs, kMs, 0}});
  rinex::ObsD want = *read;
  for (size_t e = k; e < want.Data.size(); ++e) want.Data[e].TT = want.Data[e].TT.Add(-kMillisecond);
  expectSameData(obs, want, 1e-6);

  rinex::ObsD untouched = *read;
  injectJump(untouched, k, false);
  const rinex::ObsD injected = untouched;
  EXPECT_TRUE(CorrClock(untouched, 2, 300).empty());
  expectSameData(untouched, injected, 0);
}

TEST(ClockJumpRealTest, ReceiverThatMovesItsTimeTags) {
  // Station 0759 of RTKLIB's test data: its time tags step by 1 ms every twelve minutes.
  const char* rel = "obs-rinex2/07590920.05o";
  auto read = qctest::ReadData(rel);
  KAVRO_REQUIRE_DATA(testing::DataFile(rel));
  ASSERT_TRUE(read) << read.error().What();
  rinex::ObsD obs = *read;
  const auto at = [](int mm, int ss, int ms) { return Time::Date(2005, 4, 2, 0, mm, ss, ms * 1'000'000); };
  expectSchedule(CorrClock(obs, 2, 300), {{at(9, 30, 1), kMs, kMs, kMs},
                                          {at(21, 30, 2), 2 * kMs, 2 * kMs, 2 * kMs},
                                          {at(33, 0, 3), 3 * kMs, 3 * kMs, 3 * kMs},
                                          {at(45, 0, 4), 4 * kMs, 4 * kMs, 4 * kMs},
                                          {at(57, 0, 5), 5 * kMs, 5 * kMs, 5 * kMs}});
  for (const auto& ep : obs.Data) EXPECT_EQ(ep.TT.Nanosecond(), 0) << ep.TT.String();
  EXPECT_TRUE(SmoothRange(*read, 2, 300).empty()) << "codes follow the time tags: no range jump";
}

TEST(ClockJumpRealTest, HighRateFilesUnchanged) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool smoothRangeOnly;
  };
  const Case cases[] = {
      {"1 Hz", testing::DataFile("crinex3/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz"), false},
      {"5 Hz on its grid", testing::FixtureFile("rcvclk/berlin_5hz.obs"), false},
      // The whole Berlin file has epochs off the 5 Hz grid (43.3 s): only the range smoothing
      // leaves it alone, the time-tag methods warn (tested below).
      {"5 Hz irregular", testing::DataFile("obs-rinex2/Berlin_Potsdamer_Platz.obs"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty() || !std::filesystem::exists(c.path)) {
      std::cout << "skipped, real data not found: " << c.path << "\n";
      continue;
    }
    auto read = rinex::MergeObsFiles({c.path.string()}, "");
    ASSERT_TRUE(read) << read.error().What();
    testing::LogCapture log;
    {
      rinex::ObsD obs = *read;
      EXPECT_TRUE(SmoothRange(obs, 2, 300).empty());
      expectSameData(obs, *read, 0);
    }
    if (c.smoothRangeOnly) continue;
    {
      rinex::ObsD obs = *read;
      CorrClock(obs, 2, 300);
      expectSameData(obs, *read, 0);
    }
    {
      rinex::ObsD obs = *read;
      SmoothTimeTag(obs, 300);
      expectSameData(obs, *read, 0);
    }
    EXPECT_TRUE(log.Warnings().empty()) << log.All();
  }
}

TEST(ClockJumpRealTest, SmartphoneTimeTagsUnchanged) {
  // An Android logger's 1 Hz file: every tag 0.44 s past the second, drifting by microseconds,
  // ranges that agree with the tags. Moving the tags onto the second would put every range
  // 132,000 km short.
  const char* rel = "obs-rinex3/GEOP092I.24o.gz";
  auto read = qctest::ReadData(rel);
  KAVRO_REQUIRE_DATA(testing::DataFile(rel));
  ASSERT_TRUE(read) << read.error().What();
  rinex::ObsD obs = *read;
  testing::LogCapture log;
  EXPECT_TRUE(CorrClock(obs, 2, 300).empty());
  expectSameData(obs, *read, 0);
  EXPECT_EQ(log.Warnings().size(), 1u) << log.All();
}

TEST(ClockJumpRealTest, OffsetsOffTheGridAreWarnedAbout) {
  const auto path = testing::DataFile("obs-rinex2/Berlin_Potsdamer_Platz.obs");
  KAVRO_REQUIRE_DATA(path);
  auto read = rinex::MergeObsFiles({path.string()}, "");
  ASSERT_TRUE(read) << read.error().What();
  testing::LogCapture log;
  CorrClock(*read, 2, 300);
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(log.Contains("lie more than 5ms off the 200ms sampling grid (first at 2016-06-06 11:10:41.7 +0000 UTC"))
      << log.All();
}

}  // namespace
}  // namespace kavro::rcvclk
