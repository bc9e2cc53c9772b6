#include "utils/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kavro::utils {
namespace {

// Reference values were computed independently of this code with a short Python script
// (double precision, math module only): the earth-centred positions come from the forward
// textbook formula X = (N+h)cosφcosλ, Y = (N+h)cosφsinλ, Z = (N(1-e²)+h)sinφ with
// N = a/√(1-e²sin²φ) on GRS80 (a = 6378137, 1/f = 298.257222101), so latitude, longitude and
// height are the exact answers. North/east/up come from dot products with the local unit
// vectors up = (cosφcosλ, cosφsinλ, sinφ), east = (-sinλ, cosλ, 0), north = up × east.
// Satellites were placed at a chosen azimuth, elevation and range from the receiver along
// those unit vectors.

TEST(Xyz2blhTest, IndependentPositions) {
  struct Case {
    const char* name;
    double x, y, z, lat, lon, h;
  };
  const Case cases[] = {
      {"Tsukuba-like", -3958208.121633911, 3309575.6960391784, 3737204.0700681643, 36.1, 140.1, 70.0},
      {"Hobart-like", -3948665.1581091136, 2525276.721297816, -4311253.8709888235, -42.8, 147.4, 41.0},
      {"Alps-like", 4262895.389407498, 906106.3867314478, 4642240.168614151, 47.0, 12.0, 650.0},
      {"Mojave-like", -2355221.8479002174, -4642395.869283809, 3674709.1246858854, 35.4, -116.9, 1000.0},
      {"equator", 6378137.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"Arctic", 962298.5097670435, -555583.3036547782, 6259552.808999868, 80.0, -30.0, 10.0},
      {"aircraft", 3145368.0496918336, -5447937.2705700835, -1101811.381298621, -10.0, -60.0, 9000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Blh got = Xyz2blh(c.x, c.y, c.z);
    EXPECT_NEAR(got.Lat, c.lat, 1e-10);  // about 10 µm
    EXPECT_NEAR(got.Lon, c.lon, 1e-10);
    EXPECT_NEAR(got.H, c.h, 1e-6);
  }
}

TEST(Dxyz2neuTest, IndependentRotations) {
  struct Case {
    const char* name;
    double lat, lon, dx, dy, dz, n, e, u;
  };
  const Case cases[] = {
      {"Tsukuba-like", 36.1, 140.1, 100.0, -200.0, 300.0, 363.18601373244724, 89.28806720614408, 11.115776343817032},
      {"southern", -42.8, 147.4, -1.5, 2.5, 0.75, 2.3240506436359833, -1.2979748150075747, 1.4058982841661145},
      {"origin of angles", 0.0, 0.0, 1.0, 2.0, 3.0, 3.0, 2.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Neu got = Dxyz2neu(c.lat, c.lon, c.dx, c.dy, c.dz);
    EXPECT_NEAR(got.N, c.n, 1e-9);
    EXPECT_NEAR(got.E, c.e, 1e-9);
    EXPECT_NEAR(got.U, c.u, 1e-9);
    // The inverse rotation gives the offset back.
    const Xyz back = Dneu2xyz(c.lat, c.lon, got.N, got.E, got.U);
    EXPECT_NEAR(back.X, c.dx, 1e-9);
    EXPECT_NEAR(back.Y, c.dy, 1e-9);
    EXPECT_NEAR(back.Z, c.dz, 1e-9);
  }
}

TEST(Dxyz2azelTest, IndependentLinesOfSight) {
  struct Case {
    const char* name;
    double rx, ry, rz, sx, sy, sz, az, el;
  };
  const Case cases[] = {
      {"north-east", -3958208.121633911, 3309575.6960391784, 3737204.0700681643, -13328841.712989938,
       -6416366.759645992, 21103760.13179931, 45.0, 30.0},
      {"south-south-west low", -3948665.1581091136, 2525276.721297816, -4311253.8709888235, 11147310.628253633,
       2866342.278229144, -24235991.995828126, 200.0, 10.0},
      {"north-west high", 4262895.389407498, 906106.3867314478, 4642240.168614151, 15309017.059163418,
       -394760.1183120386, 21264241.925111607, 315.5, 75.25},
      {"due east at receiver height", -2355221.8479002174, -4642395.869283809, 3674709.1246858854, -2354330.050370612,
       -4642848.303993121, 3674709.1246858854, 90.0, 0.0},
      {"north below horizon", 6378137.0, 0.0, 0.0, 6290981.257252342, 0.0, 996194.6980917455, 0.0, -5.0},
      {"just west of north", 962298.5097670435, -555583.3036547782, 6259552.808999868, -9482007.66590099,
       5444513.530855634, 23461741.81172277, 359.9, 45.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AzEl got = Dxyz2azel(c.rx, c.ry, c.rz, c.sx, c.sy, c.sz);
    EXPECT_NEAR(got.Az, c.az, 1e-8);
    EXPECT_NEAR(got.El, c.el, 1e-8);
    EXPECT_GE(got.Az, 0.0);
    EXPECT_LT(got.Az, 360.0);
  }
}

TEST(Dxyz2azelTest, Zenith) {
  // Straight above on the ellipsoid normal: elevation 90.
  const double lat = 36.1 / 180 * std::numbers::pi, lon = 140.1 / 180 * std::numbers::pi;
  const double nrad = kGRS80A / std::sqrt(1 - kGRS80E2 * std::sin(lat) * std::sin(lat));
  auto at = [&](double h) {
    return Xyz{(nrad + h) * std::cos(lat) * std::cos(lon), (nrad + h) * std::cos(lat) * std::sin(lon),
               (nrad * (1 - kGRS80E2) + h) * std::sin(lat)};
  };
  const Xyz r = at(70), s = at(20200e3);
  EXPECT_NEAR(Dxyz2azel(r.X, r.Y, r.Z, s.X, s.Y, s.Z).El, 90.0, 1e-8);
}

TEST(Azel2neuTest, UnitLineOfSight) {
  struct Case {
    const char* name;
    double az, el, n, e, u;
  };
  const Case cases[] = {
      {"north horizon", 0, 0, 1, 0, 0},
      {"east horizon", 90, 0, 0, 1, 0},
      {"zenith", 123, 90, 0, 0, 1},
      {"south-west 30", 225, 30, -0.6123724356957945, -0.6123724356957945, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Neu got = Azel2neu(c.az, c.el);
    EXPECT_NEAR(got.N, c.n, 1e-15);
    EXPECT_NEAR(got.E, c.e, 1e-15);
    EXPECT_NEAR(got.U, c.u, 1e-15);
  }
}

}  // namespace
}  // namespace kavro::utils
