#include "pos/sngpos.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/freq.h"
#include "common/log.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::pos {
namespace {

using common::MakeObsCode;
using common::MakePRN;
using common::ObsTypes;
using common::PRN;
using common::SatSys;
using common::kSpeedOfLight;

constexpr double kPi = 3.141592653589793;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
double dist(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// A receiver on the surface near Esbjerg.
constexpr Vec3 kRcv{3582105.0, 532589.0, 5232754.0};
const Time kT0 = Time::Date(2026, 1, 1, 0, 0, 0, 0);

// A point at GPS orbit radius seen from `from` in the direction (az, el), degrees.
Vec3 skyPoint(Vec3 from, double azDeg, double elDeg, double radius = 26560e3) {
  const double r = std::hypot(from.x, from.y, from.z);
  const double lat = std::asin(from.z / r), lon = std::atan2(from.y, from.x);
  const double az = azDeg * kPi / 180, el = elDeg * kPi / 180;
  const double e = std::cos(el) * std::sin(az), n = std::cos(el) * std::cos(az), u = std::sin(el);
  const Vec3 d{-std::sin(lon) * e - std::sin(lat) * std::cos(lon) * n + std::cos(lat) * std::cos(lon) * u,
               std::cos(lon) * e - std::sin(lat) * std::sin(lon) * n + std::cos(lat) * std::sin(lon) * u,
               std::cos(lat) * n + std::sin(lat) * u};
  const double b = from.x * d.x + from.y * d.y + from.z * d.z;
  const double s = -b + std::sqrt(b * b - (r * r - radius * radius));
  return {from.x + s * d.x, from.y + s * d.y, from.z + s * d.z};
}

// A synthetic constellation: each satellite moves on a straight line at 3.9 km/s and has a
// clock offset of its own; missing satellites have no ephemeris.
struct Sky {
  struct Sat {
    Vec3 p0, v;
    double clk;  // s
  };
  std::map<PRN, Sat> sats;

  Vec3 at(const Sat& s, Time t) const {
    const double dt = static_cast<double>(t.Sub(kT0).Nanoseconds()) / 1e9;
    return {s.p0.x + s.v.x * dt, s.p0.y + s.v.y * dt, s.p0.z + s.v.z * dt};
  }
  SatPosFunc func() const {
    return [this](const PRN& prn, Time t) -> Result<rinex::SatPos> {
      const auto it = sats.find(prn);
      if (it == sats.end()) return std::unexpected(Error("not found PRN='" + prn.String() + "'"));
      const Vec3 p = at(it->second, t);
      return rinex::SatPos{p.x, p.y, p.z, it->second.clk};
    };
  }
  // The code observation v of prn at receive time t from rcv with receiver clock term k (m),
  // in the model the estimate uses: the satellite is taken at t - v/c, so
  // v = |sat(t - v/c) - rcv| + k - clk·c, solved by fixed-point iteration.
  double observe(const PRN& prn, Time t, Vec3 rcv, double k) const {
    const Sat& s = sats.at(prn);
    double v = 2.2e7;
    for (int i = 0; i < 6; ++i) {
      const Vec3 p = at(s, t.Add(-Duration(static_cast<int64_t>(v / kSpeedOfLight * 1e9))));
      v = dist(p, rcv) + k - s.clk * kSpeedOfLight;
    }
    return v;
  }
};

Sky makeSky(Vec3 rcv, int n) {
  Sky sky;
  const double dirs[][2] = {{0, 60}, {100, 30}, {200, 20}, {300, 45}, {50, 15}, {160, 70}, {250, 10}, {20, 35}};
  for (int i = 0; i < n; ++i) {
    const Vec3 p = skyPoint(rcv, dirs[i][0], dirs[i][1]);
    // Velocity perpendicular-ish to the position, 3.9 km/s.
    const double r = std::hypot(p.x, p.y);
    sky.sats[MakePRN(common::kSysGPS, i + 1)] = {p, {-p.y / r * 3900, p.x / r * 3900, 0}, (i + 1) * 1e-4};
  }
  return sky;
}

const ObsTypes& gpsTypes() {
  static const ObsTypes t = [] {
    ObsTypes o;
    o[common::kSysGPS] = {MakeObsCode("L1C"), MakeObsCode("C1C"), MakeObsCode("C2W"), MakeObsCode("S1C")};
    return o;
  }();
  return t;
}

// One satellite record with the four values of gpsTypes().
rinex::SatObs satObs(const PRN& prn, std::vector<double> vals) {
  rinex::SatObs so(prn, prn.Sys);
  for (double v : vals) so.AddVal(v, 0, 0);
  return so;
}

rinex::ObsData epoch(Time t, std::vector<rinex::SatObs> sats) {
  rinex::ObsData ep;
  ep.TT = t;
  ep.NumSat = static_cast<int>(sats.size());
  ep.Satobss = std::move(sats);
  return ep;
}

// An epoch in which every satellite of the sky has phase, C1C and C2W values.
rinex::ObsData fullEpoch(const Sky& sky, Time t, Vec3 rcv, double k) {
  std::vector<rinex::SatObs> v;
  for (const auto& [prn, s] : sky.sats) {
    const double pr = sky.observe(prn, t, rcv, k);
    v.push_back(satObs(prn, {pr / 0.19, pr, pr + 3, 45}));
  }
  return epoch(t, std::move(v));
}

void expectAt(const Result<Position>& got, Vec3 want, double tol = 1e-3) {
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_NEAR(got->X, want.x, tol);
  EXPECT_NEAR(got->Y, want.y, tol);
  EXPECT_NEAR(got->Z, want.z, tol);
}

TEST(AprPosTest, SolvesConsistentEpochs) {
  for (int n : {4, 5, 8}) {
    SCOPED_TRACE(n);
    const Sky sky = makeSky(kRcv, n);
    const std::vector<rinex::ObsData> eps{fullEpoch(sky, kT0.Add(kSecond * 30), kRcv, 2500.0)};
    const auto got = AprPosWith(eps, gpsTypes(), sky.func());
    expectAt(got, kRcv);
    EXPECT_NEAR(got->Dt, -2500.0 / kSpeedOfLight, 1e-11);
  }
}

// Every case has a first epoch that must be passed over and a good second one; a wrong
// choice of value or satellite in the first shows as a wrong or missing position.
TEST(AprPosTest, PassesOverEpochsThatCannotSolve) {
  const Sky sky = makeSky(kRcv, 5);
  const Time t1 = kT0.Add(kSecond * 30), t2 = kT0.Add(kSecond * 60);
  const double nan = std::nan("");
  auto obs = [&](int num, Time t) { return sky.observe(MakePRN(common::kSysGPS, num), t, kRcv, 0); };
  auto g = [](int num) { return MakePRN(common::kSysGPS, num); };

  struct Case {
    const char* name;
    std::vector<rinex::SatObs> first;  // satellites of the first epoch
    bool firstSolves;
  };
  std::vector<Case> cases;
  cases.push_back({"three satellites", {}, false});
  for (int i = 1; i <= 3; ++i) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));
  cases.push_back({"C value below 1 mm: the next C value is used", {}, true});
  for (int i = 1; i <= 4; ++i)
    cases.back().first.push_back(satObs(g(i), {1, i == 2 ? 0.0005 : obs(i, t1), obs(i, t1), 40}));
  cases.push_back({"phase-only and all-NaN satellites are passed over", {}, false});
  for (int i = 1; i <= 3; ++i) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));
  cases.back().first.push_back(satObs(g(4), {obs(4, t1), nan, nan, 40}));
  cases.back().first.push_back(satObs(g(5), {nan, nan, nan, nan}));
  cases.push_back({"one of four satellites without ephemeris", {}, false});
  for (int i = 1; i <= 3; ++i) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));
  cases.back().first.push_back(satObs(g(9), {1, 2.2e7, nan, 40}));
  cases.push_back({"system without codes", {}, false});
  for (int i = 1; i <= 3; ++i) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));
  cases.back().first.push_back(satObs(MakePRN(common::kSysGAL, 1), {1, 2.2e7, nan, 40}));
  cases.push_back({"value beyond the code list", {}, false});
  for (int i = 1; i <= 3; ++i) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));
  cases.back().first.push_back(satObs(g(4), {nan, nan, nan, nan, obs(4, t1)}));
  cases.push_back({"degenerate geometry (one satellite twice)", {}, false});
  for (int i : {1, 2, 3, 1}) cases.back().first.push_back(satObs(g(i), {1, obs(i, t1), nan, 40}));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second epoch is observed from a point 500 m away, so the result tells which epoch won.
    const Vec3 moved{kRcv.x + 300, kRcv.y - 400, kRcv.z};
    const std::vector<rinex::ObsData> eps{epoch(t1, c.first), fullEpoch(sky, t2, moved, 0)};
    expectAt(AprPosWith(eps, gpsTypes(), sky.func()), c.firstSolves ? kRcv : moved);
  }
}

TEST(AprPosTest, RejectsSolutionsAwayFromTheEarthSurface) {
  struct Case {
    const char* name;
    Vec3 rcv;
  };
  const double r = std::hypot(kRcv.x, kRcv.y, kRcv.z);
  auto scaled = [&](double to) { return Vec3{kRcv.x * to / r, kRcv.y * to / r, kRcv.z * to / r}; };
  const Case cases[] = {
      {"aircraft at 45 km", scaled(r + 45e3)},
      {"below 6340 km", scaled(6339e3)},
      {"above 6400 km", scaled(6401e3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sky sky = makeSky(c.rcv, 6);
    const std::vector<rinex::ObsData> one{fullEpoch(sky, kT0, c.rcv, 0)};
    auto got = AprPosWith(one, gpsTypes(), sky.func());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().What(), "failed to estimate pos");
  }
  // The bounds themselves are accepted.
  for (double to : {6340.001e3, 6399.999e3}) {
    const Sky sky = makeSky(scaled(to), 6);
    const std::vector<rinex::ObsData> one{fullEpoch(sky, kT0, scaled(to), 0)};
    expectAt(AprPosWith(one, gpsTypes(), sky.func()), scaled(to));
  }
}

TEST(AprPosTest, NoEpochs) {
  const Sky sky = makeSky(kRcv, 4);
  auto got = AprPosWith({}, gpsTypes(), sky.func());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().What(), "failed to estimate pos");
  // The same through the navigation data set, which is empty here.
  auto viaEph = AprPos({}, rinex::Ephemeris{}, gpsTypes());
  ASSERT_FALSE(viaEph);
  EXPECT_EQ(viaEph.error().What(), "failed to estimate pos");
}

TEST(AprPosTest, DebugLines) {
  const Sky sky = makeSky(kRcv, 4);
  const std::vector<rinex::ObsData> eps{fullEpoch(sky, kT0, kRcv, 0)};
  testing::LogCapture cap;
  logger::g_debug = true;
  auto got = AprPosWith(eps, gpsTypes(), sky.func());
  logger::g_debug = false;
  ASSERT_TRUE(got);
  const auto msgs = cap.Messages();
  ASSERT_EQ(msgs.size(), 7u);
  EXPECT_EQ(msgs[0], "update approx position:\n");
  EXPECT_EQ(msgs[1], "len data: 4\n");
  EXPECT_EQ(msgs[2], "epoch   : 2026-01-01 00:00:00 +0000 UTC\n");
  EXPECT_EQ(msgs[3].substr(0, 20), " 0: sx, sy, sz, pr: ");
}

// Real files: the estimate lies within 150 m of the position the station's header gives.
TEST(AprPosTest, RealFilesAgreeWithHeaderPosition) {
  struct Case {
    const char* name;
    const char* obs;
    std::vector<const char*> nav;
    std::string systems;  // satellites of these systems only; empty: all
  };
  const Case cases[] = {
      {"GPS, RINEX 2", "obs-rinex2/07590920.05o", {"nav-rinex2/07590920.05n"}, ""},
      {"GPS, RINEX 2 (second station)", "obs-rinex2/30400920.05o", {"nav-rinex2/30400920.05n"}, ""},
      {"GPS, RINEX 2 with LLI-heavy data", "obs-rinex2/arlm200a.15o", {"nav-rinex2/arlm200a.15n"}, ""},
      {"mixed RINEX 3", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", {"nav-rinex3/rref001a00.25p"}, ""},
      {"GPS and BeiDou", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", {"nav-rinex3/rref001a00.25p"}, "GC"},
      {"BeiDou only", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", {"nav-rinex3/rref001a00.25p"}, "C"},
      {"Galileo only", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", {"nav-rinex3/rref001a00.25p"}, "E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto obsPath = testing::DataFile(c.obs);
    KAVRO_REQUIRE_DATA(obsPath);
    std::vector<std::string> navs;
    for (const char* n : c.nav) {
      const auto p = testing::DataFile(n);
      KAVRO_REQUIRE_DATA(p);
      navs.push_back(p.string());
    }
    auto obs = rinex::ReadObsFile(obsPath.string());
    ASSERT_TRUE(obs) << obs.error().What();
    if (!c.systems.empty()) {
      for (auto& ep : obs->Data) {
        std::erase_if(ep.Satobss,
                      [&](const rinex::SatObs& so) { return c.systems.find(so.Satsys().Char()) == std::string::npos; });
        ep.NumSat = static_cast<int>(ep.Satobss.size());
      }
    }
    const auto eph = rinex::ReadNavFilesParallel(navs);
    ASSERT_FALSE(eph.Data.empty());
    auto got = AprPos(obs->Data, eph, obs->HeaderData.ObsTypes);
    ASSERT_TRUE(got) << got.error().What();
    const auto& m = obs->HeaderData.Marker;
    ASSERT_NE(m.X, 0);
    EXPECT_LT(dist({got->X, got->Y, got->Z}, {m.X, m.Y, m.Z}), 150.0);
  }
}

// Broadcast records far from the epochs: a record taken years or a day away puts each satellite
// somewhere on its orbit, and an epoch walk over thousands of epochs finds one whose wrong
// ranges solve near the Earth's surface, a thousand kilometres off. Records beyond their usual
// validity count as none, so no position is estimated.
TEST(AprPosTest, RecordsFarFromTheEpochsGiveNoPosition) {
  struct Case {
    const char* name;
    const char* obs;
    const char* nav;
  };
  const Case cases[] = {
      {"records a year later", "crinex1/york0440.15d", "nav-rinex2/brdc1580.16n"},
      {"records five years later", "obs-rinex2/Berlin_Potsdamer_Platz.obs", "nav-rinex2/ijmu3650.21n.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto obsPath = testing::DataFile(c.obs), navPath = testing::DataFile(c.nav);
    KAVRO_REQUIRE_DATA(obsPath);
    KAVRO_REQUIRE_DATA(navPath);
    auto obs = rinex::ReadObsFile(obsPath.string());
    ASSERT_TRUE(obs) << obs.error().What();
    const auto eph = rinex::ReadNavFilesParallel({navPath.string()});
    ASSERT_FALSE(eph.Data.empty());
    auto got = AprPos(obs->Data, eph, obs->HeaderData.ObsTypes);
    ASSERT_FALSE(got) << got->X << ", " << got->Y << ", " << got->Z;
    EXPECT_EQ(got.error().What(), "failed to estimate pos");
  }
}

}  // namespace
}  // namespace kavro::pos
