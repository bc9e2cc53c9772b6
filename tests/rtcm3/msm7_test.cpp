/*
 * Tests DecodeMSM7 on message bodies built by testing::MSM7. It checks the decoded header (system,
 * time of week, masks, counts), per-satellite and per-cell fields read field by field, extreme
 * field values, the conversion of a GLONASS day and time of day to a UTC time of week, the
 * cell-count limit and the text dump of the header. decode() skips the leading 12-bit message
 * number, then lets DecodeMSM7 read the rest with the system passed in.
 */
#include "rtcm3/msm7.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtcm3/rtcm3_test_util.h"

namespace kavro::rtcm3 {
namespace {

using testing::MsmCell;
using testing::MsmSat;

// The reader must sit just past the 12-bit message number when DecodeMSM7 is called; the system
// comes from the argument, not from the bits.
MSM7Data decode(const std::vector<uint8_t>& body, common::SatSys sys) {
  utils::BitReader br(body);
  br.ReadBits64(12);
  return DecodeMSM7(br, sys);
}

TEST(DecodeMSM7Test, MasksAndFieldMajorData) {
  // Satellites 3 and 17, signals 2 and 16, cells (3,2) (17,2) (17,16) present: every field
  // distinct, so reading record by record instead of field by field shows at once.
  const std::vector<MsmSat> sats = {{3, 71, 1, 100, -2}, {17, 72, 2, 200, 3}};
  const std::vector<MsmCell> cells = {
      {3, 2, -1, 11, 101, 0, 321, -7}, {17, 2, 2, -12, 102, 1, 322, 8}, {17, 16, 3, 13, 103, 0, 323, -16384}};
  const MSM7Data m = decode(testing::MSM7(1077, 345'600'000, sats, cells), common::kSysGPS);
  const msm7Header& h = m.Header;
  EXPECT_EQ(h.Sys, common::kSysGPS);
  EXPECT_EQ(h.Tow, 345'600'000);
  EXPECT_EQ(h.Satellites, (std::vector<uint8_t>{3, 17}));
  EXPECT_EQ(h.Signals, (std::vector<uint8_t>{2, 16}));
  // One entry per satellite–signal pair, satellites outer: (3,2)=1, (3,16)=0, (17,2)=1, (17,16)=1.
  EXPECT_EQ(h.CellMask, (std::vector<uint8_t>{1, 0, 1, 1}));
  EXPECT_EQ(h.NumSat, 2);
  EXPECT_EQ(h.NumSig, 2);
  EXPECT_EQ(h.NumCell, 3);
  ASSERT_EQ(m.SatData.size(), 2u);
  // SignalData holds one entry per set cell-mask bit, in mask order, so cells[k] lines up with
  // SignalData[k].
  ASSERT_EQ(m.SignalData.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.SatData[i].NumIntegerMsec, sats[i].msec);
    EXPECT_EQ(m.SatData[i].ExtInfo, sats[i].ext);
    EXPECT_EQ(m.SatData[i].RoughRange, sats[i].rough);
    EXPECT_EQ(m.SatData[i].RoughPhaseRate, sats[i].roughRate);
  }
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(m.SignalData[k].Range, cells[k].range);
    EXPECT_EQ(m.SignalData[k].Phase, cells[k].phase);
    EXPECT_EQ(m.SignalData[k].LockTime, cells[k].lock);
    EXPECT_EQ(m.SignalData[k].HalfCycleAmb, cells[k].half);
    EXPECT_EQ(m.SignalData[k].CNR, cells[k].cnr);
    EXPECT_EQ(m.SignalData[k].PhaseRate, cells[k].rate);
  }
}

TEST(DecodeMSM7Test, Markers) {
  // Each field is set to its extreme value (255 integer ms, the most negative rough rate, range,
  // phase and fine rate); DecodeMSM7 returns them as plain numbers.
  const MSM7Data m = decode(
      testing::MSM7(1077, 0, {{5, 255, 0, 0, -8192}}, {{5, 2, -524288, -8388608, 0, 0, 0, -16384}}), common::kSysGPS);
  ASSERT_EQ(m.SignalData.size(), 1u);
  EXPECT_EQ(m.SatData[0].NumIntegerMsec, 255);
  EXPECT_EQ(m.SatData[0].RoughPhaseRate, -8192);
  EXPECT_EQ(m.SignalData[0].Range, -524288);
  EXPECT_EQ(m.SignalData[0].Phase, -8388608);
  EXPECT_EQ(m.SignalData[0].PhaseRate, -16384);
}

TEST(DecodeMSM7Test, GlonassTimeOfWeekInUTC) {
  struct Case {
    const char* name;
    int day;
    int64_t tod, want;
  };
  // Tow = day × 86,400,000 + tod − 10,800,000 ms. Tuesday: 2 × 86,400,000 + 12,000,000 −
  // 10,800,000 = 174,000,000. Day 0 with tod 1,000 gives −10,799,000. Day 7 goes through the same
  // formula.
  const Case cases[] = {
      {"Tuesday", 2, 12'000'000, 174'000'000},
      {"first hours of a Moscow Sunday: before the week in UTC", 0, 1'000, -10'799'000},
      {"day not given", 7, 10'200'000, 7 * 86'400'000LL + 10'200'000 - 10'800'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MSM7Data m = decode(testing::MSM7(1087, 0, {{1}}, {{1, 2}}, c.day, c.tod), common::kSysGLO);
    EXPECT_EQ(m.Header.Tow, c.want);
    EXPECT_EQ(m.Header.GloDay, c.day);
    EXPECT_EQ(m.Header.GloTod, c.tod);
    EXPECT_EQ(m.Header.NumCell, 1);
  }
}

TEST(DecodeMSM7Test, CellLimit) {
  // Builds nSat satellites with nSig signals each, with every cell present.
  auto make = [](int nSat, int nSig) {
    std::vector<MsmSat> sats;
    std::vector<MsmCell> cells;
    for (int s = 1; s <= nSat; ++s) {
      sats.push_back({s});
      for (int g = 1; g <= nSig; ++g) cells.push_back({s, g});
    }
    return decode(testing::MSM7(1097, 0, sats, cells), common::kSysGAL);
  };
  // 8 × 8 = 64 cells is accepted with a full 64-entry mask.
  const MSM7Data ok = make(8, 8);
  EXPECT_FALSE(ok.Header.TooManyCells());
  EXPECT_EQ(ok.Header.CellMask.size(), 64u);
  EXPECT_EQ(ok.Header.NumCell, 64);
  // 8 × 9 = 72 cells exceeds the limit: the header reports TooManyCells and leaves the mask, the
  // cell count and the signal data empty.
  const MSM7Data over = make(8, 9);
  EXPECT_TRUE(over.Header.TooManyCells());
  EXPECT_TRUE(over.Header.CellMask.empty());
  EXPECT_EQ(over.Header.NumCell, 0);
  EXPECT_TRUE(over.SignalData.empty());
}

TEST(DecodeMSM7Test, EmptySatelliteMask) {
  // An empty satellite mask decodes to zero satellites and zero cells without error.
  const MSM7Data m = decode(testing::MSM7(1117, 1000, {}, {}), common::kSysQZS);
  EXPECT_EQ(m.Header.NumSat, 0);
  EXPECT_EQ(m.Header.NumCell, 0);
  EXPECT_TRUE(m.SatData.empty());
}

TEST(DecodeMSM7Test, HeaderDump) {
  const MSM7Data m = decode(testing::MSM7(1077, 1000, {{3}, {17}}, {{3, 2}, {17, 2}, {17, 16}}), common::kSysGPS);
  // Masks print in slice-literal form; header fields the builder does not set read 0.
  EXPECT_EQ(m.Header.String(),
            "------ MSM7 Header Start ----\n"
            "SatSys        : G\n"
            "RefStaID      : 0\n"
            "EpochTime(tow): 1000\n"
            "Message Bit   : 0\n"
            "IODS          : 0\n"
            "Clock Steering: 0\n"
            "External Clock: 0\n"
            "Smoothing     : 0\n"
            "Sm Interval   : 0\n"
            "Satellite Mask: []int{3, 17}\n"
            "Signal Mask   : []int{2, 16}\n"
            "Cell Mask     : []int{1, 0, 1, 1}\n"
            "Num Cells     : 3\n"
            "------ MSM7 Header End ------\n");
}

}  // namespace
}  // namespace kavro::rtcm3
