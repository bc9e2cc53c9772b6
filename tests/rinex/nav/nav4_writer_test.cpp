// RINEX 4 text of Keplerian ephemeris records.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/navtypes.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_test_util.h"
#include "support/log_capture.h"

namespace kavro::rinex {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// A record with every field of every layout set to a distinct value.
NavData record(const common::NavDataType& typ, int num) {
  NavData n;
  n.NavDataType_ = typ;
  n.Satsys = typ.Sys;
  n.Prn = common::MakePRN(typ.Sys, num);
  n.Toc = Time::Date(2024, 3, 7, 0, 15, 0, 0);
  double v = 1;
  for (double* f :
       {&n.Af0,      &n.Af1,       &n.Af2,      &n.Iode,    &n.Crs,      &n.Dn,       &n.M0,       &n.Cuc,
        &n.E,        &n.Cus,       &n.SqrtA,    &n.Toesec,  &n.Topsec,   &n.Cic,      &n.OMEGA,    &n.Cis,
        &n.I0,       &n.Crc,       &n.OMG,      &n.OMGdot,  &n.Idot,     &n.CodeL2,   &n.Week,     &n.L2Pf,
        &n.Svacc,    &n.Svhealth,  &n.TGD1,     &n.TGD2,    &n.Iodc,     &n.Ttm,      &n.FitInt,   &n.DataSrc,
        &n.Adot,     &n.Dn0dot,    &n.IntgFlag, &n.URAIed,  &n.URAIned0, &n.URAIned1, &n.URAIned2, &n.IscL1CA,
        &n.IscL2C,   &n.IscL5I5,   &n.IscL5Q5,  &n.IscL1Cd, &n.IscL1Cp,  &n.SatType,  &n.SISAIoe,  &n.SISAIocb,
        &n.SISAIoc1, &n.SISAIoc2,  &n.IscB1Cd,  &n.IscB2ad, &n.TGDB1Cp,  &n.TGDB2ap,  &n.TGDB2bI,  &n.SISMAI,
        &n.RSF,      &n.TGDL1P_L5, &n.TGDS_L5,  &n.IscS,    &n.IscL1D,   &n.IscL1PS,  &n.IscL1DS,  &n.WNop}) {
    *f = v++;
  }
  return n;
}

TEST(Nav4WriterTest, Layouts) {
  struct Case {
    const char* name;
    common::NavDataType typ;
    int num;
    const char* head;
    size_t orbitLines;
    size_t lastLen;  // length of the last orbit line
  };
  const Case cases[] = {
      {"GPS LNAV", common::kEphGPSLNAV, 5, "> EPH G05 LNAV", 7, 42},
      {"GPS CNAV", common::kEphGPSCNAV, 5, "> EPH G05 CNAV", 8, 61},
      {"QZSS CNAV-2", common::kEphQZSCNV2, 2, "> EPH J02 CNV2", 9, 61},
      {"Galileo", common::kEphGALINAV, 11, "> EPH E11 INAV", 7, 23},
      {"BeiDou D1", common::kEphBDSD1, 1, "> EPH C01 D1", 7, 42},
      {"BeiDou CNAV-1", common::kEphBDSCNV1, 1, "> EPH C01 CNV1", 9, 80},
      {"BeiDou CNAV-3", common::kEphBDSCNV3, 1, "> EPH C01 CNV3", 8, 23},
      {"NavIC LNAV", common::kEphIRNLNAV, 3, "> EPH I03 LNAV", 7, 23},
      {"NavIC L1NV", common::kEphIRNL1NV, 10, "> EPH I10 L1NV", 8, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NavData n = record(c.typ, c.num);
    const std::string text = n.ToString("4.00");
    const auto l = lines(text);
    ASSERT_EQ(l.size(), c.orbitLines + 2) << text;
    EXPECT_EQ(l[0], c.head);
    EXPECT_EQ(l[1].substr(0, 24), n.Prn.String() + " 2024 03 07 00 15 00 ");
    EXPECT_EQ(l[1].size(), 80u);
    EXPECT_EQ(l.back().size(), c.lastLen) << l.back();
    EXPECT_EQ(n.ToString("4.01"), text);
    EXPECT_EQ(n.ToString("4.02"), text);
    // Read back, the record holds every value its layout carries.
    const Ephemeris eph = nav4test::ReadSection(text, "4.02");
    ASSERT_EQ(eph.Data.size(), 1u);
    EXPECT_EQ(eph.Data[0]->ToString("4.02"), text);
  }
}

// Spare places are blank between written values and left out at the end of a line; a missing
// value is a blank field, also where it is the last one.
TEST(Nav4WriterTest, BlankPlaces) {
  NavData n = record(common::kEphBDSCNV1, 19);
  auto l = lines(n.ToString("4.00"));
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[10].substr(23, 38), std::string(38, ' '));
  n.Iode = NAN;
  l = lines(n.ToString("4.00"));
  EXPECT_EQ(l[10].size(), 23u);
  EXPECT_EQ(l[8].substr(23, 19), std::string(19, ' '));  // spare between IscB1Cd and TGDB1Cp

  NavData d1 = record(common::kEphBDSD1, 6);
  l = lines(d1.ToString("4.00"));
  EXPECT_EQ(l[6].substr(23, 19), std::string(19, ' '));  // spare between Idot and Week
}

// The epoch line has no blank handling: a missing clock value is written as NaN.
TEST(Nav4WriterTest, ClockNaN) {
  NavData n = record(common::kEphGPSLNAV, 5);
  n.Af0 = NAN;
  const auto l = lines(n.ToString("4.00"));
  EXPECT_EQ(l[1].substr(23, 19), std::string(16, ' ') + "NaN");
}

TEST(Nav4WriterTest, UnknownMessageTypeWritesHeadAndEpoch) {
  NavData n = record(common::NavDataType{common::kSysGPS, "EPH", "XXXX", ""}, 5);
  EXPECT_EQ(lines(n.ToString("4.00")).size(), 2u);
}

TEST(Nav4WriterTest, VersionsAndSystems) {
  testing::LogCapture w;
  NavData n = record(common::kEphGPSLNAV, 5);
  EXPECT_EQ(n.ToString("3.04").substr(0, 23), "G05 2024 03 07 00 15 00");
  EXPECT_EQ(n.ToString("1.00"), "");
  ASSERT_EQ(w.Warnings().size(), 1u);
  EXPECT_NE(w.Warnings()[0].find("not supported version='1.00'"), std::string::npos);
  n.Satsys = common::kSysMixed;
  EXPECT_EQ(n.ToString("4.00"), "");
  ASSERT_EQ(w.Warnings().size(), 2u);
  EXPECT_NE(w.Warnings()[1].find("unknown satsys"), std::string::npos);
}

// A value beyond 1e±99 has a three-digit exponent: it gives up a decimal so that its field stays
// 19 columns and the fields after it stay in place.
TEST(Nav4WriterTest, ValuesWithThreeDigitExponentsKeepTheirColumns) {
  struct Case {
    double v;
    const char* want;
  } const cases[] = {
      {1.5, "    1.500000000000e+00"},
      {-4.618527782441e+214, "   -4.61852778244e+214"},
      {4.618527782441e+214, "   4.618527782441e+214"},  // fits: 19 characters without a sign
      {-1.25e-120, "   -1.25000000000e-120"},
      {9.999999999999e+99, "    9.999999999999e+99"},
  };
  for (const auto& c : cases) {
    const double values[] = {c.v, 2.0};
    const std::string line = nav4::fmtValues("   ", values, 2);
    EXPECT_EQ(line, std::string(c.want) + " 2.000000000000e+00\n") << c.v;
  }
}

}  // namespace
}  // namespace kavro::rinex
