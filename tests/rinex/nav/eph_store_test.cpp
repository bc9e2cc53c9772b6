// Store operations of the navigation data set and the choice of broadcast record.

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/thread_pool.h"
#include "logger/logger.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using common::SatSys;

PRN prn(const std::string& s) {
  PRN p;
  p.Sys = SatSys(s[0]);
  p.Num = std::stoi(s.substr(1));
  p.Str = s;
  return p;
}

Time at(int h, int m = 0, int s = 0) { return Time::Date(2020, 6, 25, h, m, s, 0); }

std::shared_ptr<NavData> kep(const std::string& sat, Time toe, std::string msg = "LNAV", double health = 0) {
  auto n = std::make_shared<NavData>();
  n->Prn = prn(sat);
  n->Satsys = n->Prn.Sys;
  n->Toc = toe;
  n->Toe = toe;
  n->Svhealth = health;
  n->NavDataType_ = EphType(n->Satsys, msg);
  // A plausible GPS orbit so that evaluation gives finite numbers.
  n->SqrtA = 5153.7;
  n->E = 0.01;
  n->I0 = 0.96;
  n->Toesec = 86400 * 4 + (toe.InternalSec() % 86400);
  return n;
}

std::shared_ptr<GNavData> glo(const std::string& sat, Time toc, double fcn = 1) {
  auto g = std::make_shared<GNavData>();
  g->Prn = prn(sat);
  g->Satsys = g->Prn.Sys;
  g->Toc = toc;
  g->FCN = fcn;
  g->X = 1.0e7;
  g->Y = 2.0e7;
  g->Z = 1.0e7;
  g->Xv = 1000;
  g->Yv = -500;
  g->Zv = 2500;
  g->TauN = 1e-5;
  g->GammaN = 1e-12;
  g->NavDataType_ = EphType(common::kSysGLO, "FDMA");
  return g;
}

Ephemeris indexed(std::vector<EphPtr> data) {
  Ephemeris e;
  e.Data = std::move(data);
  e.SetFCN();
  e.SetPRNList();
  e.SetSatIndex();
  return e;
}

TEST(EphStore, PRNListSortsDistinctSatellites) {
  auto e = indexed({kep("G05", at(10)), glo("R01", at(10)), kep("G05", at(12)), kep("E11", at(10), "INAV")});
  ASSERT_EQ(e.PRNList.size(), 3u);
  EXPECT_EQ(e.PRNList[0].String(), "G05");
  EXPECT_EQ(e.PRNList[1].String(), "R01");
  EXPECT_EQ(e.PRNList[2].String(), "E11");
  EXPECT_EQ(e.SatIndex[prn("G05")], (std::vector<int>{0, 2}));
  EXPECT_EQ(e.Len(), 4u);
}

TEST(EphStore, DeleteDuplNavKeepsTheFirstOfExactRepeats) {
  auto first = kep("G05", at(10));
  auto galI1 = kep("E11", at(10), "INAV");
  galI1->DataSrc = 517;
  auto galI2 = kep("E11", at(10), "INAV");
  galI2->DataSrc = 516;
  auto e = indexed({first, kep("G05", at(10)), kep("G05", at(10, 0, 1)), kep("G05", at(10), "CNAV"), galI1, galI2});
  e.DeleteDuplNav();
  ASSERT_EQ(e.Data.size(), 5u);
  EXPECT_EQ(e.Data[0], first);
  EXPECT_EQ(e.SatIndex[prn("G05")], (std::vector<int>{0, 1, 2}));
}

// Message records of one satellite, class and epoch are duplicates only when equal in every
// field: a BeiDou satellite sends its offsets to GPS, Galileo and UTC at one time, QZSS sends the
// Klobuchar sets of two regions. A missing value equals a missing value.
TEST(EphStore, DeleteDuplNavKeepsDistinctMessageRecords) {
  auto sto = [](const char* offset, const char* sbas = "", double a0 = 1e-9) {
    NavSTO r;
    r.Prn = prn("C21");
    r.Satsys = r.Prn.Sys;
    r.NavDataType_ = common::kStoBDSCNVX;
    r.Tot = at(0, 20);
    r.TimeOffset = offset;
    r.SBASId = sbas;
    r.A0 = a0;
    r.A1 = std::nan("");
    return r;
  };
  auto ion = [](double region, double alpha0 = 2.7e-8) {
    NavION r;
    r.Prn = prn("J04");
    r.Satsys = r.Prn.Sys;
    r.NavDataType_ = common::kIonQZSLNAV;
    r.Ttm = at(1);
    r.Alpha0 = alpha0;
    r.RegionCode = region;
    return r;
  };
  auto eop = [](double xp) {
    NavEOP r;
    r.Prn = prn("G26");
    r.Satsys = r.Prn.Sys;
    r.NavDataType_ = common::kEopGPSCNVX;
    r.Teop = at(2);
    r.Xp = xp;
    return r;
  };
  Ephemeris e;
  e.STO = {sto("BDGP"), sto("BDGL"), sto("BDUT"), sto("BDGP"), sto("BDGP", "WAAS"), sto("BDGP", "", 2e-9)};
  e.ION = {ion(0), ion(1), ion(0), ion(0, 3e-8)};
  e.EOP = {eop(0.1), eop(0.1), eop(0.2)};
  e.DeleteDuplNav();
  std::vector<std::string> stos;
  for (const auto& r : e.STO) stos.push_back(r.TimeOffset + "/" + r.SBASId + "/" + std::to_string(r.A0));
  EXPECT_EQ(stos, (std::vector<std::string>{"BDGP//0.000000", "BDGL//0.000000", "BDUT//0.000000", "BDGP/WAAS/0.000000",
                                            "BDGP//0.000000"}));
  EXPECT_EQ(e.STO[4].A0, 2e-9);
  ASSERT_EQ(e.ION.size(), 3u);
  EXPECT_EQ(e.ION[1].RegionCode, 1);
  EXPECT_EQ(e.ION[2].Alpha0, 3e-8);
  ASSERT_EQ(e.EOP.size(), 2u);
  EXPECT_EQ(e.EOP[1].Xp, 0.2);
}

// A plain rewrite keeps every time-offset record of a real RINEX 4 file: none of them repeats
// another in full, though many share satellite, class and epoch.
TEST(EphStoreRealFiles, RewriteKeepsEveryTimeOffsetRecord) {
  const auto path = kavro::testing::DataFile("nav-rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris eph;
  ASSERT_TRUE(ReadNavFile(path.string(), eph));
  const size_t sto = eph.STO.size(), eop = eph.EOP.size(), ion = eph.ION.size();
  EXPECT_EQ(sto, 126u);
  eph.DeleteDuplNav();
  EXPECT_EQ(eph.STO.size(), sto);
  EXPECT_EQ(eph.EOP.size(), eop);
  EXPECT_EQ(eph.ION.size(), ion);
}

// SBAS records: the one nearest in time is carried, as the broadcast quadratic. Only a healthy
// record serves: one whose health is not 0 (63, as SBAS broadcasters mark nearly all) gives no
// position, for ranging or for the angles of an elevation mask.
TEST(EphStore, SbasNearestRecordAndHealthForElevations) {
  auto geo = [](Time toc, double x, double health) {
    auto s = std::make_shared<SNavData>();
    s->Prn = prn("S23");
    s->Satsys = s->Prn.Sys;
    s->NavDataType_ = EphType(common::kSysSBS, "SBAS");
    s->Toc = toc;
    s->X = x;  // over the equator at 0 degrees east, drifting east along y
    s->Yv = 10;
    s->Ya = 0.002;
    s->Health = health;
    return s;
  };
  const double rx = 6378137, ry = 0, rz = 0;  // on the equator under it
  struct Case {
    const char* name;
    std::vector<EphPtr> data;
    Time t;
    double wantX, wantY;  // NaN: no position
  };
  const double nan = std::nan("");
  const Case cases[] = {
      // clang-format off
      {"the later record is nearer", {geo(at(10), 42164000, 0), geo(at(10, 4), 42164100, 0)}, at(10, 3),
       42164100, -10 * 60 + 0.002 * 3600 / 2},
      {"the earlier record is nearer", {geo(at(10), 42164000, 0), geo(at(10, 4), 42164100, 0)}, at(10, 1),
       42164000, 10 * 60 + 0.002 * 3600 / 2},
      // clang-format on
      {"90 minutes from the only record", {geo(at(10), 42164000, 0)}, at(11, 30), nan, nan},
      {"unhealthy", {geo(at(10), 42164000, 63)}, at(10, 1), nan, nan},
      {"the nearer record unhealthy: the healthy one",
       {geo(at(10), 42164000, 0), geo(at(10, 4), 42164100, 63)},
       at(10, 3),
       42164000,
       10 * 180 + 0.002 * 180 * 180 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = indexed(c.data);
    auto p = e.XYZ(prn("S23"), c.t);
    if (std::isnan(c.wantX)) {
      EXPECT_FALSE(p);
    } else {
      ASSERT_TRUE(p) << p.error().What();
      EXPECT_NEAR(p->X, c.wantX, 1e-6);
      EXPECT_NEAR(p->Y, c.wantY, 1e-6);
    }
    double az = 0, el = 0;
    EXPECT_EQ(e.AzEl(prn("S23"), c.t, rx, ry, rz, az, el).has_value(), !std::isnan(c.wantX));
    if (!std::isnan(c.wantX)) {
      EXPECT_NEAR(el, 90, 0.01);
    }
  }
}

TEST(EphStore, SortByEpochThenSatelliteThenMessage) {
  auto g12 = kep("G12", at(10));
  auto g05 = kep("G05", at(10));
  auto r01 = glo("R01", at(10));
  auto inav = kep("E11", at(9), "INAV");
  auto fnav = kep("E11", at(9), "FNAV");
  auto e = indexed({g12, r01, inav, g05, fnav});
  e.Sort();
  EXPECT_EQ(e.Data[0], fnav);
  EXPECT_EQ(e.Data[1], inav);
  EXPECT_EQ(e.Data[2], g05);
  EXPECT_EQ(e.Data[3], g12);
  EXPECT_EQ(e.Data[4], r01);
  EXPECT_EQ(e.SatIndex[prn("G05")], (std::vector<int>{2}));
}

TEST(EphStore, CheckSatSys) {
  struct Case {
    const char* name;
    std::vector<EphPtr> data;
    char want;
    bool err;
  };
  auto sbas = std::make_shared<SNavData>();
  sbas->Prn = prn("S23");
  auto odd = kep("X01", at(10));
  const Case cases[] = {
      {"GPS only", {kep("G01", at(1)), kep("G02", at(1))}, 'G', false},
      {"GPS and SBAS", {kep("G01", at(1)), sbas}, 'M', false},
      {"empty", {}, 0, true},
      {"unknown system", {odd}, 'X', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = indexed(c.data);
    auto [sys, err] = e.CheckSatSys();
    EXPECT_EQ(sys.Char(), c.want);
    EXPECT_EQ(err.has_value(), c.err);
  }
}

// Only a channel a record gives enters the table: a blank one (NaN) is unknown, not 0, and a
// GLONASS CDMA record, which has none, leaves the channel of its satellite's FDMA records.
TEST(EphStore, ChannelTableHoldsOnlyChannelsGiven) {
  auto cdma = glo("R07", at(3));
  cdma->NavDataType_ = common::kEphGLOL1OC;
  cdma->FCN = GNavData{}.FCN;
  auto e = indexed({glo("R07", at(1), 4), cdma, glo("R08", at(1), common::NaNValue()), glo("R09", at(1), 0)});
  EXPECT_TRUE(std::isnan(GNavData{}.FCN));
  EXPECT_EQ(e.GloFreqNumber.size(), 2u);
  EXPECT_EQ(e.GloFreqNumber[prn("R07")], 4);
  EXPECT_FALSE(e.GloFreqNumber.contains(prn("R08")));
  EXPECT_EQ(e.GloFreqNumber[prn("R09")], 0);
}

TEST(EphStore, AccessorsAndHeaderHelpers) {
  auto e = indexed({glo("R07", at(1), 4), glo("R07", at(2), -3)});
  EXPECT_EQ(e.GloFreqNumber[prn("R07")], -3);

  struct Src {
    double v;
    int want;
  };
  for (const Src& s : {Src{517, 0}, Src{258, 1}, Src{516, 2}, Src{512, -1}}) {
    auto g = kep("E01", at(1), "INAV");
    g->DataSrc = s.v;
    EXPECT_EQ(g->GetDataSrc(), s.want) << s.v;
  }
  EXPECT_EQ(kep("G01", at(1))->GetDataSrc(), -1);

  auto cnav = kep("G01", at(1), "CNAV");
  cnav->URAIned0 = 7;
  EXPECT_EQ(cnav->GetURA(), 32);
  cnav->URAIned0 = -16;
  EXPECT_EQ(cnav->GetURA(), 8192);
  auto g = glo("R01", at(1));
  g->URAI = 1.5;
  EXPECT_EQ(g->GetURA(), -1);
  g->URAI = 3;
  EXPECT_EQ(g->GetURA(), 4);
  g->URAI = 15;
  EXPECT_EQ(g->GetURA(), -1);
  EXPECT_EQ(SNavData().GetURA(), -1);

  Ephemeris empty;
  EXPECT_EQ(empty.TimeWindow(), (std::pair<Time, Time>{Time(), Time()}));
  const std::string seventy(70, 'x');
  empty.AppendHeaderComment(seventy);
  empty.AppendHeaderComment("short");
  EXPECT_EQ(empty.HeaderData.Comments[0], seventy);
  EXPECT_EQ(empty.HeaderData.Comments[1].size(), 60u);

  Ephemeris h;
  const std::string pad(60, ' ');
  h.Header = {pad + "RINEX VERSION / TYPE", pad + "COMMENT", "short", pad + "PGM / RUN BY / DATE", pad + "COMMENT"};
  h.ReplaceHeader({"new1", "new2"}, "COMMENT");
  EXPECT_EQ(h.Header, (std::vector<std::string>{pad + "RINEX VERSION / TYPE", "new1", "new2", "short",
                                                pad + "PGM / RUN BY / DATE"}));
}

// ---- record choice ----

TEST(EphSelect, KeplerianWindows) {
  auto r10 = kep("G01", at(10));
  auto r12 = kep("G01", at(12));
  struct Case {
    const char* name;
    std::vector<EphPtr> order;
    Time t;
    const EphData* want;  // null: error
  };
  auto r20later = kep("G01", at(10).Add(kHour * 20));
  auto old = kep("G01", at(6));
  const Case cases[] = {
      {"first in window", {r10, r12}, at(10, 30), r10.get()},
      {"later record first, negative dt", {r12, r10}, at(10, 30), r12.get()},
      {"nearest past 1.5 h", {r10, r12}, at(13, 40), r12.get()},
      {"4 h is too old", {r10, r12}, at(16), nullptr},
      {"20 h in the future", {r20later, r10}, at(10), r20later.get()},
      {"only old records", {old}, at(10), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> idx(c.order.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    auto r = SearchNav2(c.order, idx, c.t);
    if (!c.want) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().What().find("not found valid ephemeris"), std::string::npos);
    } else {
      ASSERT_TRUE(r) << r.error().What();
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(EphSelect, BoundedReachPassesOverRecordsFarAhead) {
  // Bounded, a Keplerian record whose Toe lies 4 h or more after t is out of the usual validity
  // (the position), 2 days or more out of reach for angles, on the walk and on the search over
  // ascending epochs alike; the searches' own windows take it. Behind t, the searches' own
  // windows and the usual validity end 4 h after a record, the reach for angles 2 days after.
  auto r10 = kep("G01", at(10));
  auto ahead20h = kep("G01", at(10).Add(kHour * 20));
  auto ahead4h = kep("G01", at(14));
  auto ahead4hLess1s = kep("G01", at(13, 59, 59));
  auto ahead2d = kep("G01", at(10).Add(kHour * 48));
  auto ahead2dLess1s = kep("G01", at(10).Add(kHour * 48 - kSecond));
  auto ahead6y = kep("G01", at(10).Add(kHour * 24 * 2191));
  auto ahead50h = kep("G01", at(10).Add(kHour * 50));
  struct Case {
    const char* name;
    std::vector<EphPtr> order;
    Time t;
    const EphData* bounded;  // usual validity; null: error
    const EphData* angles;
    const EphData* unbounded;
  };
  const Case cases[] = {
      {"20 h ahead first: the one at t instead", {ahead20h, r10}, at(10), r10.get(), ahead20h.get(), ahead20h.get()},
      {"20 h ahead only", {ahead20h}, at(10), nullptr, ahead20h.get(), ahead20h.get()},
      {"3 h past beats 17 h ahead", {r10, ahead20h}, at(13), r10.get(), ahead20h.get(), ahead20h.get()},
      {"4 h ahead is out of reach", {ahead4h}, at(10), nullptr, ahead4h.get(), ahead4h.get()},
      {"a second less than 4 h ahead", {ahead4hLess1s}, at(10), ahead4hLess1s.get(), ahead4hLess1s.get(),
       ahead4hLess1s.get()},
      {"a second less than 2 days ahead", {ahead2dLess1s}, at(10), nullptr, ahead2dLess1s.get(), ahead2dLess1s.get()},
      {"2 days ahead", {ahead2d}, at(10), nullptr, nullptr, ahead2d.get()},
      {"six years ahead first: the one 3 h past instead", {ahead6y, r10}, at(13), r10.get(), r10.get(), ahead6y.get()},
      {"4 h past serves angles only", {r10}, at(14), nullptr, r10.get(), nullptr},
      {"a second less than 2 days past", {r10}, at(10).Add(kHour * 48 - kSecond), nullptr, r10.get(), nullptr},
      {"2 days past is too old either way", {r10}, at(10).Add(kHour * 48), nullptr, nullptr, nullptr},
      // A record ahead within reach is taken at once, before the nearer one behind.
      {"20 h past and 30 h ahead: the one ahead", {r10, ahead50h}, at(10).Add(kHour * 20), nullptr, ahead50h.get(),
       ahead50h.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> idx(c.order.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    bool ascending = true;
    for (size_t i = 1; i < c.order.size(); ++i)
      ascending = ascending && c.order[i - 1]->GetToe() <= c.order[i]->GetToe();
    for (bool search : {false, true}) {
      if (search && !ascending) continue;
      SCOPED_TRACE(search ? "search" : "walk");
      auto b = SearchNav2(c.order, idx, c.t, search, RecordReach::UsualValidity);
      auto a = SearchNav2(c.order, idx, c.t, search, RecordReach::ForAngles);
      auto u = SearchNav2(c.order, idx, c.t, search, RecordReach::AsSearched);
      EXPECT_EQ(b ? *b : nullptr, c.bounded);
      EXPECT_EQ(a ? *a : nullptr, c.angles);
      EXPECT_EQ(u ? *u : nullptr, c.unbounded);
    }
  }

  // Through the data set: no position from a record out of reach.
  const Ephemeris e = indexed({ahead20h});
  EXPECT_TRUE(e.TryXYZ(prn("G01"), at(10)).has_value());
  EXPECT_FALSE(e.TryXYZ(prn("G01"), at(10), RecordReach::UsualValidity).has_value());
  auto r = e.XYZ(prn("G01"), at(10), RecordReach::UsualValidity);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().What().find("not found valid ephemeris"), std::string::npos) << r.error().What();
}

TEST(EphSelect, HealthAndQZSS) {
  std::vector<EphPtr> gps{kep("G01", at(10), "LNAV", 1)};
  EXPECT_FALSE(SearchNav2(gps, {0}, at(10)));
  std::vector<EphPtr> qzs{kep("J01", at(10), "LNAV", 1)};
  EXPECT_TRUE(SearchNav2(qzs, {0}, at(10)));
  std::vector<EphPtr> nanHealth{kep("G01", at(10), "LNAV", common::NaNValue())};
  EXPECT_FALSE(SearchNav2(nanHealth, {0}, at(10)));
}

TEST(EphSelect, GlonassWindows) {
  const Time t = at(12);  // UTC
  struct Case {
    const char* name;
    std::vector<int> offsets;  // record Toc - t, seconds, in list order
    int want;                  // index into offsets, -1 for an error
  };
  const Case cases[] = {
      {"900 s before wins", {-900, 600}, 0},
      {"900 s before wins, other order", {600, -900}, 1},
      {"nearest when none inside", {-2400, 1200}, 1},
      {"an hour is too far", {-3600}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EphPtr> data;
    std::vector<int> idx;
    for (int o : c.offsets) {
      idx.push_back(static_cast<int>(data.size()));
      data.push_back(glo("R01", t.Add(kSecond * o)));
    }
    auto r = SearchGNav2(data, idx, t);
    if (c.want < 0) {
      EXPECT_FALSE(r);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, data[static_cast<size_t>(c.want)].get());
    }
  }
}

TEST(EphOrbit, GlonassAtItsEpochIsTheRecordItself) {
  auto g = glo("R01", at(12));
  const SatPos p = g->SatXYZ(at(12));
  EXPECT_EQ(p.X, g->X);
  EXPECT_EQ(p.Y, g->Y);
  EXPECT_EQ(p.Z, g->Z);
  EXPECT_EQ(p.Clk, g->TauN);
}

TEST(EphOrbit, GlonassIsEvaluatedInUTCAndBeiDouInBDT) {
  // The record holds Toc in its own time scale; XYZ takes GPS time.
  auto g = glo("R01", at(12));
  auto e = indexed({g});
  auto p = e.XYZ(prn("R01"), at(12, 0, 18));  // GPS - UTC = 18 s in 2020
  ASSERT_TRUE(p);
  EXPECT_EQ(p->X, g->X);

  auto c = kep("C11", at(12), "D1");
  auto ec = indexed({c});
  auto q = ec.XYZ(prn("C11"), at(12, 0, 14));  // BDT = GPS - 14 s
  ASSERT_TRUE(q);
  const SatPos atToe = Nav2XYZ(*c, at(12));
  EXPECT_DOUBLE_EQ(q->X, atToe.X);
  EXPECT_DOUBLE_EQ(q->Clk, atToe.Clk);
}

TEST(EphOrbit, BeiDouGeostationarySet) {
  for (int n : {1, 5, 59, 63}) EXPECT_TRUE(IsBeiDouGEO(n)) << n;
  for (int n : {6, 58, 64}) EXPECT_FALSE(IsBeiDouGEO(n)) << n;
  // The GEO rotation changes the result: C03 and C06 with equal elements differ.
  auto c03 = kep("C03", at(12), "D2");
  auto c06 = kep("C06", at(12), "D1");
  c06->Toesec = c03->Toesec;
  const SatPos a = Nav2XYZ(*c03, at(12, 30)), b = Nav2XYZ(*c06, at(12, 30));
  EXPECT_GT(std::hypot(a.X - b.X, a.Y - b.Y, a.Z - b.Z), 1000.0);
}

TEST(EphOrbit, NavICWeekWrapAndZeroEccentricity) {
  auto a = kep("I02", at(12));
  auto b = std::make_shared<NavData>(*a);
  b->Toe = a->Toe.Add(kHour * 24 * 7);  // a whole week later
  const SatPos pa = Nav2XYZ(*a, at(12, 30)), pb = Nav2XYZ(*b, at(12, 30));
  EXPECT_NEAR(pa.X, pb.X, 1e-6);
  EXPECT_NEAR(pa.Z, pb.Z, 1e-6);

  auto circ = kep("G01", at(12));
  circ->E = 0;
  circ->M0 = 0.5;
  const SatPos c = Nav2XYZ(*circ, at(12));
  EXPECT_NEAR(std::hypot(c.X, c.Y, c.Z), circ->SqrtA * circ->SqrtA, 1e-3);
}

TEST(EphOrbit, ConcurrentLookupsDoNotChangeTheIndex) {
  auto e = indexed({kep("G01", at(10)), kep("G02", at(10))});
  // A satellite listed by number with another text: found by Sys and Num, no index entry added.
  PRN other = prn("G01");
  other.Str = "G 1";
  const auto before = e.SatIndex.size();
  auto r = e.XYZ(other, at(10));
  EXPECT_FALSE(r);  // in the list, but no index entry under this exact key: no record
  EXPECT_EQ(e.SatIndex.size(), before);
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

TEST(EphSelect, SearchOnAscendingEpochsChoosesAsTheWalk) {
  // Sorted records let the choice search instead of walk: it must pick the very same record.
  const auto path = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris eph;
  ASSERT_TRUE(ReadNavFile(path.string(), eph));
  eph.DeleteDuplNav();
  eph.Sort();
  int searched = 0;
  for (const auto& [p, list] : eph.SatIndex) {
    if (p.Sys == common::kSysGLO) continue;
    for (int m = -600; m < 30 * 60; m += 7) {
      const Time t = Time::Date(2020, 6, 25, 0, 0, 0, 0).Add(kMinute * m);
      for (RecordReach reach : {RecordReach::AsSearched, RecordReach::ForAngles, RecordReach::UsualValidity}) {
        auto walk = SearchNav2(eph.Data, list, t, false, reach);
        auto search = SearchNav2(eph.Data, list, t, list.RefEpochAscending, reach);
        ASSERT_EQ(walk.has_value(), search.has_value()) << p.String() << " " << t.String();
        if (walk) {
          ASSERT_EQ(*walk, *search) << p.String() << " " << t.String();
        }
      }
      searched += list.RefEpochAscending;
    }
  }
  EXPECT_GT(searched, 1000);
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

TEST(EphOrbit, LookupsFromSeveralThreadsAgreeWithOneThread) {
  const auto path = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris eph;
  ASSERT_TRUE(ReadNavFile(path.string(), eph));
  std::vector<std::pair<PRN, Time>> jobs;
  for (const PRN& p : eph.PRNList) {
    for (int m = 0; m < 24 * 60; m += 37) jobs.emplace_back(p, Time::Date(2020, 6, 25, 0, 0, 0, 0).Add(kMinute * m));
  }
  std::vector<SatPos> one(jobs.size()), many(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    auto r = eph.XYZ(jobs[i].first, jobs[i].second);
    one[i] = r ? *r : SatPos{-1, -1, -1, -1};
  }
  const auto indexBefore = eph.SatIndex.size();
  ThreadPool pool(4);
  pool.ParallelFor(jobs.size(), [&](size_t i) {
    auto r = eph.XYZ(jobs[i].first, jobs[i].second);
    many[i] = r ? *r : SatPos{-1, -1, -1, -1};
  });
  for (size_t i = 0; i < jobs.size(); ++i) {
    ASSERT_EQ(one[i].X, many[i].X) << i;
    ASSERT_EQ(one[i].Clk, many[i].Clk) << i;
  }
  EXPECT_EQ(eph.SatIndex.size(), indexBefore);
}

}  // namespace
}  // namespace kavro::rinex
