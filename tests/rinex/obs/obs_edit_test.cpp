// Editing of observation data sets: time window, interval thinning with loss-of-lock
// carry-over, system and satellite selection, code mask and elevation mask, and the header
// brought in line afterwards.

#include "rinex/obs/obs_edit.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/message_format.h"
#include "common/small_input.h"
#include "common/util.h"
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
using common::PRN;
using common::SatSys;

using testing::LogCapture;
using testutil::Epoch;
using testutil::Read;
using testutil::Sat;

Time T(int h, int m, double s) {
  auto whole = static_cast<int>(s);
  return Time::Date(2024, 5, 3, h, m, whole, static_cast<int64_t>(std::llround((s - whole) * 1e9)));
}

PRN P(std::string_view s) { return *utils::Str2PRN(s); }

ObsD Small() {
  ObsD d;
  d.HeaderData.Version = "3.04";
  d.HeaderData.SatSys = SatSys('M');
  d.HeaderData.ObsTypes[SatSys('G')] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C")};
  d.HeaderData.ObsTypes[SatSys('R')] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C")};
  d.HeaderData.Marker.X = 1132915.0;
  d.HeaderData.Marker.Y = -4697119.0;
  d.HeaderData.Marker.Z = 4110235.0;
  return d;
}

TEST(IntervalGrid, ResolutionFollowsTheVariant) {
  struct Case {
    const char* name;
    bool (*f)(Time, double);
    Time t;
    double interval;
    bool want;
  } cases[] = {
      {"on the grid", isOutInterval, T(0, 0, 30), 30, true},
      {"off the grid", isOutInterval, T(0, 0, 15), 30, false},
      {"grid anchored at midnight", isOutInterval, T(23, 59, 30), 60, false},
      {"zero interval", isOutInterval, T(0, 0, 0), 0, false},
      {"half-second grid", isOutInterval, T(0, 0, 0.5), 0.5, true},
      {"1 s resolution rounds 29.6 to 30", isOutIntervalSecRes, T(0, 0, 29.6), 30, true},
      {"100 ms resolution keeps 29.6", isOutInterval100MsecRes, T(0, 0, 29.6), 30, false},
      {"1 ms resolution rounds 29.9996", isOutIntervalMsecRes, T(0, 0, 29.9996), 30, true},
      // No integer holds the step: the grid meets the day at midnight only.
      {"interval 1e300 at midnight", isOutInterval, T(0, 0, 0), 1e300, true},
      {"interval 1e300 after midnight", isOutInterval, T(0, 0, 30), 1e300, false},
      {"infinite interval", isOutInterval, T(0, 0, 30), std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.f(c.t, c.interval), c.want);
  }
}

// One satellite over three epochs at 0, 30 and 60 s thinned to 60 s: the flag of the thinned
// epoch at 30 s lands on the epoch at 60 s only when it is to be kept, is recent enough and the
// kept epoch has no flag of its own.
TEST(ClipObss, LossOfLockCarryOver) {
  struct Case {
    const char* name;
    bool keepSkipped;
    Duration keep;
    std::string lliAt60;
    std::string want;  // LLI of G01 at 60 s, '.' for none
  } cases[] = {
      {"carried over", true, Duration(3600'000'000'000), "..", "1."},
      {"ignored on request", false, Duration(3600'000'000'000), "..", ".."},
      {"too old to carry", true, Duration(20'000'000'000), "..", ".."},
      {"own flag wins", true, Duration(3600'000'000'000), "2.", "2."},
  };
  const Duration saved = common::KeepLLIDuration();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::SetKeepLLIDuration(c.keep);
    ObsD d = Small();
    d.Data.push_back(Epoch(T(0, 0, 0), {Sat("G01", {1, 2})}));
    d.Data.push_back(Epoch(T(0, 0, 30), {Sat("G01", {1, NAN}, "1.")}));
    d.Data.push_back(Epoch(T(0, 1, 0), {Sat("G01", {NAN, 2}, c.lliAt60)}));
    ClipSelection sel;
    sel.Interval = 60;
    sel.KeepSkippedLLI = c.keepSkipped;
    ClipObss(d, sel);
    ASSERT_EQ(d.Data.size(), 2u);
    std::string got;
    const auto& g = d.Data[1].Satobss[0];
    for (size_t k = 0; k < g.size(); ++k) got += g.LLI(k) ? g.LLI(k) : '.';
    EXPECT_EQ(got, c.want);
  }
  common::SetKeepLLIDuration(saved);
}

// When nothing is left, ClipObss says which step removed the data, the one that let nothing pass
// of what reached it; otherwise it says nothing.
TEST(ClipObss, NothingLeftNamesTheSteps) {
  const PRN g01 = *utils::Str2PRN("G01");
  struct Case {
    const char* name;
    ClipSelection sel;
    std::string want;
  };
  ClipSelection window, systems, windowAndSats, codes, some;
  window.Stime = T(1, 0, 0);
  systems.InclSat = {SatSys('E')};
  windowAndSats.Etime = T(0, 0, 0);
  windowAndSats.ExclPRN = {g01, P("R02")};
  codes.ObsTypes[SatSys('G')] = {*utils::StrToObsCode("C5X")};
  codes.ObsTypes[SatSys('R')] = codes.ObsTypes[SatSys('G')];
  some.ExclSat = {SatSys('R')};
  const Case cases[] = {
      {"time window", window, "no data left after the time window"},
      {"system selection", systems, "no data left after the system selection"},
      // The window leaves the first epoch, which the satellite selection empties.
      {"two steps", windowAndSats, "no data left after the satellite selection"},
      {"code mask", codes, "no data left after the code mask"},
      {"something left", some, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD d = Small();
    d.Data.push_back(Epoch(T(0, 0, 0), {Sat("G01", {1, 2}), Sat("R02", {3, 4})}));
    d.Data.push_back(Epoch(T(0, 0, 30), {Sat("G01", {1, 2})}));
    EXPECT_EQ(ClipObss(d, c.sel), c.want);
    EXPECT_EQ(d.Data.empty(), !c.want.empty());
  }
}

// Epochs outside the supported years (converted ones, which no file reader has checked) are
// left out ahead of the window, and the message names them rather than the window.
TEST(ClipObss, EpochsOutsideTheSupportedYearsAreNamed) {
  const Time y1979 = Time::Date(1979, 12, 31, 0, 0, 0, 0), y2100 = Time::Date(2100, 1, 1, 0, 0, 0, 0);
  const Time y2079 = Time::Date(2079, 12, 31, 23, 59, 59, 0);
  struct Case {
    const char* name;
    std::vector<Time> times;
    Time etime;  // of the window; zero: none
    std::string want;
    size_t kept;
  };
  const Case cases[] = {
      // clang-format off
      {"after 2079", {y2100, y2100.Add(kSecond * 30)}, Time(),
       "no data left after leaving out 2 epochs outside the years kavro supports (1980-01-06 to 2079-12-31)", 0},
      {"before the start of GPS time", {y1979}, Time(),
       "no data left after leaving out 1 epoch outside the years kavro supports (1980-01-06 to 2079-12-31)", 0},
      // The years leave one epoch, which the window removes.
      {"and a window", {T(0, 0, 0), y2100}, T(0, 0, 0).Add(-kSecond), "no data left after the time window", 0},
      {"the last second is supported", {y2079, y2100}, Time(), "", 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD d = Small();
    for (const Time& t : c.times) d.Data.push_back(Epoch(t, {Sat("G01", {1, 2})}));
    ClipSelection sel;
    if (!c.etime.IsZero()) sel.Etime = c.etime;
    EXPECT_EQ(ClipObss(d, sel), c.want);
    EXPECT_EQ(d.Data.size(), c.kept);
  }
}

TEST(ClipObss, OrderSelectionAndHeader) {
  ObsD d = Small();
  d.HeaderData.ExistsNumSat = true;
  d.HeaderData.NumSat = 99;
  d.Data.push_back(Epoch(T(0, 0, 0), {Sat("G01", {1, 2}), Sat("R02", {3, 4})}));
  d.Data.push_back(Epoch(T(0, 0, 30), {Sat("R02", {3, 4}), Sat("G05", {1, 2})}));
  d.Data.push_back(Epoch(T(0, 0, 30), {Sat("G07", {1, 2})}));  // repeated time: dropped
  d.Data.push_back(Epoch(T(0, 0, 15), {Sat("G08", {1, 2})}));  // going back: dropped
  d.Data.push_back(Epoch(T(0, 1, 0), {Sat("R03", {1, 2})}));   // left empty: dropped
  ClipSelection sel;
  sel.ExclSat = {SatSys('R')};
  ClipObss(d, sel);
  ASSERT_EQ(d.Data.size(), 2u);
  EXPECT_EQ(d.Data[0].NumSat, 1);
  EXPECT_EQ(d.Data[1].Satobss[0].PRN().String(), "G05");
  const auto& h = d.HeaderData;
  EXPECT_EQ(h.SatSys, SatSys('G'));
  EXPECT_EQ(h.ObsTypes.size(), 1u);
  EXPECT_EQ(h.TimeFirstObs.Time, T(0, 0, 0));
  EXPECT_EQ(h.TimeLastObs.Time, T(0, 0, 30));
  EXPECT_EQ(h.TimeFirstObs.Sys, SatSys('G'));
  EXPECT_EQ(h.NumSat, 2);  // # OF SATELLITES follows the clipped data
}

TEST(ClipObss, CodeMaskRelaysValues) {
  ObsD d = Small();
  d.HeaderData.ObsTypes[SatSys('G')] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C"),
                                        common::MakeObsCode("C2W")};
  d.Data.push_back(Epoch(T(0, 0, 0), {Sat("G01", {1, 2, 3}, "..4"), Sat("G02", {1, NAN, NAN}), Sat("R02", {5, 6})}));
  auto mask = ReadObstype("G:C2W,L1C");
  ASSERT_TRUE(mask.has_value());
  ClipSelection sel;
  sel.ObsTypes = *mask;
  ClipObss(d, sel);
  ASSERT_EQ(d.Data[0].Satobss.size(), 2u);  // G02 has no masked value left
  const auto& g = d.Data[0].Satobss[0];
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g.Data()[0], 3);
  EXPECT_EQ(g.LLI(0), '4');
  EXPECT_EQ(g.Data()[1], 2);
  EXPECT_EQ(d.HeaderData.ObsTypes.at(SatSys('G'))[0].Str.String(), "C2W");
  EXPECT_EQ(d.HeaderData.ObsTypes.at(SatSys('R')).size(), 2u);  // not named by the mask: all codes
  EXPECT_EQ(d.HeaderData.SatSys, SatSys('M'));
}

TEST(ReadObstype, Groups) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // "G:C1C,L1C R:..." in system-letter order
    bool ok = true;
  } cases[] = {
      {"bare group then prefixed group", "C1C&G:L1C", "C:C1C E:C1C G:L1C I:C1C J:C1C R:C1C S:C1C"},
      {"prefixed group then bare group", "G:L1C&C1C", "C:C1C E:C1C G:L1C I:C1C J:C1C R:C1C S:C1C"},
      {"later prefixed group replaces", "G:C1C&G:L1C", "G:L1C"},
      {"NavIC", "I:L5A", "I:L5A"},
      {"unknown prefix ignored", "X:C1C", ""},
      {"empty text: every default system, no code", "", "C: E: G: I: J: R: S:"},
      {"rinex 2 codes", " G: C1 , P2 ", "G:C1,P2"},
      {"trailing comma after a prefixed list", "G:C1C,", "", false},
      {"bad code", "G:C1C,Q1C", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ReadObstype(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error().What().rfind("failed to parse obscode: ", 0), 0u) << r.error().What();
      continue;
    }
    std::string got;
    for (const auto& [sys, codes] : *r) {
      if (!got.empty()) got += ' ';
      got += sys.String() + ":";
      for (size_t i = 0; i < codes.size(); ++i) got += (i ? "," : "") + codes[i].Str.String();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(ReadObstype, FileAndUnreadableFile) {
  testing::TempDir dir;
  testing::WriteFileText(dir / "mask.txt", "G:C1C,\nL1C&\nR:C1C\n");
  auto r = ReadObstype((dir / "mask.txt").string());
  ASSERT_TRUE(r.has_value()) << r.error().What();
  EXPECT_EQ(r->at(SatSys('G')).size(), 2u);  // a line end separates nothing
  EXPECT_EQ(r->at(SatSys('R')).size(), 1u);

  std::string big(common::kSmallInputMaxBytes + 1, 'x');
  testing::WriteFileText(dir / "big.txt", big);
  auto e = ReadObstype((dir / "big.txt").string());
  ASSERT_FALSE(e.has_value());
  EXPECT_NE(e.error().What().find("failed to read obstype '"), std::string::npos);
  EXPECT_NE(e.error().What().find("failed to open file '"), std::string::npos);
}

// A stand-in for the navigation data: elevation = 2 × satellite number, azimuth 0; G09 has no
// orbit.
Status fakeAzEl(const PRN& prn, Time, double, double, double, double& az, double& el) {
  if (prn.Num == 9) return Fail(Errorf("not found PRN='%s'", prn));
  az = 0;
  el = 2.0 * prn.Num;
  return {};
}

TEST(ClipObss, ElevationMask) {
  struct Case {
    const char* name;
    bool navigation;
    double x;
    std::string want;
    const char* warning;
  } cases[] = {
      {"below the mask dropped, equal kept, no orbit dropped", true, 1132915.0, "G08 G10", "failed to get azel"},
      {"no navigation data", false, 1132915.0, "G01 G08 G09 G10", "elevation mask not applied: no navigation data"},
      {"receiver at the Earth's centre", true, 0, "G01 G08 G09 G10", "elevation mask not applied: receiver position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ObsD d = Small();
    if (c.x == 0) d.HeaderData.Marker = Marker{};
    d.Data.push_back(
        Epoch(T(0, 0, 0), {Sat("G01", {1, 2}), Sat("G08", {1, 2}), Sat("G09", {1, 2}), Sat("G10", {1, 2})}));
    d.Data.push_back(Epoch(T(0, 0, 30), {Sat("G01", {1, 2})}));
    ClipSelection sel;
    sel.Elmask = "16";
    if (c.navigation) sel.AzEl = fakeAzEl;
    ClipObss(d, sel);
    std::string got;
    for (const auto& s : d.Data[0].Satobss) got += (got.empty() ? "" : " ") + s.PRN().String();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(log.Count(c.warning), 1u);
  }
}

// The step named when nothing is left is the one that emptied what the steps before it left,
// the elevation mask among them; the satellites it left out for want of an orbit are said once.
TEST(ClipObss, NothingLeftNamesTheStepThatEmptiedTheData) {
  struct Case {
    const char* name;
    ClipSelection sel;
    std::string want;
    size_t noOrbit;  // satellite records left out for want of an orbit (G09's)
  };
  ClipSelection windowMask, windowOnly, satsMask, maskCodes, intervalSats, windowNoOrbit;
  windowMask.Stime = T(0, 0, 30);
  windowMask.Elmask = "25";
  windowOnly.Stime = T(1, 0, 0);
  windowOnly.Elmask = "25";
  satsMask.InclPRN = {P("G01"), P("G08")};
  satsMask.Elmask = "25";
  maskCodes.Elmask = "15";
  maskCodes.ObsTypes[SatSys('G')] = {*utils::StrToObsCode("C5X")};
  intervalSats.Interval = 60;
  intervalSats.ExclPRN = {P("G01"), P("G08"), P("G09"), P("G10")};
  windowNoOrbit.Etime = T(0, 0, 0);
  windowNoOrbit.InclPRN = {P("G01"), P("G09")};
  windowNoOrbit.Elmask = "5";
  const Case cases[] = {
      {"the window, then the mask", windowMask, "no data left after the elevation mask", 0},
      {"the window alone, the mask would as well", windowOnly, "no data left after the time window", 0},
      {"the satellites, then the mask", satsMask, "no data left after the elevation mask", 0},
      {"the mask, then the code mask", maskCodes, "no data left after the code mask", 1},
      {"the interval, then the satellites", intervalSats, "no data left after the satellite selection", 0},
      {"below the mask and without an orbit", windowNoOrbit, "no data left after the elevation mask", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD d = Small();
    // fakeAzEl: G01 at 2 degrees, G08 at 16, G10 at 20, G09 without an orbit.
    d.Data.push_back(
        Epoch(T(0, 0, 0), {Sat("G01", {1, 2}), Sat("G08", {1, 2}), Sat("G09", {1, 2}), Sat("G10", {1, 2})}));
    d.Data.push_back(Epoch(T(0, 0, 30), {Sat("G01", {1, 2}), Sat("G10", {1, 2})}));
    d.Data.push_back(Epoch(T(0, 1, 0), {Sat("G10", {1, 2})}));
    ClipSelection sel = c.sel;
    if (!sel.Elmask.empty()) sel.AzEl = fakeAzEl;
    LogCapture log;
    EXPECT_EQ(ClipObss(d, sel), c.want);
    EXPECT_TRUE(d.Data.empty());
    if (c.noOrbit == 0) {
      EXPECT_EQ(log.Count("for want of a navigation record"), 0u) << log.All();
    } else {
      EXPECT_TRUE(log.Contains(Sprintf("[warning] the elevation mask left out %d satellite record for want of a "
                                       "navigation record (G: %d, no usable record)\n",
                                       c.noOrbit, c.noOrbit)))
          << log.All();
    }
  }
}

// Real files: the time window with inclusive bounds, thinning, and system selection with the
// header following.
TEST(ClipObssRealFiles, WindowIntervalAndSystems) {
  KAVRO_REQUIRE_DATA(testing::DataFile("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx"));
  auto r = Read("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  ObsD all = std::move(*r);
  const Time t0 = all.Data.front().TT;

  {
    ObsD d = all;
    ClipSelection sel;
    sel.Stime = t0.Add(Duration(60'000'000'000));
    sel.Etime = t0.Add(Duration(120'000'000'000));
    ClipObss(d, sel);
    ASSERT_EQ(d.Data.size(), 13u);  // 5-s epochs from 60 s to 120 s, both ends included
    EXPECT_EQ(d.Data.front().TT, sel.Stime);
    EXPECT_EQ(d.Data.back().TT, sel.Etime);
    EXPECT_EQ(d.HeaderData.TimeFirstObs.Time, sel.Stime);
    // This file has no TIME OF LAST OBS (a zero time, before the first), so none is made up.
    EXPECT_TRUE(all.HeaderData.TimeLastObs.Time.IsZero());
    EXPECT_TRUE(d.HeaderData.TimeLastObs.Time.IsZero());
  }
  {
    ObsD d = all;
    ClipSelection sel;
    sel.Interval = 30;
    ClipObss(d, sel);
    EXPECT_EQ(d.Data.size(), 30u);
    for (const auto& e : d.Data) EXPECT_EQ(e.TT.InternalSec() % 30, 0);
  }
  {
    // Loss-of-lock flags of thinned epochs reach the kept ones unless ignored or kept too briefly.
    auto countFlags = [](const ObsD& d) {
      size_t n = 0;
      for (const auto& e : d.Data)
        for (const auto& s : e.Satobss)
          for (size_t k = 0; k < s.size(); ++k) n += s.LLI(k) >= '1';
      return n;
    };
    const Duration saved = common::KeepLLIDuration();
    size_t counts[3];
    const Duration keeps[3] = {Duration(3600'000'000'000), Duration(3600'000'000'000), Duration(1'000'000'000)};
    for (int k = 0; k < 3; ++k) {
      common::SetKeepLLIDuration(keeps[k]);
      ObsD d = all;
      ClipSelection sel;
      sel.Interval = 60;
      sel.KeepSkippedLLI = k != 1;
      ClipObss(d, sel);
      counts[k] = countFlags(d);
    }
    common::SetKeepLLIDuration(saved);
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_EQ(counts[2], counts[1]);  // one second is shorter than any thinned gap
  }
  {
    ObsD d = all;
    ClipSelection sel;
    sel.InclSat = {SatSys('E'), SatSys('C')};
    sel.ExclPRN = {P("E05")};
    ClipObss(d, sel);
    std::set<char> systems;
    for (const auto& e : d.Data) {
      for (const auto& s : e.Satobss) {
        systems.insert(s.Satsys().Char());
        EXPECT_FALSE(s.PRN().Equal(P("E05")));
      }
    }
    EXPECT_EQ(systems, (std::set<char>{'C', 'E'}));
    EXPECT_EQ(d.HeaderData.SatSys, SatSys('M'));
    EXPECT_EQ(d.HeaderData.ObsTypes.size(), 2u);
    EXPECT_TRUE(d.HeaderData.ObsTypes.contains(SatSys('E')));
    if (d.HeaderData.ExistsNumObs) {
      for (const auto& [prn, counts] : d.HeaderData.NumObs)
        EXPECT_TRUE(prn.Sys == SatSys('E') || prn.Sys == SatSys('C'));
    }
  }
  {
    // A mask without prefix names every default system: systems without C1C lose everything.
    ObsD d = all;
    ClipSelection sel;
    sel.ObsTypes = *ReadObstype("C1C");
    ClipObss(d, sel);
    std::string systems;
    for (const auto& [sys, codes] : d.HeaderData.ObsTypes) {
      systems += sys.Char();
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0].Str.String(), "C1C");
    }
    EXPECT_EQ(systems, "EGRS");  // the header names J, but no QZSS satellite is observed
    for (const auto& e : d.Data)
      for (const auto& s : e.Satobss) EXPECT_EQ(s.size(), 1u);
  }
  {
    ObsD d = all;
    ClipSelection sel;
    sel.InclSat = {SatSys('G')};
    ClipObss(d, sel);
    EXPECT_EQ(d.HeaderData.SatSys, SatSys('G'));
    EXPECT_EQ(d.HeaderData.ObsTypes.size(), 1u);
  }
}

// Written with sorting on, each epoch's satellites follow the process-wide system order.
TEST(ClipObssRealFiles, SortedOutputFollowsTheSystemOrder) {
  KAVRO_REQUIRE_DATA(testing::DataFile("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx"));
  auto r = Read("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  r->Data.resize(3);
  const auto saved = common::GetSatSysOrder();
  ASSERT_TRUE(common::ChangeSatSortOrder({SatSys('E'), SatSys('C')}).has_value());
  testing::TempDir dir;
  OutOptRinexObs opt;
  opt.SortPRN = true;
  auto st = r->Output((dir / "s.rnx").string(), opt);
  auto back = ReadObsFile((dir / "s.rnx").string());
  common::SetSatSysOrder(saved);
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(back.has_value());
  std::string firstSystems;
  for (const auto& s : back->Data[0].Satobss) {
    if (firstSystems.empty() || firstSystems.back() != s.Satsys().Char()) firstSystems += s.Satsys().Char();
  }
  EXPECT_EQ(firstSystems.substr(0, 2), "EC");
  EXPECT_EQ(firstSystems.find('E'), 0u);
  for (size_t i = 1; i < firstSystems.size(); ++i) EXPECT_EQ(firstSystems.find(firstSystems[i]), i) << firstSystems;
}

}  // namespace
}  // namespace kavro::rinex
