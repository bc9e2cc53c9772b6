/*
 * Tests the linear combinations built per satellite from one RINEX observation set. For each of
 * three slots (MP1, MP2, MP5), CalcLinearComb2 picks a code and a phase of the same band by a
 * system-specific priority. It then computes multipath, geometry-free (GF), Melbourne-Wübbena (MW)
 * and IOD1 series, and asks SatelliteAngles for azimuth and elevation. oneEpoch and presentValues
 * build single-epoch data sets, and Model produces observations from range, delay, multipath and
 * ambiguities so that each combination has a closed form to check. centering, which centres values
 * per time arc, and the slot mapping getMPObsCodeType are tested on their own.
 */
#include "lc/linear_comb.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/freq.h"
#include "common/log.h"
#include "common/obscode.h"
#include "qc/qc_test_util.h"
#include "rinex/obs/obs_data.h"
#include "support/log_capture.h"

namespace kavro::lc {
namespace {

using qctest::At;
using qctest::Codes;
using qctest::Epoch;
using qctest::Sat;

constexpr double kC = common::kSpeedOfLight;
// NaN marks a blank observation; the MissingValues test shows CalcLinearComb2 treating it, like
// 0.000, as not observed.
const double kNaN = std::nan("");

// One epoch of one satellite whose codes and phases are the listed values, in a data set with
// a position of its own.
rinex::ObsD oneEpoch(common::SatSys sys, const std::vector<common::ObsCode>& codes, std::string_view prn,
                     const std::vector<double>& values) {
  rinex::ObsD obs = qctest::DataSet({{sys, codes}});
  // A nonzero marker position lets CalcLinearComb2 ask for angles; WithoutPositionNoElevations
  // clears it to show the effect.
  obs.HeaderData.Marker.X = 3582105.291;
  obs.HeaderData.Marker.Y = 532589.731;
  obs.HeaderData.Marker.Z = 5232754.805;
  obs.Data.push_back(Epoch(At(0, 0, 0), {Sat(prn, values)}));
  return obs;
}

// Renders a slot as "code/phase"; an unused slot comes out as "/" because both codes are then
// empty.
std::string chosen(const SrcData& s) { return Sprintf("%s/%s", s.Code.ObsCode.Str, s.Phase.ObsCode.Str); }

// Values present for every code: 2e7 m for codes, 1e8 cycles for phases, 40 for the rest.
std::vector<double> presentValues(const std::vector<common::ObsCode>& codes) {
  std::vector<double> v;
  // Every value is nonzero because 0 counts as not observed; types other than C and L, such as D
  // or S, get 40.
  for (const auto& c : codes) v.push_back(c.Type.View() == "C" ? 2e7 : c.Type.View() == "L" ? 1e8 : 40);
  return v;
}

TEST(CalcLinearComb2Test, CodeAndPhaseChoice) {
  struct Case {
    const char* name;
    common::SatSys sys;
    std::vector<common::ObsCode> codes;
    std::string_view prn;
    std::vector<std::string> want;  // slot 1, 2, 3 as "code/phase"; empty: the satellite gives nothing
    CombType type = CombType::All;
  };
  // An empty want means the satellite yields no series: GPS with only bands 2 and 5 gives nothing,
  // whereas NavIC bands 9 and 5 still form a SecondThird combination.
  const Case cases[] = {
      {"GPS: C/A over W on L1, W over L on L2, code and phase apart",
       common::kSysGPS,
       Codes({"C1C", "C1W", "L1C", "L1W", "C2W", "C2L", "L2W", "L2L"}),
       "G05",
       {"C1C/L1C", "C2W/L2W", "/"},
       CombType::FirstSecond},
      // clang-format off
      {"equal priorities keep the header order", common::kSysBDS, Codes({"C1X", "C2X", "L1X", "L2X", "C7I", "L7I"}),
       "C11", {"C1X/L1X", "C7I/L7I", "/"}, CombType::FirstSecond},
      {"BeiDou C2I over C1P, phase from the code's band", common::kSysBDS,
       Codes({"C1P", "L1P", "C2I", "L2I", "C7I", "L7I"}), "C11", {"C2I/L2I", "C7I/L7I", "/"}, CombType::FirstSecond},
      {"a letter outside the table is never used", common::kSysGPS, Codes({"C1Z", "L1Z", "C2W", "L2W"}), "G05", {}},
      {"code without phase on band 2: first and third", common::kSysGPS,
       Codes({"C1C", "L1C", "C2W", "C5Q", "L5Q"}), "G05", {"C1C/L1C", "C2W/", "C5Q/L5Q"}, CombType::FirstThird},
      {"Galileo: band 7 second, band 5 third", common::kSysGAL, Codes({"C1C", "L1C", "C5Q", "L5Q", "C7Q", "L7Q"}),
       "E03", {"C1C/L1C", "C7Q/L7Q", "C5Q/L5Q"}, CombType::All},
      {"Galileo band 6 and 8 are never used", common::kSysGAL, Codes({"C1C", "L1C", "C6C", "L6C", "C8Q", "L8Q"}),
       "E03", {}},
      {"GLONASS C1C over C1P, C2P over C2C", common::kSysGLO,
       Codes({"C1C", "C1P", "L1C", "L1P", "C2C", "C2P", "L2C", "L2P", "C3Q", "L3Q"}), "R01",
       {"C1C/L1C", "C2P/L2P", "C3Q/L3Q"}, CombType::All},
      {"GLONASS phase of band 4 is not taken for a band 1 code", common::kSysGLO, Codes({"C1C", "L4X", "C2P", "L2P"}),
       "R01", {}},
      {"GLONASS band 4 and 6 fill the first and second slots", common::kSysGLO, Codes({"C4X", "L4X", "C6X", "L6X"}),
       "R01", {"C4X/L4X", "C6X/L6X", "/"}, CombType::FirstSecond},
      // clang-format on
      {"NavIC band 1 and 9 without band 5", common::kSysIRN, Codes({"C1D", "L1D", "C9A", "L9A"}), "I03", {}},
      {"NavIC band 9 and 5",
       common::kSysIRN,
       Codes({"C5A", "L5A", "C9A", "L9A"}),
       "I03",
       {"/", "C9A/L9A", "C5A/L5A"},
       CombType::SecondThird},
      {"NavIC band 1 and 5",
       common::kSysIRN,
       Codes({"C1D", "L1D", "C5A", "L5A"}),
       "I03",
       {"C1D/L1D", "/", "C5A/L5A"},
       CombType::FirstThird},
      {"GPS second and third without first", common::kSysGPS, Codes({"C2W", "L2W", "C5Q", "L5Q"}), "G05", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = oneEpoch(c.sys, c.codes, c.prn, presentValues(c.codes));
    // Every case gives R01 channel 1 in the header so the GLONASS rows have frequencies; the entry
    // names only GLONASS PRN 1.
    obs.HeaderData.Gfn[common::MakePRN(common::kSysGLO, 1)] = 1;
    const auto series = CalcLinearComb2(obs, SatelliteAngles());
    if (c.want.empty()) {
      EXPECT_TRUE(series.empty());
      continue;
    }
    // A satellite with a result gives one map entry holding one epoch.
    ASSERT_EQ(series.size(), 1u);
    const LinearCombData& d = series.begin()->second;
    ASSERT_EQ(d.Toc.size(), 1u);
    EXPECT_EQ(chosen(d.SrcMP1[0]), c.want[0]);
    EXPECT_EQ(chosen(d.SrcMP2[0]), c.want[1]);
    EXPECT_EQ(chosen(d.SrcMP5[0]), c.want[2]);
    EXPECT_EQ(d.CombTypes[0], c.type);
    // The slot left out of the combination type has NaN multipath: FirstSecond leaves MP5 NaN,
    // FirstThird leaves MP2 and SecondThird leaves MP1.
    EXPECT_EQ(std::isnan(d.MP1[0]), c.type == CombType::SecondThird);
    EXPECT_EQ(std::isnan(d.MP2[0]), c.type == CombType::FirstThird);
    EXPECT_EQ(std::isnan(d.MP5[0]), c.type == CombType::FirstSecond);
  }
}

TEST(CalcLinearComb2Test, RinexTwoCodes) {
  // Two-letter codes carry their channel first: C1 is C/A and beats P1, P2 beats C2.
  rinex::ObsD obs = qctest::DataSet({});
  // RINEX 2 names are turned into three-letter codes with ToObsCodeVer2 under version 2.11, and
  // the header version is set to match.
  common::ObsTypes types;
  for (const char* s : {"P1", "C1", "L1", "C2", "P2", "L2"}) {
    types[common::kSysGPS].push_back(common::ToObsCodeVer2(s, "2.11").first);
  }
  obs.HeaderData.ObsTypes = types;
  obs.HeaderData.Version = "2.11";
  // Values follow the type order P1, C1, L1, C2, P2, L2.
  obs.Data.push_back(Epoch(At(0, 0, 0), {Sat("G05", {2e7, 2e7, 1e8, 2e7, 2e7, 1e8})}));
  const auto series = CalcLinearComb2(obs, SatelliteAngles());
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(chosen(series.begin()->second.SrcMP1[0]), "C1/L1");
  EXPECT_EQ(chosen(series.begin()->second.SrcMP2[0]), "P2/L2");
}

TEST(CalcLinearComb2Test, MissingValues) {
  const auto codes = Codes({"C1C", "C1W", "L1C", "C2W", "L2W"});
  struct Case {
    const char* name;
    std::vector<double> values;
    std::string want1;
    bool entry;
  };
  // A code that is blank or written as 0.000 hands the first slot to the next code, C1W; a zero
  // phase leaves no first-slot pair and so no entry, as does a values list too short to cover
  // every code.
  const Case cases[] = {
      {"blank C1C: C1W taken", {kNaN, 2e7, 1e8, 2e7, 1e8}, "C1W/L1C", true},
      {"C1C written as 0.000 is not observed", {0, 2e7, 1e8, 2e7, 1e8}, "C1W/L1C", true},
      {"phase 0.000: no first slot", {2e7, 2e7, 0, 2e7, 1e8}, "", false},
      {"values list shorter than the codes", {2e7, 2e7, 1e8}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto series = CalcLinearComb2(oneEpoch(common::kSysGPS, codes, "G05", c.values), SatelliteAngles());
    ASSERT_EQ(series.size(), c.entry ? 1u : 0u);
    if (c.entry) {
      EXPECT_EQ(chosen(series.begin()->second.SrcMP1[0]), c.want1);
    }
  }
}

// Observations of a satellite at range rho with ionospheric delay iono (on the first frequency),
// code multipath m1, m2 and integer ambiguities n1, n2: the textbook model.
struct Model {
  double rho, iono, m1, m2;
  int n1, n2;
  double f1, f2;
  // Codes are delayed by the ionosphere and phases advanced; a = (f1/f2)² scales the
  // first-frequency delay to the second, and phases are in cycles: range over wavelength plus the
  // integer ambiguity.
  std::vector<double> Values() const {  // C1 L1 C2 L2
    const double a = f1 * f1 / (f2 * f2), l1 = kC / f1, l2 = kC / f2;
    return {rho + iono + m1, (rho - iono) / l1 + n1, rho + a * iono + m2, (rho - a * iono) / l2 + n2};
  }
};

TEST(CalcLinearComb2Test, CombinationsOfTheTextbookModel) {
  struct Case {
    const char* name;
    common::SatSys sys;
    std::string_view prn;
    std::vector<common::ObsCode> codes;
    Model m;
  };
  // The GLONASS row uses channel 1 frequencies, 1602 + 0.5625 and 1246 + 0.4375 MHz, matching the
  // header channel set below; for BeiDou the B1I code is C2I on band 2.
  const Case cases[] = {
      {"GPS L1/L2",
       common::kSysGPS,
       "G05",
       Codes({"C1C", "L1C", "C2W", "L2W"}),
       {22e6, 4.2, 0.31, -0.44, 7, -12, 1575.42e6, 1227.60e6}},
      {"Galileo E1/E5b",
       common::kSysGAL,
       "E03",
       Codes({"C1C", "L1C", "C7Q", "L7Q"}),
       {24e6, 2.5, -0.2, 0.15, 0, 3, 1575.42e6, 1207.14e6}},
      {"GLONASS channel 1 from the header",
       common::kSysGLO,
       "R01",
       Codes({"C1C", "L1C", "C2P", "L2P"}),
       {20e6, 6.0, 0.5, 0.1, -2, 5, 1602e6 + 0.5625e6, 1246e6 + 0.4375e6}},
      {"BeiDou B1I/B2I",
       common::kSysBDS,
       "C11",
       Codes({"C2I", "L2I", "C7I", "L7I"}),
       {21e6, 3.0, 0.05, 0.2, 11, 13, 1561.098e6, 1207.14e6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = oneEpoch(c.sys, c.codes, c.prn, c.m.Values());
    obs.HeaderData.Gfn[common::MakePRN(common::kSysGLO, 1)] = 1;
    const auto series = CalcLinearComb2(obs, SatelliteAngles());
    ASSERT_EQ(series.size(), 1u);
    const LinearCombData& d = series.begin()->second;
    // a and the two wavelengths are recomputed from the model so the expected closed forms use the
    // same numbers the observations were built from.
    const double a = c.m.f1 * c.m.f1 / (c.m.f2 * c.m.f2), l1 = kC / c.m.f1, l2 = kC / c.m.f2;
    // Each multipath combination is its code's multipath plus a constant of the ambiguities;
    // an arc of one value keeps it (nothing to centre on).
    EXPECT_NEAR(d.MP1[0], c.m.m1 - (a + 1) / (a - 1) * c.m.n1 * l1 + 2 / (a - 1) * c.m.n2 * l2, 1e-6);
    EXPECT_NEAR(d.MP2[0], c.m.m2 - 2 * a / (a - 1) * c.m.n1 * l1 + (a + 1) / (a - 1) * c.m.n2 * l2, 1e-6);
    // GF is λ1·L1 − λ2·L2, which leaves (a − 1)·iono plus the ambiguity terms and no range.
    EXPECT_NEAR(d.GF[0], (a - 1) * c.m.iono + c.m.n1 * l1 - c.m.n2 * l2, 1e-6);
    // Wide-lane ambiguity less the narrow-lane code noise.
    EXPECT_NEAR(d.MW[0],
                kC / (c.m.f1 - c.m.f2) * (c.m.n1 - c.m.n2) - (c.m.f1 * c.m.m1 + c.m.f2 * c.m.m2) / (c.m.f1 + c.m.f2),
                1e-6);
    // IOD1 is GF scaled by a/(a − 1); with zero ambiguities it equals a·iono.
    EXPECT_NEAR(d.IOD1[0], a / (a - 1) * ((a - 1) * c.m.iono + c.m.n1 * l1 - c.m.n2 * l2), 1e-6);
  }
}

TEST(CalcLinearComb2Test, GlonassChannelsFromTheHeaderElseTheNavigationData) {
  // With zero ambiguities and m1 = 0.5, MP1 comes out as 0.5 only when the frequencies used match
  // these channel -4 values.
  const Model m{20e6, 6.0, 0.5, 0.1, 0, 0, 1602e6 - 4 * 0.5625e6, 1246e6 - 4 * 0.4375e6};  // channel -4
  SatelliteAngles nav;
  nav.NavGfn[common::MakePRN(common::kSysGLO, 1)] = -4;
  const auto codes = Codes({"C1C", "L1C", "C2P", "L2P"});
  {
    SCOPED_TRACE("header without channels: the navigation data's");
    const auto s = CalcLinearComb2(oneEpoch(common::kSysGLO, codes, "R01", m.Values()), nav);
    ASSERT_EQ(s.size(), 1u);
    // The header has no channels, so the navigation data's -4 is used and MP1 comes back as m1.
    EXPECT_NEAR(s.begin()->second.MP1[0], 0.5, 1e-6);
  }
  {
    SCOPED_TRACE("header channels win");
    rinex::ObsD obs = oneEpoch(common::kSysGLO, codes, "R01", m.Values());
    obs.HeaderData.Gfn[common::MakePRN(common::kSysGLO, 1)] = 1;
    const auto s = CalcLinearComb2(obs, nav);
    ASSERT_EQ(s.size(), 1u);
    // The header's channel 1 overrides the navigation data's -4, and the mismatched frequencies
    // push MP1 more than 100 m away from 0.5.
    EXPECT_GT(std::abs(s.begin()->second.MP1[0] - 0.5), 100);
  }
  {
    SCOPED_TRACE("a satellite without a channel gives nothing");
    rinex::ObsD obs = oneEpoch(common::kSysGLO, codes, "R01", m.Values());
    obs.HeaderData.Gfn[common::MakePRN(common::kSysGLO, 2)] = 1;
    // Once the header lists channels, R01's absence there gives no entry even though the
    // navigation data holds -4 for it.
    EXPECT_TRUE(CalcLinearComb2(obs, nav).empty());
  }
}

TEST(CalcLinearComb2Test, BandWithoutFrequencyGivesNaN) {
  // SBAS has no second frequency: the entry is made, every combination of the pair is NaN.
  const auto codes = Codes({"C1C", "L1C", "C2W", "L2W"});
  const auto s = CalcLinearComb2(oneEpoch(common::kSysSBS, codes, "S23", presentValues(codes)), SatelliteAngles());
  ASSERT_EQ(s.size(), 1u);
  const LinearCombData& d = s.begin()->second;
  for (double v : {d.MP1[0], d.MP2[0], d.GF[0], d.MW[0], d.IOD1[0]}) EXPECT_TRUE(std::isnan(v));
}

TEST(CalcLinearComb2Test, WithoutPositionNoElevations) {
  const auto codes = Codes({"C1C", "L1C", "C2W", "L2W"});
  rinex::ObsD obs = oneEpoch(common::kSysGPS, codes, "G05", presentValues(codes));
  // An all-zero marker counts as no position: the angles stay NaN while the combinations are still
  // computed.
  obs.HeaderData.Marker = {};
  const auto s = CalcLinearComb2(obs, SatelliteAngles());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::isnan(s.begin()->second.Az[0]));
  EXPECT_TRUE(std::isnan(s.begin()->second.El[0]));
  EXPECT_FALSE(std::isnan(s.begin()->second.GF[0]));
}

TEST(CalcLinearComb2Test, AnglesAskedOnlyWhereAnOrbitAndAPositionAre) {
  const auto codes = Codes({"C1C", "L1C", "C2W", "L2W"});
  struct Case {
    const char* name;
    bool position;
    bool hasOrbit;
    bool placed;  // the navigation data places the satellite at the epoch
    double wantAz, wantEl;
    int wantAsked;
  };
  const Case cases[] = {
      {"orbit and position", true, true, true, 123.5, 45.25, 1},
      {"orbit, not at this epoch", true, true, false, kNaN, kNaN, 1},
      {"no orbit", true, false, true, kNaN, kNaN, 0},
      {"no position", false, true, true, kNaN, kNaN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = oneEpoch(common::kSysGPS, codes, "G05", presentValues(codes));
    obs.HeaderData.Marker = {};
    if (c.position) {
      obs.HeaderData.Marker.X = 1;
      obs.HeaderData.Marker.Y = 2;
      obs.HeaderData.Marker.Z = 3;
    }
    int asked = 0;
    SatelliteAngles angles;
    // AzEl is called only when HasOrbit is true and a position exists; asked counts those calls.
    angles.HasOrbit = [&](const common::PRN& prn) { return c.hasOrbit && prn.String() == "G05"; };
    angles.AzEl = [&](const common::PRN&, Time, double rx, double ry, double rz) -> std::optional<utils::AzEl> {
      ++asked;
      // The header position (1, 2, 3) gives 1 + 4 + 9 = 14, proving AzEl receives the marker
      // coordinates in order.
      EXPECT_EQ(rx + 2 * ry + 3 * rz, 14);  // the header position
      // A nullopt from AzEl leaves the angles NaN, as the "not at this epoch" row expects.
      if (!c.placed) return std::nullopt;
      return utils::AzEl{123.5, 45.25};
    };
    const auto s = CalcLinearComb2(obs, angles);
    ASSERT_EQ(s.size(), 1u);
    const LinearCombData& d = s.begin()->second;
    EXPECT_EQ(asked, c.wantAsked);
    if (std::isnan(c.wantAz)) {
      EXPECT_TRUE(std::isnan(d.Az[0]));
      EXPECT_TRUE(std::isnan(d.El[0]));
    } else {
      EXPECT_EQ(d.Az[0], c.wantAz);
      EXPECT_EQ(d.El[0], c.wantEl);
    }
  }
}

TEST(CalcLinearComb2Test, OnlyMultipathIsCentredPerArc) {
  // A satellite seen in two arcs ten minutes apart, 30 s spacing.
  const auto codes = Codes({"C1C", "L1C", "C2W", "L2W"});
  rinex::ObsD obs = qctest::DataSet({{common::kSysGPS, codes}});
  std::vector<Time> times;
  // The first arc runs 0-90 s and the second starts at minute 12, far beyond the 60 s gap that
  // splits arcs.
  for (int i = 0; i < 4; ++i) times.push_back(At(0, 0, 30 * i));
  for (int i = 0; i < 3; ++i) times.push_back(At(0, 12, 30 * i));
  for (size_t i = 0; i < times.size(); ++i) {
    // With zero ambiguities, MP1 differs between epochs only by m1 = 0.1·(i mod 3), so after
    // centring MP1[1] − MP1[0] is still 0.1.
    const Model m{22e6 + 100.0 * i, 4.0 + 0.01 * i, 0.1 * static_cast<double>(i % 3), 0, 0, 0, 1575.42e6, 1227.60e6};
    obs.Data.push_back(Epoch(times[i], {Sat("G05", m.Values())}));
  }
  const auto s = CalcLinearComb2(obs, SatelliteAngles());
  ASSERT_EQ(s.size(), 1u);
  const LinearCombData& d = s.begin()->second;
  ASSERT_EQ(d.MP1.size(), 7u);
  EXPECT_NEAR(d.MP1[0] + d.MP1[1] + d.MP1[2] + d.MP1[3], 0, 1e-6);
  EXPECT_NEAR(d.MP1[4] + d.MP1[5] + d.MP1[6], 0, 1e-6);
  EXPECT_NEAR(d.MP1[1] - d.MP1[0], 0.1, 1e-6);
  const double a = 1575.42 * 1575.42 / (1227.60 * 1227.60);
  // Epoch 6 has iono 4.0 + 0.06 = 4.06 and zero ambiguities, so an uncentred GF is exactly (a −
  // 1)·4.06.
  EXPECT_NEAR(d.GF[6], (a - 1) * 4.06, 1e-6);  // not centred
}

TEST(CenteringTest, Arcs) {
  struct Case {
    const char* name;
    std::vector<int> seconds;  // times of the entries
    std::vector<double> in, want;
  };
  // The arc mean skips NaN, so {1, NaN, 3} centres on 2. A gap over 60 s splits, but exactly 60 s
  // does not. A last arc of one value is left as is, while a gap right after a first single value
  // keeps it in the next arc, so {1, 4, 7} centres on 4.
  const Case cases[] = {
      {"one arc", {0, 30, 60}, {1, 2, 3}, {-1, 0, 1}},
      {"two arcs", {0, 30, 700, 730}, {1, 3, 10, 20}, {-1, 1, -5, 5}},
      {"gap of exactly 60 s does not split", {0, 30, 90}, {1, 2, 3}, {-1, 0, 1}},
      {"last arc alone keeps its value", {0, 30, 700}, {1, 3, 10}, {-1, 1, 10}},
      {"gap after a single value does not split", {0, 700, 730}, {1, 4, 7}, {-3, 0, 3}},
      {"NaN stays NaN, belongs to the arc", {0, 30, 60, 700, 730}, {1, kNaN, 3, 5, 7}, {-1, kNaN, 1, -1, 1}},
      {"gap measured from the previous entry, NaN or not", {0, 30, 60, 130}, {1, 3, kNaN, 9}, {-1, 1, kNaN, 9}},
      {"all NaN", {0, 30}, {kNaN, kNaN}, {kNaN, kNaN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Time> t;
    for (int s : c.seconds) t.push_back(At(0, 0, 0).Add(kSecond * s));
    std::vector<double> v = c.in;
    centering(t, v);
    ASSERT_EQ(v.size(), c.want.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(v[i])) << i;
      } else {
        EXPECT_NEAR(v[i], c.want[i], 1e-12) << i;
      }
    }
  }
}

TEST(MPObsCodeTypeTest, Slots) {
  struct Case {
    common::SatSys sys;
    const char* code;
    MPObsCodeType want;
    MPObsCodeType wantStr;
  };
  // Both lookups agree except for NavIC, where the string form gives 8; 8 is also what D1C, GPS
  // band 6 and an unknown system letter map to.
  const Case cases[] = {
      {common::kSysGPS, "C1C", 0, 0},     {common::kSysGPS, "L2W", 5, 5}, {common::kSysGPS, "C5Q", 2, 2},
      {common::kSysGPS, "C6X", 8, 8},     {common::kSysGPS, "D1C", 8, 8}, {common::kSysQZS, "L5Q", 6, 6},
      {common::kSysSBS, "C2W", 1, 1},     {common::kSysGLO, "C4X", 0, 0}, {common::kSysGLO, "L6X", 5, 5},
      {common::kSysGLO, "C3Q", 2, 2},     {common::kSysGAL, "C7Q", 1, 1}, {common::kSysGAL, "L6C", 7, 7},
      {common::kSysGAL, "C8Q", 8, 8},     {common::kSysBDS, "C2I", 0, 0}, {common::kSysBDS, "L1P", 4, 4},
      {common::kSysBDS, "C6I", 3, 3},     {common::kSysIRN, "C9A", 1, 8}, {common::kSysIRN, "L5A", 6, 8},
      {common::SatSys('X'), "C1C", 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Sprintf("%s %s", c.sys, c.code));
    EXPECT_EQ(getMPObsCodeType(c.sys, common::MakeObsCode(c.code)), c.want);
    EXPECT_EQ(getMPObsCodeTypeFromStr(c.sys, c.code), c.wantStr);
  }
  // Two-letter RINEX 2 strings resolve too, and a bare "C" maps to 8.
  EXPECT_EQ(getMPObsCodeTypeFromStr(common::kSysGPS, "P2"), 1);
  EXPECT_EQ(getMPObsCodeTypeFromStr(common::kSysGLO, "LD"), 5);
  EXPECT_EQ(getMPObsCodeTypeFromStr(common::kSysGPS, "C"), 8);
}

TEST(CalcLinearComb2Test, DebugLineOfEachCodeConsidered) {
  const auto codes = Codes({"C1C", "L1C"});
  testing::LogCapture log;
  // g_debug is cleared again right after the call so later tests log nothing; with the phase NaN,
  // one debug line is expected.
  logger::g_debug = true;
  CalcLinearComb2(oneEpoch(common::kSysGPS, codes, "G05", {2e7, kNaN}), SatelliteAngles());
  logger::g_debug = false;
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 1u) << log.All();
  // The line names the PRN, the epoch, the typestr and typecode values, the parsed code and pri.
  EXPECT_EQ(
      msgs[0],
      "selected code: PRN=G05, t=2020-06-25 00:00:00 +0000 UTC, typestr=0, typecode=0, code={C 1 C C1C}, pri=7\n");
}

}  // namespace
}  // namespace kavro::lc
