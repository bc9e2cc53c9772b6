/*
 * Checks GetFreq, the carrier frequency in Hz for a satellite and an observation code, and
 * GetWavelen, the speed of light divided by that frequency. The system and the band digit choose
 * the frequency. GLONASS bands 1 and 2 shift with the channel number found in a GloFreqNumber, and
 * a satellite without one takes the base value. Unknown bands, mixed or missing systems and a
 * one-character code text give NaN.
 */
#include "common/freq.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavro::common {
namespace {

TEST(GetFreqTest, SystemsAndBands) {
  GloFreqNumber gfn;
  // GLONASS satellite 1 gets channel -4 and satellite 2 gets channel 6; satellite 3 has none.
  gfn[MakePRN(kSysGLO, 1)] = -4;
  gfn[MakePRN(kSysGLO, 2)] = 6;
  struct Case {
    const char* name;
    PRN prn;
    ObsCode code;
    double want;
  };  // want in Hz, 0 = NaN
  // The GLONASS steps follow from these cases: G1 is 1602 MHz plus 0.5625 MHz per channel, so k=-4
  // gives 1599.75 and k=6 gives 1605.375; G2 is 1246 MHz plus 0.4375 MHz per channel, so k=-4
  // gives 1244.25.
  const Case cases[] = {
      {"GPS L1", MakePRN(kSysGPS, 1), MakeObsCode("C1C"), 1575.42e6},
      {"GPS L2 phase", MakePRN(kSysGPS, 1), MakeObsCode("L2W"), 1227.60e6},
      {"GPS L5", MakePRN(kSysGPS, 1), MakeObsCode("C5Q"), 1176.45e6},
      {"GPS band 7", MakePRN(kSysGPS, 1), MakeObsCode("C7Q"), 0},
      {"QZSS L6", MakePRN(kSysQZS, 1), MakeObsCode("L6L"), 1278.75e6},
      {"GLONASS G1 k=-4", MakePRN(kSysGLO, 1), MakeObsCode("C1C"), 1599.75e6},
      {"GLONASS G2 k=-4", MakePRN(kSysGLO, 1), MakeObsCode("C2P"), 1244.25e6},
      {"GLONASS G1 k=6", MakePRN(kSysGLO, 2), MakeObsCode("L1C"), 1605.375e6},
      {"GLONASS without channel", MakePRN(kSysGLO, 3), MakeObsCode("C1C"), 1602e6},
      {"GLONASS G2 without channel", MakePRN(kSysGLO, 3), MakeObsCode("C2C"), 1246e6},
      {"GLONASS G3", MakePRN(kSysGLO, 1), MakeObsCode("C3Q"), 1202.025e6},
      {"GLONASS G1a", MakePRN(kSysGLO, 1), MakeObsCode("C4A"), 1600.995e6},
      {"GLONASS G2a", MakePRN(kSysGLO, 1), MakeObsCode("C6A"), 1248.06e6},
      {"GLONASS band 5", MakePRN(kSysGLO, 1), MakeObsCode("C5Q"), 0},
      {"Galileo E5b", MakePRN(kSysGAL, 1), MakeObsCode("C7Q"), 1207.14e6},
      {"Galileo E5", MakePRN(kSysGAL, 1), MakeObsCode("C8Q"), 1191.795e6},
      {"Galileo band 2", MakePRN(kSysGAL, 1), MakeObsCode("C2C"), 0},
      {"BeiDou B1I", MakePRN(kSysBDS, 1), MakeObsCode("C2I"), 1561.098e6},
      {"BeiDou B3", MakePRN(kSysBDS, 1), MakeObsCode("C6I"), 1268.52e6},
      {"SBAS L5", MakePRN(kSysSBS, 20), MakeObsCode("C5I"), 1176.45e6},
      {"SBAS band 2", MakePRN(kSysSBS, 20), MakeObsCode("C2C"), 0},
      {"NavIC S", MakePRN(kSysIRN, 1), MakeObsCode("C9A"), 2492.028e6},
      {"RINEX 2 code", MakePRN(kSysGPS, 1), ObsCode{"L", 2, "W", "L2"}, 1227.60e6},
      {"mixed system", MakePRN(kSysMixed, 1), MakeObsCode("C1C"), 0},
      {"no system", PRN{}, MakeObsCode("C1C"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = GetFreq(c.prn, c.code, gfn);
    // NaN never equals itself, so those cases are checked with isnan.
    if (c.want == 0) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(GetFreqTest, ShortCodeText) {
  // A code text of one character gives NaN whatever its band says.
  const ObsCode one{"C", 1, "C", "C"};
  EXPECT_TRUE(std::isnan(GetFreq(MakePRN(kSysGPS, 1), one, {})));
  EXPECT_TRUE(std::isnan(GetWavelen(MakePRN(kSysGPS, 1), one, {})));
}

TEST(GetWavelenTest, SpeedOverFrequency) {
  // 299792458 m/s over 1575.42 MHz gives the first value; the GLONASS value uses 1599.75 MHz from
  // channel -4.
  EXPECT_EQ(GetWavelen(MakePRN(kSysGPS, 1), MakeObsCode("L1C"), {}), 0.19029367279836487);
  GloFreqNumber gfn;
  gfn[MakePRN(kSysGLO, 1)] = -4;
  EXPECT_EQ(GetWavelen(MakePRN(kSysGLO, 1), MakeObsCode("L1C"), gfn), 0.18739956743241132);
  EXPECT_TRUE(std::isnan(GetWavelen(MakePRN(kSysGPS, 1), MakeObsCode("L7Q"), {})));
}

}  // namespace
}  // namespace kavro::common
