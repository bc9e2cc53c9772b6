#include "gnss/bancroft/bancroft.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/freq.h"

namespace kavro::gnss::bancroft {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOrbitRadius = 26560e3;  // GPS

struct Vec3 {
  double x, y, z;
};

// A receiver on the surface near Esbjerg (about 55.5° N, 8.5° E).
constexpr Vec3 kRcv{3582105.0, 532589.0, 5232754.0};

// A satellite at GPS orbit radius seen from kRcv in the direction (az, el), in degrees.
Vec3 satAt(double azDeg, double elDeg) {
  const double r = std::sqrt(kRcv.x * kRcv.x + kRcv.y * kRcv.y + kRcv.z * kRcv.z);
  const double lat = std::asin(kRcv.z / r), lon = std::atan2(kRcv.y, kRcv.x);
  const double az = azDeg * kPi / 180, el = elDeg * kPi / 180;
  const double e = std::cos(el) * std::sin(az), n = std::cos(el) * std::cos(az), u = std::sin(el);
  // Local east/north/up to earth-centred directions (spherical frame is enough here).
  const Vec3 d{-std::sin(lon) * e - std::sin(lat) * std::cos(lon) * n + std::cos(lat) * std::cos(lon) * u,
               std::cos(lon) * e - std::sin(lat) * std::sin(lon) * n + std::cos(lat) * std::sin(lon) * u,
               std::cos(lat) * n + std::sin(lat) * u};
  // Distance s along d so that |rcv + s·d| = orbit radius.
  const double b = kRcv.x * d.x + kRcv.y * d.y + kRcv.z * d.z;
  const double s = -b + std::sqrt(b * b - (r * r - kOrbitRadius * kOrbitRadius));
  return {kRcv.x + s * d.x, kRcv.y + s * d.y, kRcv.z + s * d.z};
}

std::vector<SatData> sats(std::initializer_list<std::pair<double, double>> azel, double clockMetres) {
  std::vector<SatData> out;
  for (auto [az, el] : azel) {
    const Vec3 s = satAt(az, el);
    const double range = std::hypot(s.x - kRcv.x, s.y - kRcv.y, s.z - kRcv.z);
    out.push_back({s.x, s.y, s.z, range + clockMetres});
  }
  return out;
}

TEST(CalcPosTest, ReproducesReceiverFromConsistentRanges) {
  struct Case {
    const char* name;
    std::vector<SatData> sats;
    double clock;  // metres added to every range
  };
  const Case cases[] = {
      {"4 satellites, plain inverse", sats({{0, 60}, {100, 30}, {200, 20}, {300, 45}}, 1234.5), 1234.5},
      {"4 satellites, no clock", sats({{10, 80}, {90, 15}, {180, 35}, {270, 25}}, 0), 0},
      // clang-format off
      {"7 satellites, pseudo-inverse", sats({{0, 60}, {50, 15}, {100, 30}, {160, 70}, {200, 20}, {250, 10}, {300, 45}},
                                           -98765.4),
       -98765.4},
      {"12 satellites, large clock", sats({{0, 10}, {30, 40}, {60, 70}, {90, 20}, {120, 50}, {150, 80},
                                           {180, 30}, {210, 60}, {240, 15}, {270, 45}, {300, 75}, {330, 25}},
                                          3e5),
       // clang-format on
       3e5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = CalcPos(c.sats);
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_NEAR(got->X, kRcv.x, 1e-3);
    EXPECT_NEAR(got->Y, kRcv.y, 1e-3);
    EXPECT_NEAR(got->Z, kRcv.z, 1e-3);
    // The fourth component of the solution is -k; the clock term is that over c.
    EXPECT_NEAR(got->Dt, -c.clock / common::kSpeedOfLight, 1e-12);
  }
}

TEST(CalcPosTest, Failures) {
  const auto three = sats({{0, 60}, {100, 30}, {200, 20}}, 0);
  auto r = CalcPos(three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "not enough satellite");
  EXPECT_FALSE(CalcPos({}));

  // The same satellite twice makes B singular.
  auto twice = sats({{0, 60}, {100, 30}, {200, 20}}, 0);
  twice.push_back(twice[0]);
  EXPECT_FALSE(CalcPos(twice));
  // Five rows of which only three differ: BᵀB is singular too.
  twice.push_back(twice[1]);
  EXPECT_FALSE(CalcPos(twice));
}

TEST(CalcPosTest, InconsistentRangesGiveNaNNotError) {
  // Ranges far too short for these satellites: the quadratic has no real root.
  std::vector<SatData> s = sats({{0, 60}, {100, 30}, {200, 20}, {300, 45}}, 0);
  for (auto& d : s) d.PR = 1.0;
  auto got = CalcPos(s);
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_TRUE(std::isnan(got->X) || std::fabs(std::hypot(got->X, got->Y, got->Z) - 6378e3) > 1e5);
}

TEST(MinkowskiTest, LorentzProductAndSize) {
  const std::vector<double> a{1, 2, 3, 4}, b{5, 6, 7, 8};
  auto p = calcMinkowski4D(a, b);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, 5 + 12 + 21 - 32);
  const std::vector<double> three{1, 2, 3};
  auto bad = minkowski4D(a, three);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().What(), "invalid vector size");
}

TEST(QuadraticTest, RootsAndNaN) {
  // uu = 1, uv = 0, vv = -3: λ² - 2λ - 3 = 0 → 3 and -1.
  const std::vector<double> u{1, 0, 0, 0}, v{0, 0, 0, std::sqrt(3.0)};
  auto r = solveBancroftQuadraticEq(u, v);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->first, 3);
  EXPECT_DOUBLE_EQ(r->second, -1);
  // uu = 1, uv = 0, vv = 4: λ² - 2λ + 4 has no real root.
  const std::vector<double> w{0, 0, 2, 0};
  auto n = solveBancroftQuadraticEq(u, w);
  ASSERT_TRUE(n);
  EXPECT_TRUE(std::isnan(n->first));
  EXPECT_TRUE(std::isnan(n->second));
}

}  // namespace
}  // namespace kavro::gnss::bancroft
