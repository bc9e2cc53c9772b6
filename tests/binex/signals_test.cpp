/*
 * Tests GetSatParams, which turns a system column, satellite number, signal code and GLONASS
 * channel into a satellite name, a signal text and a carrier in hertz, along with the per-system
 * observation code lookups. The first test checks chosen cases from a table. The second sweeps
 * every code of every column for a non-empty text whose carrier matches IsNoSignal.
 */
#include "binex/signals.h"

#include <gtest/gtest.h>

namespace kavro::binex {
namespace {

// A satellite number outside its system's range (QZSS 210, SBAS 119, GPS 0) gives an empty name
// but still a signal and carrier. A code or system outside the tables gives an empty text and a
// zero carrier. GLONASS G1 and G2 move with the channel: G1 at channel -7 is 1602 - 7 × 0.5625 =
// 1598.0625 MHz.
TEST(GetSatParamsTest, SatelliteSignalAndCarrier) {
  struct Case {
    const char* name;
    int sys, num, code, k;
    std::string sat, signal;
    double mhz;
  };
  const Case cases[] = {
      {"QZSS 193", 5, 193, 1, 0, "J01", "1C", 1575.42},
      {"QZSS 205", 5, 205, 1, 0, "J08", "1C", 1575.42},
      {"QZSS 210: no satellite, still a signal", 5, 210, 1, 0, "", "1C", 1575.42},
      {"GLONASS G1, channel -7", 1, 3, 1, -7, "R03", "1C", 1598.0625},
      {"GLONASS G2, channel 6", 1, 3, 11, 6, "R03", "2C", 1248.625},
      {"GLONASS G1a", 1, 3, 5, 6, "R03", "4A", 1600.995},
      {"GLONASS G2a", 1, 3, 22, 2, "R03", "6X", 1248.06},
      {"GLONASS reserved", 1, 3, 3, 0, "R03", "reserved(G1)", 0},
      {"SBAS 120", 2, 120, 1, 0, "S20", "1C", 1575.42},
      {"SBAS 158 L5", 2, 158, 9, 0, "S58", "5X", 1176.45},
      {"SBAS 119", 2, 119, 1, 0, "", "1C", 1575.42},
      {"Galileo E6", 3, 11, 19, 0, "E11", "6A", 1278.75},
      {"Galileo E5a+b", 3, 11, 16, 0, "E11", "8Q", 1191.795},
      {"BeiDou B1I", 4, 23, 2, 0, "C23", "2Q", 1561.098},
      {"BeiDou B1C pilot", 4, 23, 21, 0, "C23", "1L", 1575.42},
      {"BeiDou B2b", 4, 23, 24, 0, "C23", "7P", 1207.14},
      {"BeiDou B3", 4, 23, 30, 0, "C23", "6P", 1268.52},
      {"BeiDou B2a+b", 4, 23, 27, 0, "C23", "8P", 1191.795},
      {"QZSS L6", 5, 199, 23, 0, "J07", "6E", 1278.75},
      {"QZSS L5", 5, 199, 26, 0, "J07", "5P", 1176.45},
      {"NavIC S", 6, 2, 8, 0, "I02", "9C", 2492.028},
      {"NavIC unknown", 6, 2, 5, 0, "I02", "unknown(S-band)", 0},
      {"GPS L1 unknown", 0, 5, 0, 0, "G05", "unknown(L1)", 0},
      {"GPS L5", 0, 5, 26, 0, "G05", "5X", 1176.45},
      {"GPS 0", 0, 0, 1, 0, "", "1C", 1575.42},
      {"code 40", 0, 5, 40, 0, "G05", "", 0},
      {"system 7", 7, 5, 1, 0, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SatParams p = GetSatParams(c.sys, c.num, c.code, c.k);
    EXPECT_EQ(std::string(p.Prn.Str.View()), c.sat);
    // The system is empty exactly when no satellite is named.
    EXPECT_EQ(p.Prn.Sys.empty(), c.sat.empty());
    EXPECT_EQ(p.Signal, c.signal);
    // Carriers come back in hertz, so the table's megahertz are scaled by 1e6 and compared to
    // within a millihertz.
    EXPECT_NEAR(p.Freq, c.mhz * 1e6, 1e-3);
  }
}

TEST(GetSatParamsTest, EveryCodeOfEveryColumnHasAText) {
  for (int sys = 0; sys <= 6; ++sys) {
    for (int code = 0; code <= 31; ++code) {
      // Satellite number 10 is held fixed because this sweep checks only the signal text and
      // carrier.
      const SatParams p = GetSatParams(sys, 10, code, 0);
      EXPECT_FALSE(p.Signal.empty()) << sys << " " << code;
      // A code that names a signal has a carrier; one that does not, none.
      EXPECT_EQ(IsNoSignal(p.Signal), p.Freq == 0) << sys << " " << code << " " << p.Signal;
    }
  }
  // Each per-system lookup is also called directly, and a negative code gives an empty text.
  EXPECT_EQ(GetGPSObsCode(13), "2S");
  EXPECT_EQ(GetGLONASSObsCode(14), "3I");
  EXPECT_EQ(GetGALObsCode(2), "1B");
  EXPECT_EQ(GetBDSObsCode(13), "1D");
  EXPECT_EQ(GetQZSObsCode(31), "1B");
  EXPECT_EQ(GetQZSObsCode(-1), "");
}

}  // namespace
}  // namespace kavro::binex
