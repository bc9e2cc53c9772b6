#include "igrf/igrf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace kavro::igrf {
namespace {

Time date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return Time::Date(y, mo, d, h, mi, s, 0); }

// A decimal year as an instant: the fraction counts the days of that calendar year.
Time fromDecimalYear(double y) {
  const int year = static_cast<int>(std::floor(y));
  const double days = IsLeapYear(year) ? 366 : 365;
  return date(year, 1, 1).Add(DurationFromSeconds((y - year) * days * 86400));
}

double maxAbsDiff(const GeoMagneticField& a, const GeoMagneticField& b) {
  return std::max({std::abs(a.X - b.X), std::abs(a.Y - b.Y), std::abs(a.Z - b.Z), std::abs(a.F - b.F)});
}

TEST(IgrfModelsTest, TableHoldsThePublishedModels) {
  const auto& m = IgrfModels();
  size_t numbers = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(i);
    const int year = i < 26 ? 1900 + 5 * static_cast<int>(i) : 2025;
    EXPECT_EQ(m[i].sdate, date(year, 1, 1));
    EXPECT_EQ(m[i].edate, date(i < 26 ? year + 5 : 2035, 1, 1));
    EXPECT_EQ(m[i].nmx, year < 1995 ? 10 : 13);
    EXPECT_EQ(m[i].gmdata.size(), static_cast<size_t>(m[i].nmx * (m[i].nmx + 2)));
    numbers += m[i].gmdata.size();
  }
  EXPECT_EQ(m.size(), 27u);
  EXPECT_EQ(numbers, 3840u);

  // Spot values of the published lists: g(1,0), g(1,1), h(1,1) and the last h(13,13).
  struct Case {
    const char* name;
    size_t model, index;
    double want;
  };
  const Case cases[] = {
      // clang-format off
      {"g10 1900", 0, 0, -31543},       {"h11 1900", 0, 2, 5922},        {"g10 DGRF 2020", 24, 0, -29403.41},
      {"g10 2025", 25, 0, -29350.0},    {"h11 2025", 25, 2, 4545.5},     {"SV g10", 26, 0, 12.6},
      {"SV g11", 26, 1, 10.0},          {"SV h11", 26, 2, -21.5},        {"h13,13 2025", 25, 194, -0.5},
      // clang-format on
      {"SV h13,13 (no SV above degree 8)", 26, 194, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(m[c.model].gmdata[c.index], c.want);
  }
}

TEST(GetGeoMagneticTest, OutsideTheModelSpanGivesZeros) {
  struct Case {
    const char* name;
    Time t;
    bool field;
  };
  const Case cases[] = {
      {"one second before 1900", date(1899, 12, 31, 23, 59, 59), false},
      {"1900", date(1900, 1, 1), true},
      {"last second of 2029", date(2029, 12, 31, 23, 59, 59), true},
      {"2030", date(2030, 1, 1), false},
      {"zero time", Time(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GeoMagneticField f = GetGeoMagnetic(c.t, 300, 40, 135);
    EXPECT_EQ(InIgrfSpan(c.t), c.field);
    if (c.field) {
      EXPECT_GT(f.F, 20000);
    } else {
      EXPECT_EQ(f.X, 0);
      EXPECT_EQ(f.Y, 0);
      EXPECT_EQ(f.Z, 0);
      EXPECT_EQ(f.F, 0);
    }
  }
}

TEST(GetGeoMagneticTest, ModelEpochsUseOneModelAndMidpointsAverage) {
  const auto& m = IgrfModels();
  const double alt = 450, colat = 37.5, lon = 13.4;
  const GeoMagneticField f2020 = SynthesiseField(m[24].gmdata, 13, alt, colat, lon);
  const GeoMagneticField f2025 = SynthesiseField(m[25].gmdata, 13, alt, colat, lon);
  EXPECT_EQ(maxAbsDiff(GetGeoMagnetic(date(2020, 1, 1), alt, colat, lon), f2020), 0);
  // From 2025 the secular-variation branch runs, with 0 years at its start.
  EXPECT_EQ(maxAbsDiff(GetGeoMagnetic(date(2025, 1, 1), alt, colat, lon), f2025), 0);

  // The field is linear in the coefficients: halfway in time, each component is the mean.
  const Time half = date(2020, 1, 1).Add(date(2025, 1, 1).Sub(date(2020, 1, 1)) / 2);
  const GeoMagneticField mid = GetGeoMagnetic(half, alt, colat, lon);
  EXPECT_NEAR(mid.X, (f2020.X + f2025.X) / 2, 1e-8);
  EXPECT_NEAR(mid.Y, (f2020.Y + f2025.Y) / 2, 1e-8);
  EXPECT_NEAR(mid.Z, (f2020.Z + f2025.Z) / 2, 1e-8);

  // 2027-07-02 12:00 is 2.5 years of 8766 hours after 2025: the SV moves each component by
  // 2.5 × (field of the SV coefficients).
  const GeoMagneticField sv = SynthesiseField(m[26].gmdata, 13, alt, colat, lon);
  const GeoMagneticField f2027 = GetGeoMagnetic(date(2025, 1, 1).Add(kHour * (8766 * 5 / 2)), alt, colat, lon);
  EXPECT_NEAR(f2027.X, f2025.X + 2.5 * sv.X, 1e-8);
  EXPECT_NEAR(f2027.Z, f2025.Z + 2.5 * sv.Z, 1e-8);
}

TEST(GetGeoMagneticTest, Between1990And1995OnlyDegreeTenTakesPart) {
  // 1992 lies between a degree-10 and a degree-13 model: the expansion runs to degree 10, over
  // the time-weighted degree-10 parts of both.
  const auto& m = IgrfModels();
  const Time t = date(1992, 7, 1);
  const double w = t.Sub(date(1990, 1, 1)).Seconds() / date(1995, 1, 1).Sub(date(1990, 1, 1)).Seconds();
  std::vector<double> gh10(120);
  for (size_t l = 0; l < 120; ++l) gh10[l] = (1 - w) * m[18].gmdata[l] + w * m[19].gmdata[l];
  EXPECT_NEAR(maxAbsDiff(GetGeoMagnetic(t, 100, 60, 250), SynthesiseField(gh10, 10, 100, 60, 250)), 0, 1e-9);
}

TEST(GetGeoMagneticTest, PolesAreFinite) {
  for (double colat : {0.0, 180.0}) {
    for (double lon : {0.0, 90.0, -135.0}) {
      SCOPED_TRACE(colat);
      SCOPED_TRACE(lon);
      const GeoMagneticField f = GetGeoMagnetic(date(2016, 6, 6), 450, colat, lon);
      EXPECT_TRUE(std::isfinite(f.X) && std::isfinite(f.Y) && std::isfinite(f.Z));
      EXPECT_DOUBLE_EQ(f.F, std::sqrt(f.X * f.X + f.Y * f.Y + f.Z * f.Z));
      // Near the north geographic pole the field points down, near the south one up.
      EXPECT_EQ(f.Z > 0, colat == 0);
    }
  }
  // The eastward component at the pole is the limit of nearby points along the same meridian.
  const GeoMagneticField pole = GetGeoMagnetic(date(2016, 6, 6), 450, 0, 30);
  const GeoMagneticField near = GetGeoMagnetic(date(2016, 6, 6), 450, 1e-7, 30);
  EXPECT_NEAR(pole.Y, near.Y, 0.01);
  EXPECT_NEAR(pole.X, near.X, 0.01);
}

// Every row of the reference table computed by the official IGRF-14 synthesis program:
// decimal year, altitude (km, geodetic), colatitude (deg), east longitude (deg), X, Y, Z, F (nT).
TEST(GetGeoMagneticTest, MatchesTheOfficialSynthesisProgram) {
  const auto path = testing::DataFile("igrf/IGRF14_test_geodetic_part1.txt");
  KAVRO_REQUIRE_DATA(path);
  std::ifstream in(path);
  std::string line;
  size_t rows = 0, atEpochs = 0, in1990s = 0, inSv = 0;
  double maxAtEpoch = 0, maxBetween = 0;
  size_t beyond = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double year, alt, colat, lon, x, y, z, f;
    if (!(fields >> year >> alt >> colat >> lon >> x >> y >> z >> f)) continue;
    ++rows;
    const GeoMagneticField got = GetGeoMagnetic(fromDecimalYear(year), alt, colat, lon);
    if (year >= 2030) {
      // The official program extrapolates up to 2035; this model ends with 2029.
      ++beyond;
      ASSERT_EQ(got.F, 0) << line;
      continue;
    }
    const double err = maxAbsDiff(got, {x, y, z, f});
    // The official program weights models by decimal years, this model by elapsed time: they
    // agree exactly only at model epochs.
    const bool atEpoch = std::fmod(year, 5.0) == 0;
    atEpochs += atEpoch;
    in1990s += year > 1990 && year < 1995;
    inSv += year > 2025;
    double& worst = atEpoch ? maxAtEpoch : maxBetween;
    worst = std::max(worst, err);
    ASSERT_LE(err, atEpoch ? 0.1 : 0.3) << line;
  }
  EXPECT_EQ(rows, 1000u);
  EXPECT_GT(atEpochs, 0u);
  EXPECT_GT(in1990s, 0u);
  EXPECT_GT(inSv, 0u);
  std::printf(
      "IGRF reference rows: %zu (%zu at model epochs, %zu in 1990-1995, %zu in 2025-2030, %zu from 2030 "
      "zero); max error %.4f nT at epochs, %.4f nT between\n",
      rows, atEpochs, in1990s, inSv, beyond, maxAtEpoch, maxBetween);
}

}  // namespace
}  // namespace kavro::igrf
