/*
 * Checks the IONEX TEC lookups against values worked out by hand. interpolateTEC blends two maps
 * linearly in time and each map bilinearly in space, with an optional rotation and a longitude
 * wrap on global grids. It fails with exact messages outside the grid, outside the epochs or on a
 * missing value. The regional and global builders give small grids whose numbers keep the
 * arithmetic short, and interpolateTECSpatial is tested alone for degenerate axes and its debug
 * lines. CalcIpp, MapfuncIPP and EstVTEC/EstSTEC are compared with an independent ray-sphere
 * intersection from testgeo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/log.h"
#include "geometry_util.h"
#include "ionex/ionex_data.h"
#include "support/log_capture.h"

namespace kavro::ionex {
namespace {

using testgeo::kPi;
using testgeo::PierceByVectors;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Time kT0 = Time::Date(2016, 6, 6, 10, 0, 0, 0);

// Every epoch in these tests is counted in minutes from kT0, so at(60) is one hour after the first
// map.
Time at(int minutes) { return kT0.Add(kMinute * minutes); }

// A regional grid 40-45° N, 10-20° E with hourly maps: map 1 is map 0 plus 40, map 2 equals
// map 0 again, so time interpolation rises, then falls. Exponent -1.
IonexData regional() {
  IonexData d;
  d.Lats = {40, 42.5, 45};
  d.Lons = {10, 15, 20};
  const TecGrid m0 = {{100, 110, 120}, {130, 140, 150}, {160, 170, 180}};
  TecGrid m1 = m0;
  for (auto& row : m1)
    for (auto& v : row) v += 40;
  d.Maps = {m0, m1, m0};
  d.Epochs = {at(0), at(60), at(120)};
  // With exponent -1 a stored 100 reads as 10.0 TECU, which is why each expected value below is a
  // tenth of the grid numbers.
  d.Exponents = {-1, -1, -1};
  return d;
}

// A global band ±10° with maps two hours apart whose values change with longitude only.
IonexData global() {
  IonexData d;
  d.Lats = {-10, 10};
  d.Lons = {-180, -90, 0, 90, 180};
  // The end values at -180 and 180 are equal, so the band closes into a full circle and a wrapped
  // longitude finds the same neighbours on either side.
  const std::vector<double> row = {400, 100, 200, 300, 400};
  d.Maps = {{row, row}, {row, row}};
  d.Epochs = {at(0), at(120)};
  d.Exponents = {-1, -1};
  return d;
}

TEST(InterpolateTecTest, LinearInTimeBilinearInSpace) {
  const IonexData d = regional();
  // At (41.25, 11.25): p = 0.25, q = 0.5 in the cell 40-42.5 × 10-15:
  // map 0: 0.375·100 + 0.125·110 + 0.375·130 + 0.125·140 = 117.5, map 1: 157.5 (× 0.1 TECU).
  struct Case {
    const char* name;
    Time t;
    double lat, lon, want;
  };
  // Edge rows: lat 45, lon 11.25 falls in the 42.5-45 cell with q = 1, giving 0.75·160 + 0.25·170
  // = 162.5 → 16.25; lat 40 gives 0.75·100 + 0.25·110 = 102.5 → 10.25.
  const Case cases[] = {
      {"first map epoch: map 0 alone", at(0), 41.25, 11.25, 11.75},
      {"quarter", at(15), 41.25, 11.25, 0.75 * 11.75 + 0.25 * 15.75},
      {"half", at(30), 41.25, 11.25, 13.75},
      {"three quarters", at(45), 41.25, 11.25, 14.75},
      {"inner epoch: map 1 with weight 1", at(60), 41.25, 11.25, 15.75},
      {"quarter of the falling interval", at(75), 41.25, 11.25, 0.75 * 15.75 + 0.25 * 11.75},
      {"last epoch is accepted", at(120), 41.25, 11.25, 11.75},
      {"grid node", at(0), 42.5, 15, 14.0},
      {"last latitude uses the last cell with q = 1", at(0), 45, 11.25, 16.25},
      {"first latitude, q = 0", at(0), 40, 11.25, 10.25},
      {"last longitude", at(0), 40, 20, 12.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The final flag is the rotation switch tried in RotationTurnsTheMapsWithTheSun; false keeps
    // plain interpolation in time.
    auto v = d.interpolateTEC(c.t, c.lat, c.lon, false);
    ASSERT_TRUE(v) << v.error().What();
    EXPECT_NEAR(*v, c.want, 1e-12);
  }
}

TEST(InterpolateTecTest, EachMapHasItsExponent) {
  IonexData d = regional();
  d.Exponents = {-1, -2, -1};  // map 1's values are hundredths
  auto v = d.interpolateTEC(at(30), 40, 10, false);
  ASSERT_TRUE(v);
  // Halfway between epochs 0 and 60 at the node (40, 10): map 0 gives 100 × 0.1 = 10, map 1 gives
  // 140 × 0.01 = 1.4, each with weight 0.5.
  EXPECT_NEAR(*v, 0.5 * 10.0 + 0.5 * 1.4, 1e-12);
}

TEST(InterpolateTecTest, SingleMapServesItsOwnEpochOnly) {
  IonexData d = regional();
  d.Maps.resize(1);
  d.Epochs.resize(1);
  d.Exponents.resize(1);
  auto v = d.interpolateTEC(at(0), 42.5, 15, false);
  ASSERT_TRUE(v) << v.error().What();
  EXPECT_DOUBLE_EQ(*v, 14.0);
  // One minute later there is no second map to blend with, so a lone map answers only at its own
  // epoch.
  EXPECT_FALSE(d.interpolateTEC(at(1), 42.5, 15, false));
}

TEST(InterpolateTecTest, Errors) {
  IonexData withHole = regional();
  withHole.Maps[1][1][1] = kNaN;  // a "9999" in the file
  struct Case {
    const char* name;
    IonexData d;
    Time t;
    double lat, lon;
    std::string want;
  };
  // Messages are compared verbatim, so a change to the error text or its number formatting breaks
  // these rows; the time limits are inclusive, as at(120) succeeds above and at(121) fails here.
  const Case cases[] = {
      // clang-format off
      {"before the first map", regional(), at(-1), 41, 11, "the time is out of range: toc =   2016     6     6     09     59     0"},
      {"after the last map", regional(), at(121), 41, 11, "the time is out of range: toc =   2016     6     6     12     1     0"},
      {"north of the grid", regional(), at(0), 45.01, 11, "the coordinate is out of range: lat, lon = 45.010000, 11.000000"},
      {"west of the grid", regional(), at(0), 41, 9.99, "the coordinate is out of range: lat, lon = 41.000000, 9.990000"},
      // clang-format on
      {"NaN latitude", regional(), at(0), kNaN, 11, "the coordinate is out of range: lat, lon = NaN, 11.000000"},
      {"NaN longitude", regional(), at(0), 41, kNaN, "the coordinate is out of range: lat, lon = 41.000000, NaN"},
      {"regional map: no wrap at the date line", regional(), at(0), 41, 371,
       "the coordinate is out of range: lat, lon = 41.000000, 371.000000"},
      {"one NaN corner fails the lookup, whatever its weight", withHole, at(30), 40.1, 10.1,
       "failed to interpolate TEC: err='tec is not available at: lat='40.100000', lon='10.100000''"},
      {"empty record", IonexData{}, at(0), 41, 11, "empty ion grid: epochs=0, lats=0, lons=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = c.d.interpolateTEC(c.t, c.lat, c.lon, false);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().What(), c.want);
  }
}

TEST(InterpolateTecTest, RotationTurnsTheMapsWithTheSun) {
  const IonexData d = global();
  // One hour after map 0: lon0 = 170 + 15 = 185 → -175, lon1 = 170 - 15 = 155.
  // map 0 at -175: 400 - 300·5/90 = 1150/3; map 1 at 155: 300 + 100·65/90 = 3350/9.
  auto on = d.interpolateTEC(at(60), 0, 170, true);
  ASSERT_TRUE(on) << on.error().What();
  // At(60) lies midway between the maps at 0 and 120 minutes, so the two rotated values are
  // averaged with weight 1/2 each.
  EXPECT_NEAR(*on, 0.1 * (1150.0 / 3 + 3350.0 / 9) / 2, 1e-12);
  auto off = d.interpolateTEC(at(60), 0, 170, false);
  ASSERT_TRUE(off);
  // Without rotation both maps are read at 170, between 90 (300) and 180 (400): 300 + 100·80/90 =
  // 3500/9, the same in both maps.
  EXPECT_NEAR(*off, 0.1 * 3500.0 / 9, 1e-12);
}

TEST(InterpolateTecTest, PiercePointsWrapOntoAWholeCircle) {
  const IonexData d = global();
  // On the global grid 181 folds to -179, and -181 and 539 fold to 179, unlike the regional grid,
  // which rejects 371.
  for (double lon : {181.0, -181.0, 539.0}) {
    SCOPED_TRACE(lon);
    auto wrapped = d.interpolateTEC(at(30), 5, lon, false);
    auto plain = d.interpolateTEC(at(30), 5, lon > 0 ? lon - 360 : lon + 360, false);
    ASSERT_TRUE(wrapped) << wrapped.error().What();
    ASSERT_TRUE(plain) << plain.error().What();
    EXPECT_NEAR(*wrapped, *plain, 1e-12);
  }
}

TEST(InterpolateTecSpatialTest, DegenerateGrids) {
  struct Case {
    const char* name;
    std::vector<double> lats, lons;
    std::string want;
  };
  // A single latitude leaves no cell to hold 40; equal neighbouring axis values make a cell of
  // zero width, reported as an invalid grid.
  const Case cases[] = {
      {"one latitude", {40}, {10, 15}, "no grid cell holds the coordinate: lat, lon = 40.000000, 12.000000"},
      {"repeated latitude", {40, 40}, {10, 15}, "invalid grid: lats[0]==lats[1], v='40.000000'"},
      {"repeated longitude at the cell", {39, 41}, {12, 12}, "invalid grid: lons[0]==lons[1], v='12.000000'"},
  };
  const TecGrid grid = {{1, 2}, {3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = interpolateTECSpatial(grid, c.lats, c.lons, 40, 12);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().What(), c.want);
  }
  // A grid smaller than its axes fails instead of reading past it.
  const TecGrid small = {{1, 2}};
  // Two latitudes but one grid row: the lookup has to check the grid's own size against the axes.
  auto v = interpolateTECSpatial(small, {40, 45}, {10, 15}, 42, 12);
  ASSERT_FALSE(v);
}

TEST(InterpolateTecSpatialTest, DebugLinesNameTheCell) {
  const IonexData d = regional();
  // g_debug is saved and restored before the first assertion, so a failure here cannot leave debug
  // output on for later tests.
  const bool old = logger::g_debug;
  logger::g_debug = true;
  testing::LogCapture log;
  auto v = interpolateTECSpatial(d.Maps[0], d.Lats, d.Lons, 41.25, 11.25);
  logger::g_debug = old;
  ASSERT_TRUE(v);
  // Corner names put the longitude step first: E01 is 130, the value at lat 42.5, lon 10, and E10
  // is 110 at lat 40, lon 15.
  const std::vector<std::string> want = {
      "E00: 100\n",         "E01: 130\n",           "E10: 110\n",       "E11: 140\n", "lon, lat 11.25 41.25\n",
      "lon0, lon1 10 15\n", "lat0, lat1 40 42.5\n", "p, q: 0.25 0.5\n", "i, j: 1 1\n"};
  EXPECT_EQ(log.Messages(), want);
  // Debug lines are written at the error level.
  for (const auto& l : log.Levels()) EXPECT_EQ(l, "[error] ");
  // Without the switch, nothing.
  log.Clear();
  ASSERT_TRUE(interpolateTECSpatial(d.Maps[0], d.Lats, d.Lons, 41.25, 11.25));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CalcIppTest, AgreesWithTheRaySphereIntersection) {
  // Earth radius and shell height are in metres.
  const double re = 6371.4e3, hgt = 450e3;
  struct Case {
    const char* name;
    double az, el, lat, lon;
  };
  const Case cases[] = {
      {"Berlin, north, 30°", 0, 30, 52.5, 13.4},  {"south-east, low", 135, 10, 52.5, 13.4},
      {"west, 5°", 270, 5, 52.5, 13.4},           {"southern hemisphere", 200, 15, -33.9, 151.2},
      {"across the date line", 80, 8, 10, 179},   {"over the north pole", 10, 10, 85, 10},
      {"over the south pole", 190, 12, -84, -60}, {"zenith", 123, 90, 45, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ipp got = CalcIpp(c.az, c.el, c.lat, c.lon, hgt, re);
    const testgeo::Pierce want = PierceByVectors(c.az, c.el, c.lat, c.lon, hgt, re);
    EXPECT_NEAR(got.Lat, want.lat, 1e-9);
    // Longitudes are compared through remainder, so the same point written as 180 and -180, or 179
    // and -181, agrees.
    EXPECT_NEAR(std::remainder(got.Lon - want.lon, 360.0), 0, 1e-9);
    // MapfuncIPP takes the zenith angle in radians, 90° less the elevation.
    EXPECT_NEAR(MapfuncIPP(re, hgt, kPi / 2 - c.el * kPi / 180), want.mapping, 1e-12);
  }
  // Straight up the pierce point is the receiver's own point and the slant is the vertical.
  const Ipp zenith = CalcIpp(0, 90, 45, 7, hgt, re);
  EXPECT_NEAR(zenith.Lat, 45, 1e-12);
  EXPECT_NEAR(zenith.Lon, 7, 1e-12);
  EXPECT_DOUBLE_EQ(MapfuncIPP(re, hgt, 0), 1);
}

TEST(EstStecTest, SlantIsVerticalTimesMapping) {
  const IonexData d = regional();
  const double re = 6371.4e3, hgt = 450e3;
  const TecAtIpp v = d.EstVTEC(at(30), 42.5, 15, 200, 70, re, hgt, false);
  const TecAtIpp s = d.EstSTEC(at(30), 42.5, 15, 200, 70, re, hgt, false);
  ASSERT_FALSE(v.Err);
  ASSERT_FALSE(s.Err);
  EXPECT_EQ(v.Lat, s.Lat);
  // The slant value is the vertical one scaled by the mapping factor at the same pierce point.
  EXPECT_NEAR(s.Tec, v.Tec * PierceByVectors(200, 70, 42.5, 15, hgt, re).mapping, 1e-9);
  // Out of the maps: no TEC, the pierce point still given.
  const TecAtIpp out = d.EstSTEC(at(30), 42, 14, 0, 5, re, hgt, false);
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Tec, 0);
  EXPECT_GT(out.Lat, 45);
}

}  // namespace
}  // namespace kavro::ionex
