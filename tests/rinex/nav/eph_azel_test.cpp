// Azimuth and elevation against RTKLIB's single-point solutions for the stations of the shared
// data whose observation and navigation files pair up (reference values made once by
// tests/testdata/rinex/make_rtklib_azel.py). RTKLIB looks from its own solution and from the
// transmit time, kavro from the header position at the receive time: they agree to far
// better than 0.1 degree.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

std::array<double, 3> approxPosition(const std::filesystem::path& obs) {
  std::ifstream in(obs);
  std::string l;
  while (std::getline(in, l)) {
    if (l.size() > 60 && l.compare(60, 19, "APPROX POSITION XYZ") == 0) {
      return {std::stod(l.substr(0, 14)), std::stod(l.substr(14, 14)), std::stod(l.substr(28, 14))};
    }
  }
  return {0, 0, 0};
}

TEST(EphAzEl, AgreesWithRTKLIBWithinATenthOfADegree) {
  std::ifstream in(kavro::testing::FixtureFile("rinex/nav_rtklib_azel.csv"));
  ASSERT_TRUE(in.good());
  std::string line;
  std::getline(in, line);
  std::map<std::string, Ephemeris> navs;
  int n = 0;
  double worstAz = 0, worstEl = 0;
  while (std::getline(in, line)) {
    char obs[128], nav[128], sat[8];
    int week;
    double tow, az, el;
    if (std::sscanf(line.c_str(), "%127[^,],%127[^,],%d,%lf,%7[^,],%lf,%lf", obs, nav, &week, &tow, sat, &az, &el) != 7)
      continue;
    SCOPED_TRACE(line);
    const auto obsPath = kavro::testing::DataFile(obs);
    const auto navPath = kavro::testing::DataFile(nav);
    KAVRO_REQUIRE_DATA(obsPath);
    KAVRO_REQUIRE_DATA(navPath);
    if (!navs.contains(nav)) {
      ASSERT_TRUE(ReadNavFile(navPath.string(), navs[nav]));
    }
    const auto rx = approxPosition(obsPath);
    const Time t = Time::Date(1980, 1, 6, 0, 0, 0, 0).Add(kSecond * (int64_t{week} * 604800) + DurationFromSeconds(tow));
    PRN prn;
    prn.Sys = SatSys(sat[0]);
    prn.Num = std::atoi(sat + 1);
    prn.Str = sat;
    double gotAz, gotEl;
    ASSERT_TRUE(navs[nav].AzEl(prn, t, rx[0], rx[1], rx[2], gotAz, gotEl));
    double dAz = std::abs(gotAz - az);
    if (dAz > 180) dAz = 360 - dAz;
    // RTKLIB prints one decimal: allow its rounding on top of the 0.1 degree.
    EXPECT_LE(dAz, 0.15);
    EXPECT_LE(std::abs(gotEl - el), 0.15);
    worstAz = std::max(worstAz, dAz);
    worstEl = std::max(worstEl, std::abs(gotEl - el));
    ++n;
  }
  std::printf("%d satellites: largest azimuth difference %.3f deg, elevation %.3f deg\n", n, worstAz, worstEl);
  EXPECT_GT(n, 200);
}

TEST(EphAzEl, UnknownSatelliteGivesZeroAnglesAndNotFound) {
  Ephemeris eph;
  double az = 1, el = 1;
  PRN prn;
  prn.Sys = common::kSysGPS;
  prn.Num = 5;
  prn.Str = "G05";
  auto st = eph.AzEl(prn, Time::Date(2020, 1, 1, 0, 0, 0, 0), 4e6, 1e6, 4.7e6, az, el);
  ASSERT_FALSE(st);
  EXPECT_EQ(az, 0);
  EXPECT_EQ(el, 0);
  EXPECT_NE(st.error().What().find("not found PRN='G05'"), std::string::npos);
}

}  // namespace
}  // namespace kavro::rinex
