// Satellite positions and clocks against RTKLIB. The reference values were made once by
// tests/testdata/rinex/make_rtklib_reference.py (rnx2rtkp 2.4.3 b34) from the ESBC00DNK
// navigation file; each row names the record RTKLIB evaluated, so both sides use the same one.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

struct RefRow {
  std::string sat, recordToc;
  Time t;
  double x, y, z, clk;
};

std::vector<RefRow> readRef() {
  std::ifstream in(kavro::testing::FixtureFile("rinex/nav_rtklib_esbc.csv"));
  std::vector<RefRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    RefRow r;
    char sat[8], toc[32];
    int y, mo, d, h, mi;
    double s;
    if (std::sscanf(line.c_str(), "%7[^,],%31[^,],%d/%d/%d %d:%d:%lf,%lf,%lf,%lf,%lf", sat, toc, &y, &mo, &d, &h, &mi,
                    &s, &r.x, &r.y, &r.z, &r.clk) != 12)
      continue;
    r.sat = sat;
    r.recordToc = toc;
    const double whole = std::floor(s);
    r.t = Time::Date(y, mo, d, h, mi, static_cast<int64_t>(whole), std::llround((s - whole) * 1e9));
    rows.push_back(r);
  }
  return rows;
}

TEST(EphRTKLIB, PositionsAndClocksAgreeWithinOneMetre) {
  const auto nav = kavro::testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(nav);
  const auto rows = readRef();
  ASSERT_GT(rows.size(), 250u);
  Ephemeris all;
  ASSERT_TRUE(ReadNavFile(nav.string(), all));

  // The records RTKLIB used, one per satellite.
  Ephemeris eph;
  std::map<std::string, bool> have;
  for (const auto& r : rows) {
    if (have[r.sat]) continue;
    for (const auto& d : all.Data) {
      if (d->GetPRN().String() != r.sat || common::DateTimeText(d->GetToc(), '-') != r.recordToc) continue;
      if (r.sat[0] == 'E' && d->GetDataSrc() != 0) continue;  // I/NAV E1-B, as RTKLIB selects
      eph.Data.push_back(d);
      have[r.sat] = true;
      break;
    }
    ASSERT_TRUE(have[r.sat]) << r.sat << " " << r.recordToc;
  }
  eph.SetPRNList();
  eph.SetSatIndex();

  std::map<char, std::pair<double, double>> worst;  // per system: position (m), clock (s)
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sat + " " + r.t.String());
    PRN prn;
    prn.Sys = SatSys(r.sat[0]);
    prn.Num = std::stoi(r.sat.substr(1));
    prn.Str = r.sat;
    auto p = eph.XYZ(prn, r.t);
    ASSERT_TRUE(p) << p.error().What();
    const double dpos = std::hypot(p->X - r.x, p->Y - r.y, p->Z - r.z);
    const double dclk = std::abs(p->Clk - r.clk);
    EXPECT_LT(dpos, 1.0);
    EXPECT_LT(dclk * 299792458.0, 1.0);
    auto& w = worst[r.sat[0]];
    w.first = std::max(w.first, dpos);
    w.second = std::max(w.second, dclk);
  }
  for (const auto& [sys, w] : worst) {
    std::printf("%c: largest position difference %.3f m, clock %.3g s\n", sys, w.first, w.second);
  }
  EXPECT_EQ(worst.size(), 5u);  // G R E C J
}

}  // namespace
}  // namespace kavro::rinex
