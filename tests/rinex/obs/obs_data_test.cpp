// The observation data model: satellite records, counts, the interval guess and time scales.

#include "rinex/obs/obs_data.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rinex/obs/obs_reader.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using common::SatSys;

// Builds one satellite record whose values all carry zero loss-of-lock and strength flags, as GPS
// unless another system is given.
SatObs sat(int num, std::vector<double> vals, SatSys sys = common::kSysGPS) {
  SatObs s(common::MakePRN(sys, num), sys);
  for (double v : vals) s.AddVal(v, 0, 0);
  return s;
}

TEST(SatObsTest, ValSetValNewIndex) {
  const double nan = std::nan("");
  SatObs s(common::MakePRN(common::kSysGPS, 1), common::kSysGPS);
  s.AddVal(10, '1', '5');
  s.AddVal(nan, ' ', 0);
  s.AddVal(30, 0, '9');
  // Reading an index past the end yields a zero value with zero flags rather than failing.
  EXPECT_EQ(s.Val(5), std::make_tuple(0.0, char(0), char(0)));
  // Writing past the end changes nothing; the size check on the next line shows it does not grow
  // the record.
  s.SetVal(5, 1, '1', '1');
  EXPECT_EQ(s.size(), 3u);
  // Each entry names the old index that fills that new slot, so old 2 goes to slot 0 and old 0 to
  // slot 2; -1 leaves a NaN slot with zero flags, as the checks on Data()[1] show.
  int n = s.NewIndex(std::vector<int>{2, -1, 0});
  EXPECT_EQ(n, 2);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.Val(0), std::make_tuple(30.0, char(0), '9'));
  EXPECT_TRUE(std::isnan(s.Data()[1]));
  EXPECT_EQ(s.LLI(1), 0);
  EXPECT_EQ(s.SS(1), 0);
  EXPECT_EQ(s.Val(2), std::make_tuple(10.0, '1', '5'));
}

// Records that share one epoch block stay valid on their own: copies, moves out of the epoch,
// growth, and the epoch going away first.
TEST(SatObsTest, SharedStorageOutlivesTheEpoch) {
  auto path = kavro::testing::FixtureFile("rinex/obs_mixed_304.rnx");
  auto obs = ReadObsFile(path.string());
  ASSERT_TRUE(obs.has_value());
  // The copy and the grown record are taken while the epoch still exists; the move takes its
  // source out of the epoch's vector.
  SatObs copy = obs->Data[0].Satobss[0];
  SatObs moved = std::move(obs->Data[0].Satobss[1]);
  SatObs grown = obs->Data[0].Satobss[2];
  grown.AddVal(5.5, '1', 0);
  // Writing the original after copying must not reach the copy, so the check on copy.Data()[0]
  // still expects the value read from the fixture.
  obs->Data[0].Satobss[0].SetVal(0, -1, 0, 0);  // the original changes, not the copy
  obs->Data.clear();
  EXPECT_EQ(copy.Data()[0], 20000000.123);
  EXPECT_EQ(copy.SS(0), '7');
  EXPECT_EQ(moved.PRN().String(), "R05");
  EXPECT_EQ(moved.Data()[1], 99000000.0);
  ASSERT_EQ(grown.size(), 5u);
  EXPECT_EQ(grown.Data()[0], 21000000.321);
  EXPECT_EQ(grown.Val(4), std::make_tuple(5.5, '1', char(0)));
}

TEST(SatObsTest, Flags) {
  SatObs s;
  // Eleven values whose flags are the digits and a blank, stored as given; a twelfth with zero
  // flags follows.
  for (char c : std::string("0123456789 ")) s.AddVal(1, c, c);
  s.AddVal(1, 0, 0);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(s.LLI(i), "0123456789 "[i]);
    EXPECT_EQ(s.SS(i), "0123456789 "[i]);
  }
  EXPECT_EQ(s.LLI(11), 0);
  // Only the loss-of-lock flag changes; the strength flag at index 0 keeps '0'.
  s.SetLLI(0, '5');
  EXPECT_EQ(s.LLI(0), '5');
  EXPECT_EQ(s.SS(0), '0');
}

// Every epoch holds G05 with only C1C, R02 with no value and G01 with both; the header lists codes
// for GPS only.
ObsD dataSet(std::vector<double> seconds) {
  ObsD d;
  d.HeaderData.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C")};
  for (double s : seconds) {
    ObsData e;
    e.TT = Time::Date(2020, 1, 1, 0, 0, 0, 0).Add(DurationFromSeconds(s));
    e.Satobss.push_back(sat(5, {1, std::nan("")}));
    e.Satobss.push_back(sat(2, {std::nan(""), std::nan("")}, common::kSysGLO));
    e.Satobss.push_back(sat(1, {1, 2}));
    e.NumSat = 3;
    d.Data.push_back(std::move(e));
  }
  return d;
}

TEST(ObsDTest, GuessIntervalByNumData) {
  struct Case {
    const char* name;
    std::vector<double> seconds;
    double want;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one epoch", {0}, 0},
      {"most frequent spacing", {0, 30, 60, 90, 150}, 30},
      {"one odd spacing", {0, 1, 2, 3, 3.5}, 1},
      {"half seconds", {0, 0.5, 1, 1.5, 2, 4}, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dataSet(c.seconds).GuessIntervalByNumData(), c.want);
  }
}

TEST(ObsDTest, ListsAndCounts) {
  ObsD d = dataSet({0, 30});
  auto prns = d.GetPRNList();
  ASSERT_EQ(prns.size(), 3u);
  EXPECT_EQ(prns[0].String(), "G01");
  EXPECT_EQ(prns[1].String(), "G05");
  EXPECT_EQ(prns[2].String(), "R02");
  // Three records in each of two epochs, R02's empty one included.
  EXPECT_EQ(d.GetNumObs(), 6);
  EXPECT_EQ(d.GetNumObsEpochs(), 2);
  auto each = d.CountObsForEachSat();
  EXPECT_EQ(each[prns[1]][common::MakeObsCode("C1C")], 2);
  EXPECT_EQ(each[prns[1]][common::MakeObsCode("L1C")], 0);
  EXPECT_TRUE(each[prns[2]].empty());  // no GLONASS list in the header
  auto counts = d.CountObsCounts();
  // G05 has a count for C1C only, since its L1C is missing in both epochs.
  EXPECT_EQ(counts[prns[1]].size(), 1u);
  EXPECT_EQ(counts.count(prns[2]), 1u);
  common::ObsTypes nt;
  nt[common::kSysGPS] = {common::MakeObsCode("L1C")};
  // The new list keeps L1C only, taken from old index 1 for GPS.
  auto re = d.CountObsCountsWithNewObsTypes(nt, {{common::kSysGPS, {1}}});
  EXPECT_EQ(re.count(prns[1]), 0u);  // its only L1C value is missing
  EXPECT_EQ(re[prns[0]][common::MakeObsCode("L1C")], 2);
  auto [first, last] = d.GetTimeWindow();
  EXPECT_EQ(last.Sub(first), kSecond * 30);
  auto [z1, z2] = ObsD{}.GetTimeWindow();
  EXPECT_TRUE(z1.IsZero() && z2.IsZero());
}

TEST(ObsDTest, ModifyTimeFirstAndLastObs) {
  ObsD d = dataSet({0, 30, 60});
  d.HeaderData.TimeFirstObs.Sys = common::kSysGPS;
  const Time t0 = Time::Date(2020, 1, 1, 0, 0, 0, 0);
  // Moves forward to the first epoch at or after 10 s, which is the one at 30 s.
  d.ModifyTimeFirstObs(t0.Add(kSecond * 10));
  EXPECT_EQ(d.HeaderData.TimeFirstObs.Time, t0.Add(kSecond * 30));
  // Moves back to the last epoch at or before 50 s, again 30 s; the system is copied from
  // TimeFirstObs.
  d.ModifyTimeLastObs(t0.Add(kSecond * 50));
  EXPECT_EQ(d.HeaderData.TimeLastObs.Time, t0.Add(kSecond * 30));
  EXPECT_EQ(d.HeaderData.TimeLastObs.Sys, common::kSysGPS);
  d.ModifyTimeFirstObs(t0.Add(kSecond * 100));  // every epoch before: unchanged
  EXPECT_EQ(d.HeaderData.TimeFirstObs.Time, t0.Add(kSecond * 30));
}

TEST(TimeScaleTest, Conversions) {
  struct Case {
    const char* name;
    Time in;
    SatSys sys;
    Time gps;
  };
  const Case cases[] = {
      {"BeiDou", Time::Date(2020, 1, 1, 0, 0, 0, 0), common::kSysBDS, Time::Date(2020, 1, 1, 0, 0, 14, 0)},
      {"GLONASS before the 2017 leap second", Time::Date(2016, 12, 31, 23, 59, 59, 0), common::kSysGLO,
       Time::Date(2017, 1, 1, 0, 0, 16, 0)},
      {"GLONASS after it", Time::Date(2017, 1, 1, 0, 0, 0, 0), common::kSysGLO, Time::Date(2017, 1, 1, 0, 0, 18, 0)},
      {"Galileo", Time::Date(2020, 1, 1, 0, 0, 0, 0), common::kSysGAL, Time::Date(2020, 1, 1, 0, 0, 0, 0)},
      {"mixed", Time::Date(2020, 1, 1, 0, 0, 0, 0), common::kSysMixed, Time::Date(2020, 1, 1, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SysTimeToGPST(c.in, c.sys), c.gps);
  }
  EXPECT_EQ(GPSTToSysTime(Time::Date(2020, 1, 1, 0, 0, 14, 0), common::kSysBDS), Time::Date(2020, 1, 1, 0, 0, 0, 0));
  // The second before the step and the one after it both map to 00:00:00.
  EXPECT_EQ(GPSTToSysTime(Time::Date(2017, 1, 1, 0, 0, 17, 0), common::kSysGLO), Time::Date(2017, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(GPSTToSysTime(Time::Date(2017, 1, 1, 0, 0, 18, 0), common::kSysGLO), Time::Date(2017, 1, 1, 0, 0, 0, 0));
  // Keeps the seconds within the minute, fraction included: 56 s plus 500000000 ns gives 56.5.
  EXPECT_EQ(tt2fsec(Time::Date(2020, 1, 1, 12, 34, 56, 500000000)), 56.5);
}

}  // namespace
}  // namespace kavro::rinex
