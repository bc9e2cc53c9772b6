/*
 * Tests the conversion of decoded MSM7 messages to RINEX observations. GuessToc and EpochTime
 * place a time of week in the week nearest a reference time. ConvMSM7Datas merges messages into
 * epochs and turns cells into code, phase, Doppler and signal-strength values with loss-of-lock
 * flags. GloChannelsOf takes GLONASS frequency channels from ephemerides, and ConvMSM7DatasToRinex
 * writes the result as a file. Inputs go through listOf, which encodes each message and adds it to
 * an MSM7List with the system derived from its message number. Results are read back by satellite
 * name and observation code through valueOf and codesOf, and LogCapture pins down the warnings.
 */
#include "rtcm3/obs_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rtcm3/rtcm3_test_util.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rtcm3 {
namespace {

using testing::LogCapture;
using testing::MsmCell;
using testing::MsmSat;

// Whole-second UTC-style date helper; the seventh argument to Time::Date is always 0 here.
Time T(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return Time::Date(y, mo, d, h, mi, s, 0); }

// Program, user and creation time that must reappear in the header's Pgm, RunBy and Date fields.
const utils::HeaderStamp kStamp{"kavro v.0.9.6", "tester", T(2024, 1, 31, 9, 5, 7)};

// Message number to system; any number not listed, including 1077, maps to GPS.
common::SatSys sysOf(int type) {
  switch (type) {
    case 1087: return common::kSysGLO;
    case 1097: return common::kSysGAL;
    case 1117: return common::kSysQZS;
    case 1127: return common::kSysBDS;
    default: return common::kSysGPS;
  }
}

// One message to add to a list: type, time of week (GLONASS: day and time of day), satellites
// and cells.
struct Msg {
  int type;
  int64_t tow;
  std::vector<MsmSat> sats;
  std::vector<MsmCell> cells;
  int gloDay = 0;
  int64_t gloTod = 0;
};

MSM7List listOf(const std::vector<Msg>& msgs) {
  MSM7List l;
  for (const auto& m : msgs) l.Add(sysOf(m.type), testing::MSM7(m.type, m.tow, m.sats, m.cells, m.gloDay, m.gloTod));
  return l;
}

// Default reference time is 2024-01-31 12:00 with no GLONASS channels from ephemerides. A failed
// conversion is reported and an empty ObsD returned, so the checks that follow fail instead of
// crashing.
rinex::ObsD convert(const std::vector<Msg>& msgs, Time apr = T(2024, 1, 31, 12), const GloChannels& nav = {}) {
  auto r = ConvMSM7Datas(listOf(msgs), apr, nav, kStamp);
  EXPECT_TRUE(r) << r.error().What();
  return r ? std::move(*r) : rinex::ObsD{};
}

// The value (NaN when missing) and loss-of-lock flag of a code of a satellite at epoch e.
struct Value {
  double v = NAN;
  char lli = 0;
};
// Finds the satellite's record in epoch e and the code's index in its system's header list; Data
// and LLI share that index. Data.at throws on a bad epoch; an absent satellite or code gives NaN
// and flag 0.
Value valueOf(const rinex::ObsD& obs, size_t e, std::string_view sat, std::string_view code) {
  const rinex::ObsData& ep = obs.Data.at(e);
  for (const auto& s : ep.Satobss) {
    if (s.PRN().String() != sat) continue;
    const auto& list = obs.HeaderData.ObsTypes.at(s.Satsys());
    for (size_t k = 0; k < list.size(); ++k) {
      if (list[k].Str.View() == code) return {s.Data()[k], s.LLI(k)};
    }
  }
  return {};
}

// The header's codes for one system, each followed by a space, in header order; ObsTypes.at throws
// if the system has none.
std::string codesOf(const rinex::ObsD& obs, common::SatSys sys) {
  std::string s;
  for (const auto& c : obs.HeaderData.ObsTypes.at(sys)) s += std::string(c.Str.View()) + " ";
  return s;
}

TEST(GuessTocTest, NearestWeek) {
  struct Case {
    const char* name;
    int64_t tow;
    Time apr, want;
  };
  // 2024-01-28 is a Sunday. 262,800,000 ms is 3 days 1 h, giving 2024-01-31 01:00. 601,200,000 ms
  // is 6 days 23 h, so seen from Sunday 00:30 the previous Saturday 23:00 is nearer. −10,799,000
  // ms is 2 h 59 min 59 s before Sunday 00:00, giving 21:00:01 on the Saturday.
  const Case cases[] = {
      {"same week", 262'800'000, T(2024, 1, 31, 12), T(2024, 1, 31, 1)},
      {"Saturday seen from a Sunday: the week before", 601'200'000, T(2024, 1, 28, 0, 30), T(2024, 1, 27, 23)},
      {"Sunday seen from a Saturday: the week after", 3'600'000, T(2024, 2, 3, 23), T(2024, 2, 4, 1)},
      {"negative time of week", -10'799'000, T(2024, 1, 28, 6), T(2024, 1, 27, 21, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GuessToc(c.tow, c.apr), c.want) << GuessToc(c.tow, c.apr).String();
  }
}

TEST(EpochTimeTest, Systems) {
  auto header = [](int type, int64_t tow, int gloDay = 0, int64_t gloTod = 0) {
    MSM7List l;
    l.Add(sysOf(type), testing::MSM7(type, tow, {{1}}, {{1, 2}}, gloDay, gloTod));
    return l[0].Header;
  };
  struct Case {
    const char* name;
    msm7Header h;
    Time ref, want;
  };
  // GPS 345,614,000 ms is 4 days 14 s after Sunday 2024-01-28, giving 2024-02-01 00:00:14;
  // BeiDou's 345,600,000 lands on the same instant once 14 s are added. GLONASS: tod 1,000 on day
  // 0 is 21:00:01 UTC, plus 18 leap seconds gives 21:00:19. Day 7: 10,200,000 ms is 02:50 Moscow,
  // or 23:50 UTC, plus 18 s. 10,900,000 ms is 00:01:40 UTC on the next day, plus 18 s. A BeiDou
  // value of 2^30 − 14,000 reads as −14 s, which lands on Sunday 2018-07-15 00:00 after adding 14
  // s.
  const Case cases[] = {
      {"GPS", header(1077, 345'614'000), T(2024, 1, 31, 12), T(2024, 2, 1, 0, 0, 14)},
      {"BeiDou time is 14 s behind", header(1127, 345'600'000), T(2024, 1, 31, 12), T(2024, 2, 1, 0, 0, 14)},
      {"GLONASS: first second of a Moscow Sunday, UTC plus leap seconds", header(1087, 0, 0, 1000), T(2024, 1, 28, 6),
       T(2024, 1, 27, 21, 0, 19)},
      {"GLONASS day not given: within 12 h of the reference", header(1087, 0, 7, 10'200'000), T(2018, 7, 14, 23, 50),
       T(2018, 7, 14, 23, 50, 18)},
      {"... also across midnight", header(1087, 0, 7, 10'900'000), T(2018, 7, 14, 23, 59, 50),
       T(2018, 7, 15, 0, 1, 58)},
      {"a time of week wrapped in 30 bits", header(1127, (int64_t{1} << 30) - 14'000), T(2018, 7, 15), T(2018, 7, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EpochTime(c.h, c.ref), c.want) << EpochTime(c.h, c.ref).String();
  }
}

TEST(ConvMSM7DatasTest, OneCell) {
  // The satellite's rough range gives 70.5 ms, and 70.5 × 299,792,458 × 0.001 = 21,135,368.289 m
  // for C1C. A CNR of 720 in 1/16 dB-Hz gives 45. A rough rate of −500 m/s becomes a Doppler of
  // +500 over the L1 wavelength, about 2,627.518 Hz.
  const auto obs = convert({{1077, 345'614'000, {{5, 70, 0, 512, -500}}, {{5, 2, 0, 0, 0, 0, 720, 0}}}});
  ASSERT_EQ(obs.Data.size(), 1u);
  EXPECT_EQ(obs.Data[0].TT, T(2024, 2, 1, 0, 0, 14));
  // Nothing in the conversion sets a receiver clock offset, so it stays NaN.
  EXPECT_TRUE(std::isnan(obs.Data[0].ClkOffset));
  EXPECT_EQ(codesOf(obs, common::kSysGPS), "C1C L1C D1C S1C ");
  EXPECT_EQ(valueOf(obs, 0, "G05", "C1C").v, 21135368.289);
  EXPECT_EQ(valueOf(obs, 0, "G05", "L1C").v, 111067110.0);
  EXPECT_EQ(valueOf(obs, 0, "G05", "D1C").v, 2627.518);
  EXPECT_EQ(valueOf(obs, 0, "G05", "S1C").v, 45.0);
  const auto& h = obs.HeaderData;
  EXPECT_EQ(h.Version, "4.00");
  EXPECT_EQ(h.FileTypeOrgStr, "OBSERVATION DATA");
  EXPECT_EQ(h.SatSysOrgStr, "M: Mixed");
  EXPECT_EQ(h.Pgm, "kavro v.0.9.6");
  EXPECT_EQ(h.RunBy, "tester");
  // Date is formatted from kStamp's time; with no GLONASS satellites the channel list Gfn stays
  // empty.
  EXPECT_EQ(h.Date, "20240131 09:05:07UTC");
  EXPECT_TRUE(h.Gfn.empty());
}

TEST(ConvMSM7DatasTest, MissingValues) {
  struct Case {
    const char* name;
    MsmSat sat;
    MsmCell cell;
    bool c, l, d, s;
  };
  // Each extreme value blanks only its own code. The rough-rate extreme blanks the Doppler, as the
  // fine rate's does. An integer-millisecond value of 255 blanks both code and phase, since both
  // are built on the rough range.
  const Case cases[] = {
      {"no range", {5}, {5, 2, -524288, 0}, false, true, true, true},
      {"no phase", {5}, {5, 2, 0, -8388608}, true, false, true, true},
      {"no fine rate", {5}, {5, 2, 0, 0, 0, 0, 720, -16384}, true, true, false, true},
      {"no rough rate", {5, 70, 0, 512, -8192}, {5, 2}, true, true, false, true},
      {"no CNR", {5}, {5, 2, 0, 0, 0, 0, 0}, true, true, true, false},
      {"rough range invalid", {5, 255}, {5, 2}, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // G04 before it gives every code a value, so all four are listed in their order.
    const auto obs = convert({{1077, 1000, {{4}, c.sat}, {{4, 2}, c.cell}}});
    EXPECT_EQ(codesOf(obs, common::kSysGPS), "C1C L1C D1C S1C ");
    EXPECT_EQ(!std::isnan(valueOf(obs, 0, "G05", "C1C").v), c.c);
    EXPECT_EQ(!std::isnan(valueOf(obs, 0, "G05", "L1C").v), c.l);
    EXPECT_EQ(!std::isnan(valueOf(obs, 0, "G05", "D1C").v), c.d);
    EXPECT_EQ(!std::isnan(valueOf(obs, 0, "G05", "S1C").v), c.s);
  }
  // A phase missing everywhere leaves its code out.
  const auto obs = convert({{1077, 1000, {{5}}, {{5, 2, 0, -8388608}}}});
  EXPECT_EQ(codesOf(obs, common::kSysGPS), "C1C D1C S1C ");
}

TEST(ConvMSM7DatasTest, LossOfLock) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> lockHalf;  // per epoch
    std::vector<char> want;
  };
  // Flag '1' when a seen signal's lock time drops or returns to 0, '2' for a half-cycle ambiguity,
  // '3' for both. A signal seen for the first time never gets '1', whatever its lock time.
  const Case cases[] = {
      {"lock time drops to 0", {{500, 0}, {0, 0}}, {0, '1'}},
      {"lock time goes down", {{500, 0}, {300, 0}}, {0, '1'}},
      {"lock time grows", {{300, 0}, {500, 0}, {500, 0}}, {0, 0, 0}},
      {"first sighting with lock time 0", {{0, 0}, {0, 0}}, {0, 0}},
      {"half-cycle ambiguity", {{300, 1}}, {'2'}},
      {"both", {{500, 0}, {0, 1}}, {0, '3'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Msg> msgs;
    for (size_t e = 0; e < c.lockHalf.size(); ++e) {
      // Epoch e is sent at time of week 1,000 × (e + 1) ms, one second apart.
      msgs.push_back(
          {1077, 1000 * static_cast<int64_t>(e + 1), {{5}}, {{5, 2, 0, 0, c.lockHalf[e].first, c.lockHalf[e].second}}});
    }
    const auto obs = convert(msgs);
    ASSERT_EQ(obs.Data.size(), c.want.size());
    for (size_t e = 0; e < c.want.size(); ++e) EXPECT_EQ(valueOf(obs, e, "G05", "L1C").lli, c.want[e]) << e;
  }
  // Each signal keeps its own memory.
  const auto obs = convert({{1077, 1000, {{5}}, {{5, 2, 0, 0, 700}, {5, 15, 0, 0, 0}}},
                            {1077, 2000, {{5}}, {{5, 2, 0, 0, 800}, {5, 15, 0, 0, 0}}}});
  EXPECT_EQ(valueOf(obs, 1, "G05", "L1C").lli, 0);
  EXPECT_EQ(valueOf(obs, 1, "G05", "L2S").lli, 0);
}

TEST(ConvMSM7DatasTest, Epochs) {
  const std::vector<MsmSat> s1 = {{1}};
  const std::vector<MsmCell> c1 = {{1, 2}};
  struct Case {
    const char* name;
    std::vector<Msg> msgs;
    std::vector<size_t> satsPerEpoch;
  };
  // GPS 345,614,000 ms, GLONASS (day 4, Moscow) and BeiDou of the same instant.
  const Msg g{1077, 345'614'000, s1, c1}, e{1097, 345'614'000, {{2}}, {{2, 2}}}, c{1127, 345'600'000, {{3}}, {{3, 2}}},
      r{1087, 0, {{4, 70, 8}}, {{4, 2}}, 4, 10'796'000}, next{1077, 345'615'000, s1, c1};
  const Case cases[] = {
      {"systems of one instant", {g, r, e, c, next}, {4, 1}},
      {"starting with GLONASS", {r, g, e, c, next}, {4, 1}},
      {"starting with BeiDou", {c, r, g, e, next}, {4, 1}},
      {"out of order: merged after ordering", {g, next, e}, {2, 1}},
      {"the message without cells makes no epoch", {g, {1117, 400'000'000, {}, {}}}, {1}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto obs = convert(cs.msgs, T(2024, 1, 31, 12));
    std::vector<size_t> got;
    for (const auto& ep : obs.Data) {
      got.push_back(ep.Satobss.size());
      EXPECT_EQ(ep.NumSat, static_cast<int>(ep.Satobss.size()));
    }
    EXPECT_EQ(got, cs.satsPerEpoch);
    // Epoch times strictly increase after merging.
    for (size_t k = 1; k < obs.Data.size(); ++k) EXPECT_LT(obs.Data[k - 1].TT, obs.Data[k].TT);
  }
}

TEST(ConvMSM7DatasTest, SatelliteSentTwiceInOneEpoch) {
  LogCapture log;
  // L1 in one message, L2 in the other: one record with both; then a conflict on C1C.
  const auto obs = convert({{1077, 1000, {{5}}, {{5, 2, 100}}},
                            {1077, 1000, {{5}}, {{5, 15, 100}}},
                            {1077, 2000, {{5}}, {{5, 2, 100}}},
                            {1077, 2000, {{5}}, {{5, 2, 200}}}});
  ASSERT_EQ(obs.Data.size(), 2u);
  ASSERT_EQ(obs.Data[0].Satobss.size(), 1u);
  EXPECT_FALSE(std::isnan(valueOf(obs, 0, "G05", "C1C").v));
  EXPECT_FALSE(std::isnan(valueOf(obs, 0, "G05", "C2S").v));
  ASSERT_EQ(obs.Data[1].Satobss.size(), 1u);
  // Fine range 100 in units of 2^−29 ms, added to the 70.5 ms rough range and times c per ms; the
  // first message's value is the one kept.
  const double first = (100 * std::ldexp(1, -29) + 70.5) * 299792458 * 0.001;
  EXPECT_NEAR(valueOf(obs, 1, "G05", "C1C").v, first, 0.0006);
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_EQ(log.Messages()[0],
            obs.Data[1].TT.String() + ": G05 sent twice in one epoch with different values; the first are kept\n");
}

TEST(ConvMSM7DatasTest, UnknownSignalsAndFrequencies) {
  LogCapture log;
  // GPS signal 5 has no code: its cell is skipped, the next reads its own data. QZSS signal 3
  // (1E) has a code but no frequency.
  const auto obs = convert({{1077, 1000, {{5}}, {{5, 5, 0, 0, 0, 0, 100}, {5, 2, 0, 0, 0, 0, 200}}},
                            {1077, 2000, {{5}}, {{5, 5, 0, 0, 0, 0, 100}, {5, 2, 0, 0, 0, 0, 200}}},
                            {1117, 2000, {{1}}, {{1, 3}}}});
  EXPECT_EQ(valueOf(obs, 0, "G05", "S1C").v, 200.0 / 16);
  EXPECT_EQ(codesOf(obs, common::kSysQZS), "C1E L1E D1E S1E ");
  EXPECT_TRUE(std::isnan(valueOf(obs, 1, "J01", "C1E").v));
  // The final count 3 is the two unsupported GPS cells plus the one QZSS cell without a frequency.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"signalID='5' for sys='G' is not supported.\n",
                                      "freq is not defined for signalID='3', sys='J'.\n",
                                      "cells not converted for want of a signal code or a frequency: 3\n"}));
}

TEST(ConvMSM7DatasTest, GlonassChannels) {
  // R03 gives its channel (ExtInfo 13: +6); R04 gives none but an ephemeris does; R05 has none.
  const std::vector<MsmSat> sats = {{3, 70, 13}, {4, 70, 15}, {5, 70, 14}};
  const std::vector<MsmCell> cells = {{3, 2}, {3, 8}, {4, 2}, {5, 2}, {5, 11}};
  LogCapture log;
  const auto obs = convert({{1087, 0, sats, cells, 3, 12'000'000}, {1087, 0, sats, cells, 3, 12'001'000}},
                           T(2024, 1, 31, 12), {{4, -2}});
  // Phase is the rough range in seconds times the carrier. L1 is 1602 MHz + k × 0.5625 MHz, so +6
  // gives 1605.375 and −2 gives 1600.875. L2 is 1246 MHz + k × 0.4375 MHz, so +6 gives 1248.625.
  const double rough = 0.0705;  // s
  EXPECT_NEAR(valueOf(obs, 0, "R03", "L1C").v, rough * 1605.375e6, 0.0006);
  EXPECT_NEAR(valueOf(obs, 0, "R03", "L2C").v, rough * 1248.625e6, 0.0006);
  EXPECT_NEAR(valueOf(obs, 0, "R04", "L1C").v, rough * 1600.875e6, 0.0006);
  EXPECT_TRUE(std::isnan(valueOf(obs, 0, "R05", "L1C").v));
  EXPECT_TRUE(std::isnan(valueOf(obs, 0, "R05", "D1C").v));
  EXPECT_FALSE(std::isnan(valueOf(obs, 0, "R05", "C1C").v));
  EXPECT_FALSE(std::isnan(valueOf(obs, 0, "R05", "L3I").v));  // CDMA: no channel needed
  // Gfn lists only satellites whose channel is known; R05 is absent and earns the single warning.
  common::GloFreqNumber want;
  want[common::MakePRN(common::kSysGLO, 3)] = 6;
  want[common::MakePRN(common::kSysGLO, 4)] = -2;
  EXPECT_EQ(obs.HeaderData.Gfn, want);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"R05: frequency channel unknown (no valid extended information, "
                                                     "no GLONASS ephemeris): its phases and Dopplers are left out\n"});
}

TEST(GloChannelsOfTest, ChannelsOfTheEphemerides) {
  const auto glo = [](uint32_t slot, uint32_t fcn) {
    auto m = std::make_shared<msg1020>();
    m->SlotN = slot, m->FcN = fcn;
    return m;
  };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<RTCMEphemeris>> ephs;
    GloChannels want;
  };
  // Channel = FcN − 7 for FcN 0..20, and values above 20 give nothing. For slot 3 the FcN 21 in
  // between is ignored, so the last in-range value (9 → +2) holds. Other message types add
  // nothing.
  const Case cases[] = {
      {"FcN 0 to 20 less 7", {glo(3, 0), glo(4, 20), glo(5, 7)}, {{3, -7}, {4, 13}, {5, 0}}},
      {"above 20: not given", {glo(3, 21), glo(4, 31)}, {}},
      {"the last of a slot holds", {glo(3, 8), glo(3, 21), glo(3, 9)}, {{3, 2}}},
      {"other systems give none", {std::make_shared<msg1019>(), std::make_shared<msg1045>()}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GloChannelsOf(c.ephs), c.want);
  }
}

TEST(ConvMSM7DatasTest, GlonassChannelMissingInSomeMessages) {
  // R06 and R07 give their channels (+1, +3) in the first epoch only; an ephemeris gives R07 -3.
  // A message without a channel takes the ephemeris's, never another message's.
  LogCapture log;
  const std::vector<MsmCell> cells = {{6, 2}, {7, 2}};
  // ExtInfo 8 gives +1 and 10 gives +3; 15 in the second epoch gives none.
  const auto obs = convert({{1087, 0, {{6, 70, 8}, {7, 70, 10}}, cells, 3, 12'000'000},
                            {1087, 0, {{6, 70, 15}, {7, 70, 15}}, cells, 3, 12'001'000}},
                           T(2024, 1, 31, 12), {{7, -3}});
  const double rough = 0.0705;  // s
  EXPECT_NEAR(valueOf(obs, 0, "R06", "L1C").v, rough * 1602.5625e6, 0.0006);
  EXPECT_NEAR(valueOf(obs, 0, "R07", "L1C").v, rough * 1603.6875e6, 0.0006);
  EXPECT_TRUE(std::isnan(valueOf(obs, 1, "R06", "L1C").v));
  EXPECT_TRUE(std::isnan(valueOf(obs, 1, "R06", "D1C").v));
  EXPECT_FALSE(std::isnan(valueOf(obs, 1, "R06", "C1C").v));
  // R07's second epoch uses the ephemeris's −3: 1602 − 3 × 0.5625 = 1600.3125 MHz. R06 has no
  // ephemeris, so its second-epoch phase and Doppler stay NaN while its code is kept.
  EXPECT_NEAR(valueOf(obs, 1, "R07", "L1C").v, rough * 1600.3125e6, 0.0006);
  common::GloFreqNumber want;
  want[common::MakePRN(common::kSysGLO, 6)] = 1;
  want[common::MakePRN(common::kSysGLO, 7)] = 3;
  // The header keeps the channels the messages gave (+1, +3), not the ephemeris's −3 for R07.
  EXPECT_EQ(obs.HeaderData.Gfn, want);
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"R06: frequency channel unknown in some messages (no valid extended information, "
                                     "no GLONASS ephemeris): their phases and Dopplers are left out\n"});
}

// Writes obs with the given version and returns the file's text, or the error's.
std::string written(const std::vector<Msg>& msgs, const std::string& ver, const std::string& phaseShift = "") {
  // Each call uses its own temporary directory, so no file from another call can be read back.
  testing::TempDir dir;
  const auto path = dir / "out.rnx";
  auto st = ConvMSM7DatasToRinex(listOf(msgs), path.string(), T(2024, 1, 31, 12), ver, rinex::OutOptRinexObs{},
                                 rinex::NewObsHeaderConfig(), phaseShift, {}, kStamp);
  if (!st) return "error: " + st.error().What();
  return testing::ReadFileText(path);
}

TEST(ConvMSM7DatasToRinexTest, Versions) {
  const std::vector<Msg> msgs = {{1077, 345'614'000, {{5}}, {{5, 2}, {5, 15}}}};
  // An empty version string is rejected with this exact message.
  EXPECT_EQ(written(msgs, ""), "error: not supported RINEX version ''");
  const std::string v2 = written(msgs, "2.11");
  EXPECT_NE(v2.find("     2.11           OBSERVATION DATA"), std::string::npos) << v2;
  EXPECT_NE(v2.find("# / TYPES OF OBSERV"), std::string::npos);
  const std::string v3 = written(msgs, "3.04");
  EXPECT_NE(v3.find("     3.04           OBSERVATION DATA"), std::string::npos) << v3;
  // 3.04 lists all eight GPS codes: signal 2's group, then signal 15's.
  EXPECT_NE(v3.find("G    8 C1C L1C D1C S1C C2S L2S D2S S2S"), std::string::npos) << v3;

  testing::TempDir dir;
  // An empty list succeeds but writes no file.
  EXPECT_TRUE(ConvMSM7DatasToRinex(MSM7List(), (dir / "none.rnx").string(), T(2024, 1, 31), "3.04",
                                   rinex::OutOptRinexObs{}, rinex::NewObsHeaderConfig(), "", {}, kStamp));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.rnx"));
}

TEST(ConvMSM7DatasToRinexTest, PhaseShift) {
  const std::string v3 = written({{1077, 345'614'000, {{5}}, {{5, 2}}}}, "3.04", "G: L1C 0.25");
  EXPECT_NE(v3.find("phase shifts applied: G: L1C 0.25"), std::string::npos) << v3;
  // A shift of 0.25 cycles on L1C turns 111067110.000 into 111067110.250, and the header records
  // the table used.
  EXPECT_NE(v3.find("G05  21135368.289   111067110.250"), std::string::npos) << v3;

  // A table that cannot be read is reported; the data go out unshifted.
  LogCapture log;
  // The path is parsed as a shift specification, fails for lack of ':', is logged and skipped, and
  // the output stays unshifted.
  const std::string none = written({{1077, 345'614'000, {{5}}, {{5, 2}}}}, "3.04", "/no/such/pstbl.txt");
  EXPECT_NE(none.find("G05  21135368.289   111067110.000"), std::string::npos) << none;
  EXPECT_TRUE(log.Contains("skipped invalid phase shift: no ':' in phase shift '/no/such/pstbl.txt'"));
}

// Real MSM7 messages of five systems over the end of a GPS week (with BeiDou times of week
// written as wrapped negative numbers and GLONASS days not given): the RINEX 3.04 text, whose
// values agree with RTKLIB's convbin on the same frames to the last digit (convbin places the
// wrapped BeiDou epochs weeks away and flags every first phase with a loss of lock).
TEST(ConvMSM7DatasToRinexTest, RealMessagesAsRinex) {
  const MSM7List msms = testing::MsmListOf(testing::ReadFileText(testing::FixtureFile("rtcm3/msm7-week-end.rtcm3")));
  testing::TempDir dir;
  const auto path = dir / "out.rnx";
  LogCapture log;
  ASSERT_TRUE(ConvMSM7DatasToRinex(msms, path.string(), T(2018, 7, 14, 23), "3.04", rinex::OutOptRinexObs{},
                                   rinex::NewObsHeaderConfig(), "", {}, kStamp));
  const std::string got = testing::ReadFileText(path);
  const auto want = testing::FixtureFile("rtcm3/msm7-week-end.rnx");
  // On a mismatch the output is saved beside the temporary directory so it can be compared with
  // the fixture by hand.
  if (got != testing::ReadFileText(want)) {
    testing::WriteFileText(dir.Path().parent_path() / "msm7-week-end.got.rnx", got);
    ADD_FAILURE() << "output differs from " << want << "; written to "
                  << (dir.Path().parent_path() / "msm7-week-end.got.rnx");
  }
}

}  // namespace
}  // namespace kavro::rtcm3

namespace kavro::rtcm3 {
namespace {

// Written while converted or converted whole first: the same file, whatever is selected.
TEST(ConvMSM7DatasToRinexTest, StreamedAsWhole) {
  const MSM7List msms = testing::MsmListOf(testing::ReadFileText(testing::FixtureFile("rtcm3/msm7-week-end.rtcm3")));
  const Time apr = T(2018, 7, 14, 23);
  struct Case {
    const char* name;
    rinex::OutOptRinexObs opt;
  };
  // Six option sets: all data, a start time after the first epoch, GLONASS excluded, a single GPS
  // satellite, sorted PRNs, and a window that selects nothing.
  std::vector<Case> cases(6);
  cases[0].name = "everything";
  cases[1].name = "time window without the first epoch";
  cases[1].opt.Stime = T(2018, 7, 14, 23, 55);
  cases[2].name = "no GLONASS";
  cases[2].opt.ExclSat = {common::kSysGLO};
  cases[3].name = "one satellite";
  cases[3].opt.InclPRN = {common::MakePRN(common::kSysGPS, 10)};
  cases[4].name = "sorted";
  cases[4].opt.SortPRN = true;
  cases[5].name = "nothing in the window";
  cases[5].opt.Stime = T(2019, 1, 1);
  testing::TempDir dir;
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first so a file left by an earlier case cannot pass the checks below.
    std::filesystem::remove(dir / "streamed.rnx");
    std::filesystem::remove(dir / "whole.rnx");
    const Status streamed = ConvMSM7DatasToRinex(msms, (dir / "streamed.rnx").string(), apr, "3.04", c.opt,
                                                 rinex::NewObsHeaderConfig(), "", {}, kStamp);
    auto whole = ConvMSM7Datas(msms, apr, {}, kStamp);
    ASSERT_TRUE(whole);
    // The whole-data path gets the same header configuration and version as the streamed call, so
    // both headers can match byte for byte.
    rinex::Update(whole->HeaderData, rinex::NewObsHeaderConfig());
    whole->HeaderData.Version = "3.04";
    const Status written = whole->Output((dir / "whole.rnx").string(), c.opt);
    ASSERT_EQ(streamed.has_value(), written.has_value());
    // When the options leave no epochs, both paths must fail with the same message, and the
    // streamed path must not leave a file behind.
    if (!written) {
      // Nothing left: no file either way, and the same reason.
      EXPECT_EQ(streamed.error().What(), written.error().What());
      EXPECT_FALSE(std::filesystem::exists(dir / "streamed.rnx"));
      continue;
    }
    EXPECT_EQ(testing::ReadFileText(dir / "streamed.rnx"), testing::ReadFileText(dir / "whole.rnx"));
  }
}

}  // namespace
}  // namespace kavro::rtcm3
