// Orbits from the RINEX 4 message types whose time of ephemeris the file does not give as a
// week and seconds: GPS/QZSS CNAV and CNAV-2, BeiDou CNAV-1/2/3, NavIC L1NV.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gnss_time.h"
#include "rinex/nav/nav4_reader.h"
#include "rinex/nav/nav4_test_util.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

double dist(const SatPos& a, const SatPos& b) {
  return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Z - b.Z) * (a.Z - b.Z));
}

// The CNAV-type orbit with the rate terms the broadcast Keplerian model leaves out
// (IS-GPS-200 30.3.3.1.3): the radius uses A_k = A_0 + Adot·t_k, while the mean motion stays
// that of A_0 plus Δn + ½·Δṅ·t_k. Expressed through the plain model by moving Δn.
SatPos withRates(const NavData& n, Time t) {
  constexpr double kGM = 3.986005e14;
  NavData m = n;
  const double dt = SecondsBetween(t, n.Toe);
  const double a0 = n.SqrtA * n.SqrtA;
  const double ak = a0 + n.Adot * dt;
  m.SqrtA = std::sqrt(ak);
  m.Dn = n.Dn + 0.5 * n.Dn0dot * dt + std::sqrt(kGM / (a0 * a0 * a0)) - std::sqrt(kGM / (ak * ak * ak));
  return Nav2XYZ(m, t);
}

// Records of one class; healthy ones only for the legacy side (CNAV health holds per-signal
// flags that are set on healthy satellites too).
std::vector<std::shared_ptr<const NavData>> navRecords(const Ephemeris& eph, char sys, std::string_view msg,
                                                       bool healthyOnly) {
  std::vector<std::shared_ptr<const NavData>> out;
  for (const auto& d : eph.Data) {
    auto n = std::dynamic_pointer_cast<const NavData>(d);
    if (n && n->Satsys.Char() == sys && n->NavDataType_.MsgType.View() == msg && (!healthyOnly || n->Svhealth == 0)) {
      out.push_back(n);
    }
  }
  return out;
}

struct Pairing {
  double maxPlain = 0;        // broadcast model as evaluated for selection
  double maxRates = 0;        // with the CNAV rate terms applied
  double minTopAsToe = 1e30;  // t_op taken as the time of ephemeris
  int pairs = 0;
};

// Compares each CNAV-type record with the legacy record of the same satellite whose Toe is
// nearest (within an hour), over ±1 h around the CNAV Toe, where both are valid.
Pairing compare(const std::vector<std::shared_ptr<const NavData>>& cnav,
                const std::vector<std::shared_ptr<const NavData>>& legacy, bool gpsWeekTop) {
  Pairing p;
  for (const auto& c : cnav) {
    const NavData* best = nullptr;
    double bestDt = 3600.5;
    for (const auto& l : legacy) {
      if (!l->Prn.Equal(c->Prn)) continue;
      const double dt = std::fabs(SecondsBetween(l->Toe, c->Toe));
      if (dt < bestDt) {
        bestDt = dt;
        best = l.get();
      }
    }
    if (best == nullptr) continue;
    ++p.pairs;
    for (int k = -6; k <= 6; ++k) {
      const Time t = c->Toe.Add(kMinute * (10 * k));
      if (std::fabs(SecondsBetween(t, best->Toe)) > 7200) continue;
      const SatPos ref = Nav2XYZ(*best, t);
      p.maxPlain = std::max(p.maxPlain, dist(Nav2XYZ(*c, t), ref));
      p.maxRates = std::max(p.maxRates, dist(withRates(*c, t), ref));
      if (gpsWeekTop) {
        NavData wrong = *c;
        wrong.Toesec = c->Topsec;
        wrong.Toe = toeFromWeek(common::GpsOrigin(), c->WNop, c->Topsec);
        if (std::fabs(SecondsBetween(wrong.Toe, c->Toe)) > 1) {
          p.minTopAsToe = std::min(p.minTopAsToe, dist(Nav2XYZ(wrong, t), ref));
        }
      }
    }
  }
  return p;
}

class Nav4OrbitTest : public ::testing::Test {
 protected:
  static std::filesystem::path Path() { return testing::DataFile("nav-rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz"); }
  static void SetUpTestSuite() {
    const auto path = Path();
    if (!std::filesystem::exists(path)) return;
    eph_ = new Ephemeris();
    testing::LogCapture quiet;
    if (!ReadNavFile(path.string(), *eph_)) {
      delete eph_;
      eph_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete eph_;
    eph_ = nullptr;
  }
  void SetUp() override {
    KAVRO_REQUIRE_DATA(Path());
    ASSERT_NE(eph_, nullptr) << "failed to read " << Path();
  }
  static Ephemeris* eph_;
};
Ephemeris* Nav4OrbitTest::eph_ = nullptr;

// CNAV and CNAV-2 positions agree with the LNAV records of the same satellites and times over
// ±1 h around Toe; what difference there is comes from the rate terms (semi-major axis rate,
// mean-motion rate) that the broadcast Keplerian model leaves out: with them applied the orbits
// agree within metres. Taking t_op as the time of ephemeris puts the satellites far off.
TEST_F(Nav4OrbitTest, CnavAgreesWithLnav) {
  struct Case {
    const char* name;
    char sys;
    const char* msg;
    double maxPlain;  // m; QZSS orbits have semi-major axis rates of up to 0.1 m/s
  };
  const Case cases[] = {
      {"GPS CNAV", 'G', "CNAV", 100}, {"QZSS CNAV", 'J', "CNAV", 1000}, {"QZSS CNAV-2", 'J', "CNV2", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pairing p =
        compare(navRecords(*eph_, c.sys, c.msg, false), navRecords(*eph_, c.sys, "LNAV", true), c.sys == 'G');
    ASSERT_GT(p.pairs, 50);
    EXPECT_LT(p.maxPlain, c.maxPlain);
    EXPECT_LT(p.maxRates, 5.0);
    if (c.sys == 'G') {
      EXPECT_GT(p.minTopAsToe, 1e5);
    }
  }
}

// BeiDou CNAV-1 and CNAV-2 records get a Toe in the week of their Toc (the layouts carry no
// week number) and agree with the D1 records of the same satellites the same way.
TEST_F(Nav4OrbitTest, BeiDouCnavAgreesWithD1) {
  for (const char* msg : {"CNV1", "CNV2"}) {
    SCOPED_TRACE(msg);
    const auto cnav = navRecords(*eph_, 'C', msg, false);
    for (const auto& c : cnav) ASSERT_LE(std::fabs(SecondsBetween(c->Toe, c->Toc)), 7200) << c->Prn.String();
    const Pairing p = compare(cnav, navRecords(*eph_, 'C', "D1", true), false);
    ASSERT_GT(p.pairs, 50);
    EXPECT_LT(p.maxPlain, 1000.0);
    EXPECT_LT(p.maxRates, 5.0);
  }
}

// The example files' BeiDou CNAV-1/2/3 and NavIC L1NV records: Toe lies within two hours of
// Toc, and the orbit evaluated there has the size of the satellite's orbit.
TEST(Nav4ExampleOrbitTest, ToeNearToc) {
  struct Case {
    const char* file;
    char sys;
    const char* msg;
  };
  const Case cases[] = {{"Example_Beidou_Rinex400.n", 'C', "CNV1"},
                        {"Example_Beidou_Rinex400.n", 'C', "CNV2"},
                        {"Example_Beidou_Rinex400.n", 'C', "CNV3"},
                        {"Example_NavIC_Rinex402.n", 'I', "L1NV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.msg);
    const auto path = testing::DataFile(std::string("nav-rinex4/") + c.file);
    KAVRO_REQUIRE_DATA(path);
    Ephemeris eph;
    ASSERT_TRUE(ReadNavFile(path.string(), eph));
    const auto recs = navRecords(eph, c.sys, c.msg, false);
    ASSERT_FALSE(recs.empty());
    for (const auto& n : recs) {
      EXPECT_LE(std::fabs(SecondsBetween(n->Toe, n->Toc)), 7200) << n->Toe.String();
      const SatPos p = Nav2XYZ(*n, n->Toc);
      const double r = std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
      EXPECT_NEAR(r, n->SqrtA * n->SqrtA, 0.05 * n->SqrtA * n->SqrtA);
    }
  }
}

}  // namespace
}  // namespace kavro::rinex
