// Azimuth and elevation against RTKLIB's single-point solutions for the stations of the shared
// data whose observation and navigation files pair up (reference values made once by
// tests/testdata/rinex/make_rtklib_azel.py). RTKLIB looks from its own solution and from the
// transmit time, kavro from the header position at the receive time: they agree to far
// better than 0.1 degree.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/testdata.h"
#include "utils/geodesy.h"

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
    const Time t =
        Time::Date(1980, 1, 6, 0, 0, 0, 0).Add(kSecond * (int64_t{week} * 604800) + DurationFromSeconds(tow));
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

namespace kavro::rinex {
namespace {

// SBAS orbits of a real file against an independent evaluation: the record nearest in time
// (within 360 s, as RTKLIB chooses) carried as the broadcast quadratic. Every record of the file
// is marked unhealthy (63), as SBAS broadcasters mark them for ranging: as read, no satellite has
// a position or angles, for ranging or for looking at; the orbits are checked on healthy copies.
TEST(EphAzEl, SbasAgreesWithTheNearestBroadcastRecord) {
  const auto navPath = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(navPath);
  Ephemeris read;
  ASSERT_TRUE(ReadNavFile(navPath.string(), read));
  const double rx = 3582105.2910, ry = 532589.7313, rz = 5232754.8054;  // ESBC00DNK
  Ephemeris eph = read;
  eph.Data.clear();
  int unhealthy = 0;
  for (const auto& d : read.Data) {
    auto s = dynamic_cast<const SNavData*>(d.get());
    if (!s) continue;
    unhealthy += s->Health != 0;
    auto healthy = std::make_shared<SNavData>(*s);
    healthy->Health = 0;
    eph.Data.push_back(healthy);
    double az = -1, el = -1;
    EXPECT_FALSE(read.AzEl(s->Prn, s->Toc, rx, ry, rz, az, el)) << s->Prn.String() << " " << s->Toc.String();
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 0);
  }
  EXPECT_EQ(unhealthy, static_cast<int>(eph.Data.size()));
  eph.SetPRNList();
  eph.SetSatIndex();
  std::map<std::string, std::vector<const SNavData*>> bySat;
  for (const auto& d : eph.Data) {
    if (auto s = dynamic_cast<const SNavData*>(d.get())) bySat[s->Prn.String()].push_back(s);
  }
  ASSERT_GE(bySat.size(), 4u);
  int n = 0;
  double worstAz = 0, worstEl = 0;
  for (const auto& [sat, recs] : bySat) {
    SCOPED_TRACE(sat);
    const PRN prn = recs[0]->Prn;
    for (int m = 0; m < 24 * 60; m += 7) {
      const Time t = Time::Date(2020, 6, 25, 0, 0, 0, 0).Add(kSecond * (m * 60));
      const SNavData* near = nullptr;
      for (const SNavData* r : recs) {
        if (!near || std::abs(SecondsBetween(t, r->Toc)) < std::abs(SecondsBetween(t, near->Toc))) near = r;
      }
      const double h = SecondsBetween(t, near->Toc);
      if (std::abs(h) > 360) continue;
      const auto want = utils::Dxyz2azel(rx, ry, rz, near->X + near->Xv * h + near->Xa * h * h / 2,
                                         near->Y + near->Yv * h + near->Ya * h * h / 2,
                                         near->Z + near->Zv * h + near->Za * h * h / 2);
      double az = 0, el = 0;
      ASSERT_TRUE(eph.AzEl(prn, t, rx, ry, rz, az, el)) << t.String();
      EXPECT_FALSE(read.XYZ(prn, t, RecordReach::ForAngles)) << t.String();
      worstAz = std::max(worstAz, std::abs(az - want.Az));
      worstEl = std::max(worstEl, std::abs(el - want.El));
      ++n;
    }
  }
  std::printf("%d SBAS evaluations: largest azimuth difference %.4f deg, elevation %.4f deg\n", n, worstAz, worstEl);
  EXPECT_GT(n, 500);
  EXPECT_LT(worstAz, 0.01);
  EXPECT_LT(worstEl, 0.01);
}

// The lookup without a message finds what XYZ finds, and fails where XYZ fails: over a mixed
// day (GLONASS records with gaps between them, unhealthy SBAS records, hours before and after
// the records) and for a satellite the file does not hold.
TEST(EphAzEl, TryXYZFindsWhatXYZFinds) {
  const auto navPath = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(navPath);
  Ephemeris eph;
  ASSERT_TRUE(ReadNavFile(navPath.string(), eph));
  eph.DeleteDuplNav();
  eph.Sort();
  std::vector<PRN> prns = eph.GetPRNList();
  prns.push_back(common::MakePRN(common::kSysGPS, 99));
  int found = 0, failed = 0;
  for (const PRN& prn : prns) {
    for (const RecordReach reach : {RecordReach::AsSearched, RecordReach::ForAngles}) {
      for (int m = -6 * 60; m < 30 * 60; m += 37) {
        const Time t = Time::Date(2020, 6, 25, 0, 0, 0, 0).Add(kSecond * (m * 60));
        const auto want = eph.XYZ(prn, t, reach);
        const auto got = eph.TryXYZ(prn, t, reach);
        ASSERT_EQ(got.has_value(), want.has_value()) << prn.String() << " " << t.String();
        if (!want) {
          ++failed;
          continue;
        }
        ++found;
        EXPECT_EQ(got->X, want->X);
        EXPECT_EQ(got->Y, want->Y);
        EXPECT_EQ(got->Z, want->Z);
        EXPECT_EQ(got->Clk, want->Clk);
      }
    }
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(failed, 1000);
}

// An error's text carries the wall-clock time it was made at.
std::string withoutClock(const std::string& what) {
  static const std::regex kStamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  return std::regex_replace(what, kStamp, "");
}

Ephemeris cleanedNav(const std::filesystem::path& path) {
  Ephemeris eph;
  EXPECT_TRUE(ReadNavFile(path.string(), eph));
  eph.DeleteDuplNav();
  eph.Sort();
  return eph;
}

// The angles come from the position XYZ gives with the reach asked for (every user of angles asks
// the reach for angles, AzEl among them), and a failure carries XYZ's reason: over the mixed day
// of the test above. Only with the reach for angles may the angles find a record where XYZ finds
// none: seen from the station, a satellite out of view while its system's records went on without
// its own did not stop broadcasting (XYZ, which has no station, judges by the records alone).
TEST(EphAzEl, AnglesFollowTheReachAsked) {
  const auto navPath = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(navPath);
  const Ephemeris eph = cleanedNav(navPath);
  const double rx = 3582105.2910, ry = 532589.7313, rz = 5232754.8054;  // ESBC00DNK
  std::vector<PRN> prns = eph.GetPRNList();
  prns.push_back(common::MakePRN(common::kSysGPS, 99));
  int found = 0, failed = 0, outOfView = 0;
  for (const PRN& prn : prns) {
    for (const RecordReach reach : {RecordReach::AsSearched, RecordReach::ForAngles, RecordReach::UsualValidity}) {
      for (int m = -6 * 60; m < 30 * 60; m += 53) {
        const Time t = Time::Date(2020, 6, 25, 0, 0, 0, 0).Add(kSecond * (m * 60));
        SCOPED_TRACE(prn.String() + " " + t.String());
        const auto pos = eph.XYZ(prn, t, reach);
        const auto got = eph.AzElOf(prn, t, rx, ry, rz, reach);
        const auto quiet = eph.TryAzEl(prn, t, rx, ry, rz, reach);
        ASSERT_EQ(quiet.has_value(), got.has_value());
        if (pos) {
          ASSERT_TRUE(got);
        } else if (got) {
          ASSERT_EQ(reach, RecordReach::ForAngles);
          ++outOfView;
          ++found;
          EXPECT_EQ(quiet->El, got->El);
          continue;
        }
        if (!pos) {
          EXPECT_EQ(withoutClock(got.error().What()), withoutClock(pos.error().What()));
          ++failed;
          continue;
        }
        const utils::AzEl want = utils::Dxyz2azel(rx, ry, rz, pos->X, pos->Y, pos->Z);
        EXPECT_EQ(got->Az, want.Az);
        EXPECT_EQ(got->El, want.El);
        EXPECT_EQ(quiet->Az, want.Az);
        EXPECT_EQ(quiet->El, want.El);
        if (reach == RecordReach::ForAngles) {
          double az = -1, el = -1;
          ASSERT_TRUE(eph.AzEl(prn, t, rx, ry, rz, az, el));
          EXPECT_EQ(az, want.Az);
          EXPECT_EQ(el, want.El);
        }
        ++found;
      }
    }
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(failed, 1000);
  EXPECT_GT(outOfView, 0);
}

}  // namespace
}  // namespace kavro::rinex
