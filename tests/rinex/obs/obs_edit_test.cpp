// Editing of observation data sets: time window, interval thinning with loss-of-lock
// carry-over, system and satellite selection, code mask and elevation mask, and the header
// brought in line afterwards.

#include "rinex/obs/obs_edit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/message_format.h"
#include "common/number_parse.h"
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
// Second s of 2024-05-03 00:00 onwards.
Time S(int s) { return T(0, s / 60, s % 60); }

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

// ---- loss-of-lock marks of thinned epochs ----

// The L1C flag of G01 at one epoch: "." none or a digit, then what else holds there: "b" a blank
// L1C value, "z" an L1C value of 0.000, "v" G01 below the elevation mask; "-" alone: no G01 at
// that epoch.
struct LliToken {
  bool present = true;
  char flag = 0;
  double value = 2;
  bool low = false;
};

LliToken lliToken(std::string_view t) {
  LliToken k;
  if (t == "-") {
    k.present = false;
    return k;
  }
  k.flag = t[0] == '.' ? 0 : t[0];
  for (char m : t.substr(1)) {
    if (m == 'b') k.value = NAN;
    if (m == 'z') k.value = 0;
    if (m == 'v') k.low = true;
  }
  return k;
}

// Thinning carries the loss-of-lock bit (bit 0) of every epoch dropped since a signal's last
// written value to its next written value, within the keep duration, beside the bits of that
// epoch's own flag; nothing else is carried. Epochs every 30 s from 0; G02 (no flags) keeps
// every epoch on the grid, G01's L1C flag is what the case is about.
TEST(ClipObss, LossOfLockCarryOver) {
  struct Case {
    const char* name;
    const char* eps;   // one LliToken per epoch
    double interval;   // s
    int keep;          // s
    const char* want;  // G01's L1C flag at each written epoch: "." none, "-" no G01 there
    bool keepSkipped = true;
    const char* codeMask = "";
  };
  const Case cases[] = {
      {"dropped 1, written blank", ". 1 .", 60, 3600, ". 1"},
      {"dropped 1, written 4: both bits", ". 1 4", 60, 3600, ". 5"},
      {"dropped 5, written 4: the loss of lock reaches it", ". 5 4", 60, 3600, ". 5"},
      {"dropped 4 only: nothing carried", ". 4 .", 60, 3600, ". ."},
      {"dropped 2 only: nothing carried", ". 2 .", 60, 3600, ". ."},
      {"dropped 7, written blank: only the loss of lock", ". 7 .", 60, 3600, ". 1"},
      {"written 1 already", ". 1 1", 60, 3600, ". 1"},
      {"written 2 keeps its bit", ". 1 2", 60, 3600, ". 3"},
      {"written 6 keeps its bits", ". 3 6", 60, 3600, ". 7"},
      {"two dropped, the first with the bit", ". 1 4 .", 90, 3600, ". 1"},
      {"two dropped, the second with the bit", ". 4 1 .", 90, 3600, ". 1"},
      {"two dropped, both with the bit", ". 1 5 4", 90, 3600, ". 5"},
      {"two dropped, neither with the bit", ". 4 2 .", 90, 3600, ". ."},
      {"a mark is set once", ". 1 . . .", 60, 3600, ". 1 ."},
      {"each written epoch the marks since the one before", ". 1 . . . 1 .", 60, 3600, ". 1 . 1"},
      {"absent at the written epoch between", ". 1 - . .", 60, 3600, ". - 1"},
      {"absent at two written epochs between", ". 1 - . - . .", 60, 3600, ". - - 1"},
      {"blank at the written epoch: the mark waits for a value", ". 1 .b . .", 60, 3600, ". . 1"},
      {"0.000 at the written epoch: the mark waits for a value", ". 1 .z . .", 60, 3600, ". . 1"},
      {"a dropped flag on a blank value still marks", ". 1b .", 60, 3600, ". 1"},
      {"below the mask at the written epoch: the mark waits", ". 1 .v . .", 60, 3600, ". - 1"},
      {"below the mask at the dropped epoch: still carried", ". 1v .", 60, 3600, ". 1"},
      {"beyond the keep duration", ". 1 .", 60, 20, ". ."},
      {"exactly the keep duration is too old", ". 1 .", 60, 30, ". ."},
      {"the latest mark decides the age", ". 1 1 .", 90, 40, ". 1"},
      {"too old at its next written value: not kept for a later one", ". 1 . - . . . . . .", 90, 80, ". - . ."},
      {"too old, then dropped", ". 1 . .", 90, 40, ". ."},
      {"carry not asked for", ". 1 .", 60, 3600, ". .", false},
      {"the code mask keeps L1C only", ". 1 4", 60, 3600, ". 5", true, "G:L1C"},
      {"not thinned: flags as they are", ". 5 4", 30, 3600, ". 5 4"},
  };
  const Duration saved = common::KeepLLIDuration();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::SetKeepLLIDuration(Duration(int64_t{c.keep} * 1'000'000'000));
    ObsD d = Small();
    std::set<int64_t> low;  // seconds at which G01 is below the mask
    bool anyLow = false;
    int sec = 0;
    for (std::string_view t : Split(c.eps, ' ')) {
      const LliToken k = lliToken(t);
      std::vector<SatObs> sats;
      if (k.present) {
        const char lli[2] = {'.', k.flag ? k.flag : '.'};
        sats.push_back(Sat("G01", {1, k.value}, std::string_view(lli, 2)));
      }
      sats.push_back(Sat("G02", {1, 2}));
      d.Data.push_back(Epoch(S(sec), std::move(sats)));
      if (k.low) low.insert(sec);
      anyLow = anyLow || k.low;
      sec += 30;
    }
    ClipSelection sel;
    sel.Interval = c.interval;
    sel.KeepSkippedLLI = c.keepSkipped;
    if (*c.codeMask) sel.ObsTypes = *ReadObstype(c.codeMask);
    if (anyLow) {
      sel.Elmask = "10";
      sel.AzEl = [&low](const PRN& prn, Time t, double, double, double, double& az, double& el) -> Status {
        az = 0;
        el = prn.Num == 1 && low.contains(static_cast<int64_t>(t.Sub(S(0)).Seconds())) ? 5 : 45;
        return {};
      };
    }
    ClipObss(d, sel);
    const auto& codes = d.HeaderData.ObsTypes[SatSys('G')];
    const size_t l1c =
        static_cast<size_t>(std::find(codes.begin(), codes.end(), common::MakeObsCode("L1C")) - codes.begin());
    ASSERT_LT(l1c, codes.size());
    std::string got;
    for (const auto& ep : d.Data) {
      if (!got.empty()) got += ' ';
      auto g01 = std::find_if(ep.Satobss.begin(), ep.Satobss.end(), [](const SatObs& s) { return s.Num() == 1; });
      if (g01 == ep.Satobss.end()) {
        got += '-';
      } else {
        got += g01->LLI(l1c) ? g01->LLI(l1c) : '.';
        // The other code's flag is never touched.
        if (l1c > 0) {
          EXPECT_EQ(g01->LLI(0), 0);
        }
      }
    }
    EXPECT_EQ(got, c.want);
  }
  common::SetKeepLLIDuration(saved);
}

// A generated sweep of the carry over what it looks at: flags of every kind on thinned and kept
// epochs, values present, blank or 0.000, satellites absent or below the elevation mask, epochs
// missing from the 30 s sequence, intervals and keep durations, in random combinations. The truth
// walks each signal's epochs on its own: a kept record with a value takes bit 0 when a thinned
// epoch since the signal's last such record had it, the latest of them less than keep before.
TEST(ClipObss, LossOfLockCarrySweep) {
  std::mt19937_64 rng(20260717);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const char kFlags[] = {0, ' ', '0', '1', '2', '3', '4', '5', '6', '7'};
  const double kIntervals[] = {60, 90, 120, 150, 300};
  const int kKeeps[] = {30, 60, 90, 120, 150, 3600};
  const Duration saved = common::KeepLLIDuration();
  size_t carriedCases = 0;
  for (int run = 0; run < 3000; ++run) {
    const double interval = kIntervals[pick(std::size(kIntervals))];
    const int keep = kKeeps[pick(std::size(kKeeps))];
    common::SetKeepLLIDuration(Duration(int64_t{keep} * 1'000'000'000));
    const size_t nEpochs = 2 + pick(40);
    const bool mask = pick(3) == 0;
    // What each epoch holds: per satellite (G01..G03), present, low, and per code value kind
    // (0 a value, 1 blank, 2 0.000) and flag.
    struct Obs {
      int kind;
      char flag;
    };
    struct SatAt {
      int num;
      bool low;
      std::vector<Obs> obs;
    };
    struct EpochAt {
      int sec;
      std::vector<SatAt> sats;
    };
    std::vector<EpochAt> eps;
    int sec = 0;
    for (size_t e = 0; e < nEpochs; ++e) {
      sec += 30 * static_cast<int>(pick(5) == 0 ? 2 + pick(4) : 1);
      EpochAt ep{sec, {}};
      for (int num = 1; num <= 3; ++num) {
        if (pick(5) == 0) continue;
        SatAt sa{num, mask && pick(4) == 0, {}};
        for (int k = 0; k < 2; ++k) {
          const size_t v = pick(8);
          sa.obs.push_back({v == 0 ? 1 : v == 1 ? 2 : 0, kFlags[pick(std::size(kFlags))]});
        }
        ep.sats.push_back(sa);
      }
      eps.push_back(ep);
    }

    // Truth.
    std::map<std::pair<int, int>, int> pending;  // (satellite, code) -> second of the latest mark
    std::vector<std::string> want;
    for (const EpochAt& ep : eps) {
      const bool onGrid = ep.sec % static_cast<int>(interval) == 0;
      for (const SatAt& sa : ep.sats) {
        std::string rec = std::to_string(ep.sec) + " G0" + std::to_string(sa.num) + " ";
        for (int k = 0; k < 2; ++k) {
          char f = sa.obs[static_cast<size_t>(k)].flag;
          const bool bit = f >= '0' && f <= '9' && ((f - '0') & 1);
          if (!onGrid) {
            if (bit) pending[{sa.num, k}] = ep.sec;
            continue;
          }
          if (sa.low) continue;
          if (sa.obs[static_cast<size_t>(k)].kind == 0) {
            auto p = pending.find({sa.num, k});
            if (p != pending.end()) {
              if (ep.sec - p->second < keep) {
                carriedCases += !bit;
                f = f >= '0' && f <= '9' ? static_cast<char>('0' + ((f - '0') | 1)) : '1';
              }
              pending.erase(p);
            }
          }
          rec += f ? (f == ' ' ? '_' : f) : '.';
        }
        if (onGrid && !sa.low) want.push_back(rec);
      }
    }

    ObsD d = Small();
    for (const EpochAt& ep : eps) {
      std::vector<SatObs> sats;
      for (const SatAt& sa : ep.sats) {
        std::vector<double> v;
        std::string lli;
        for (const Obs& o : sa.obs) {
          v.push_back(o.kind == 0 ? 1e7 + sa.num : o.kind == 1 ? NAN : 0.0);
          lli += o.flag ? o.flag : '.';
        }
        sats.push_back(Sat("G0" + std::to_string(sa.num), v, lli));
      }
      d.Data.push_back(Epoch(S(ep.sec), std::move(sats)));
    }
    ClipSelection sel;
    sel.Interval = interval;
    sel.KeepSkippedLLI = true;
    if (mask) {
      std::set<std::pair<int, int>> low;
      for (const EpochAt& ep : eps) {
        for (const SatAt& sa : ep.sats) {
          if (sa.low) low.insert({ep.sec, sa.num});
        }
      }
      sel.Elmask = "10";
      // G09 always above the mask, so the mask finds an elevation and applies.
      d.Data.front().Satobss.push_back(Sat("G09", {1, 2}));
      sel.AzEl = [low](const PRN& prn, Time t, double, double, double, double& az, double& el) -> Status {
        az = 0;
        el = low.contains({static_cast<int>(t.Sub(S(0)).Seconds()), prn.Num}) ? 5 : 45;
        return {};
      };
    }
    ClipObss(d, sel);
    std::vector<std::string> got;
    for (const auto& ep : d.Data) {
      for (const auto& s : ep.Satobss) {
        if (s.Num() == 9) continue;
        std::string rec = std::to_string(static_cast<int>(ep.TT.Sub(S(0)).Seconds())) + " " + s.PRN().String() + " ";
        for (size_t k = 0; k < s.size(); ++k) {
          const char f = s.LLI(k);
          rec += f ? (f == ' ' ? '_' : f) : '.';
        }
        got.push_back(rec);
      }
    }
    if (got != want) {
      ADD_FAILURE() << "run " << run << ", interval " << interval << ", keep " << keep << ", mask " << mask;
      EXPECT_EQ(got, want);
      break;
    }
  }
  common::SetKeepLLIDuration(saved);
  // The sweep reaches the carry itself, not only the cases where nothing moves.
  EXPECT_GT(carriedCases, 1000u);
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

// ---- the mark of a power failure (epoch flag 1) on an epoch left out ----

// Epochs of 2024-05-03 00:00 for the tests of the mark: second, flag and satellites ("G08 R01";
// fakeAzEl puts G01 at 2°, G08 at 16°; G02 has no L1C value).
struct MarkEpoch {
  int sec;
  uint8_t flag;
  std::string sats;
};

// "0 30* 60:G08,R01": the seconds of the epochs, '*' after one marked by a power failure, its
// satellites after ':' (G08 when none are given).
std::vector<MarkEpoch> marks(std::string_view text) {
  std::vector<MarkEpoch> out;
  for (std::string_view e : Split(text, ' ')) {
    const size_t colon = e.find(':');
    std::string_view head = e.substr(0, colon);
    const bool marked = head.ends_with('*');
    if (marked) head.remove_suffix(1);
    std::string sats = colon == std::string_view::npos ? "G08" : std::string(e.substr(colon + 1));
    std::replace(sats.begin(), sats.end(), ',', ' ');
    out.push_back({std::stoi(std::string(head)), static_cast<uint8_t>(marked), sats});
  }
  return out;
}

ObsD markData(const std::vector<MarkEpoch>& eps) {
  ObsD d = Small();
  for (const auto& e : eps) {
    std::vector<SatObs> sats;
    for (std::string_view p : Split(e.sats, ' ')) sats.push_back(Sat(p, {1, p == "G02" ? NAN : 2}));
    ObsData ep = Epoch(S(e.sec), std::move(sats));
    ep.Flag = e.flag;
    d.Data.push_back(std::move(ep));
  }
  return d;
}

// "0 60*": the seconds of the kept epochs, '*' after a marked one.
std::string markedSeconds(const ObsD& d) {
  std::string out;
  for (const auto& ep : d.Data) {
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<int>(ep.TT.Sub(S(0)).Seconds())) + (ep.Flag == 1 ? "*" : "");
  }
  return out;
}

// The steps after the window hand the mark of an epoch they leave out to the next kept epoch;
// the window hands on nothing; marks that no kept epoch follows are counted, with the first.
TEST(ClipObss, PowerFailureOfALeftOutEpoch) {
  struct Selection {
    double interval = 0;
    int stime = -1, etime = -1;  // s; -1: none
    const char* exclSat = "";
    const char* elmask = "";
    const char* codeMask = "";
  };
  struct Case {
    const char* name;
    const char* eps;  // marks
    Selection sel;
    const char* want;  // markedSeconds
    const char* left;  // "2 from 30": the marks left over, and the second of the first
  };
  const Case cases[] = {
      {"thinned: the next kept epoch takes the mark", "0 30* 60", {.interval = 60}, "0 60*", ""},
      {"not thinned: the mark stays on its epoch", "0 30* 60", {.interval = 30}, "0 30* 60", ""},
      {"nothing marked, nothing added", "0 30 60", {.interval = 60}, "0 60", ""},
      {"the kept epoch marked itself", "0 30* 60*", {.interval = 60}, "0 60*", ""},
      {"two thinned marks make one", "0 30* 60* 90", {.interval = 90}, "0 90*", ""},
      {"each kept epoch takes the marks since the one before",
       "0 30* 60 90 120 150* 180",
       {.interval = 60},
       "0 60* 120 180*",
       ""},
      {"marked before the window: cut with it", "0 30* 60", {.stime = 45}, "60", ""},
      {"marked before the window, thinned inside it", "0 30* 60", {.interval = 60, .stime = 45}, "60", ""},
      {"marked at the window's first second, thinned", "0 30* 60", {.interval = 60, .stime = 30}, "60*", ""},
      {"marked inside the window, thinned", "0 30* 60", {.interval = 60, .stime = 15}, "60*", ""},
      {"marked after the window: nothing to carry", "0 30 60*", {.etime = 45}, "0 30", ""},
      {"thinned inside the window, no kept epoch after it",
       "0 30* 60",
       {.interval = 60, .etime = 45},
       "0",
       "1 from 30"},
      {"the last epoch thinned away", "0 30 60 90*", {.interval = 60}, "0 60", "1 from 90"},
      {"several marks after the last kept epoch", "0 30* 60*", {.interval = 90}, "0", "2 from 30"},
      {"the system selection empties the marked epoch", "0 30*:R01 60:G08,R01", {.exclSat = "R"}, "0 60*", ""},
      {"the elevation mask empties the marked epoch", "0 30*:G01 60:G01,G08", {.elmask = "10"}, "0 60*", ""},
      {"the code mask empties the marked epoch", "0 30*:G02 60", {.codeMask = "G:L1C"}, "0 60*", ""},
      {"the next grid epoch emptied too: the mark goes on",
       "0 30* 60:R01 90 120",
       {.interval = 60, .exclSat = "R"},
       "0 120*",
       ""},
      {"an epoch going back in time", "0 60 30* 90", {}, "0 60 90*", ""},
      {"a repeated time", "0 30 30* 60", {}, "0 30 60*", ""},
      {"nothing kept", "0*:R01 30*:R01", {.exclSat = "R"}, "", "2 from 0"},
  };
  for (const auto& c : cases) {
    // The loss-of-lock flags' switch has no say over the mark.
    for (const bool lli : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (lli ? "" : ", loss-of-lock flags not carried"));
      LogCapture log;
      ObsD d = markData(marks(c.eps));
      ClipSelection sel;
      sel.Interval = c.sel.interval;
      sel.KeepSkippedLLI = lli;
      if (c.sel.stime >= 0) sel.Stime = S(c.sel.stime);
      if (c.sel.etime >= 0) sel.Etime = S(c.sel.etime);
      for (const char* s = c.sel.exclSat; *s; ++s) sel.ExclSat.push_back(SatSys(*s));
      sel.Elmask = c.sel.elmask;
      if (*c.sel.elmask) sel.AzEl = fakeAzEl;
      if (*c.sel.codeMask) sel.ObsTypes = *ReadObstype(c.sel.codeMask);
      Clipper clip(d, sel);
      clip.Run(d);
      EXPECT_EQ(markedSeconds(d), c.want);
      const auto [n, first] = clip.PowerFailuresLeftOver();
      EXPECT_EQ(n == 0 ? std::string() : fmt::format("{} from {}", n, static_cast<int>(first.Sub(S(0)).Seconds())),
                c.left);
      EXPECT_EQ(log.All(), "");  // the writers say what is left over
    }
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

// Every pattern of marks, satellites and order over five epochs 30 s apart, under each interval,
// window and system selection, against the rule stated over the records: a kept epoch is marked
// when an epoch of the window marked by a power failure lies after the kept epoch before it in
// the records, up to itself; the marks after the last kept epoch are left over.
TEST(ClipObss, PowerFailureMarksSweep) {
  constexpr int kEpochs = 5;
  const double intervals[] = {0, 60, 90};
  const std::pair<int, int> windows[] = {{-1, -1}, {45, -1}, {-1, 105}, {45, 105}};
  size_t runs = 0;
  for (int flags = 0; flags < (1 << kEpochs); ++flags) {
    for (int glonass = 0; glonass < (1 << kEpochs); ++glonass) {
      for (const bool swapped : {false, true}) {
        // The records: epoch k at 30 k s, held by R01 when bit k of glonass is set, else by G08;
        // swapped puts the one at 90 s before the one at 60 s, which the order test then drops.
        std::vector<MarkEpoch> eps;
        for (int k = 0; k < kEpochs; ++k) {
          eps.push_back({30 * k, static_cast<uint8_t>(flags >> k & 1), glonass >> k & 1 ? "R01" : "G08"});
        }
        if (swapped) std::swap(eps[2], eps[3]);
        for (const double interval : intervals) {
          for (const auto& [stime, etime] : windows) {
            for (const bool exclR : {false, true}) {
              if (!exclR && glonass != 0) continue;  // the satellites matter only when selected
              ClipSelection sel;
              sel.Interval = interval;
              if (stime >= 0) sel.Stime = S(stime);
              if (etime >= 0) sel.Etime = S(etime);
              if (exclR) sel.ExclSat = {SatSys('R')};
              ObsD d = markData(eps);
              Clipper clip(d, sel);
              clip.Run(d);
              ++runs;
              // Where each kept epoch stands in the records (times are distinct).
              std::vector<size_t> at;
              for (const auto& ep : d.Data) {
                for (size_t i = 0; i < eps.size(); ++i) {
                  if (S(eps[i].sec) == ep.TT) at.push_back(i);
                }
              }
              ASSERT_EQ(at.size(), d.Data.size());
              auto inWindow = [&](const MarkEpoch& e) {
                return (stime < 0 || e.sec >= stime) && (etime < 0 || e.sec <= etime);
              };
              size_t from = 0;
              for (size_t j = 0; j < at.size(); ++j) {
                bool marked = false;
                for (size_t i = from; i <= at[j]; ++i) marked = marked || (eps[i].flag == 1 && inWindow(eps[i]));
                // The kept epoch's own mark stands whatever the rest.
                ASSERT_EQ(d.Data[j].Flag, marked ? 1 : 0)
                    << "flags " << flags << " glonass " << glonass << " swapped " << swapped << " interval " << interval
                    << " window " << stime << " " << etime << " exclR " << exclR << " kept " << j;
                from = at[j] + 1;
              }
              size_t leftN = 0;
              int leftFirst = -1;
              for (size_t i = from; i < eps.size(); ++i) {
                if (eps[i].flag != 1 || !inWindow(eps[i])) continue;
                if (leftN++ == 0) leftFirst = eps[i].sec;
              }
              const auto left = clip.PowerFailuresLeftOver();
              ASSERT_EQ(left.N, leftN) << "flags " << flags << " glonass " << glonass << " swapped " << swapped;
              if (leftN > 0) {
                ASSERT_EQ(left.First, S(leftFirst));
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(runs, size_t{32} * (32 + 1) * 2 * 3 * 4);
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
