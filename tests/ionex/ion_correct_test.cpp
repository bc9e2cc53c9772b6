#include "ionex/ion_correct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/freq.h"
#include "common/log.h"
#include "geometry_util.h"
#include "igrf/igrf.h"
#include "ionex/ionex_reader.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::ionex {
namespace {

using namespace testgeo;
using common::MakeObsCode;
using common::MakePRN;
using common::PRN;
using testing::LogCapture;

constexpr double kC = 299792458;
constexpr double kSatDistance = 20200e3;
const Vec kRcv = {3785145.5, 899980.2, 5037257.7};  // Berlin

// Sets the verbose switch for one scope.
struct Verbose {
  explicit Verbose(bool on) : old(logger::g_verbose) { logger::g_verbose = on; }
  ~Verbose() { logger::g_verbose = old; }
  bool old;
};

// A broadcast record whose satellite stands still: the orbit models are tested elsewhere, here
// the geometry must be known exactly. Record choice (validity windows) works as for real ones.
class FixedEph final : public rinex::EphData {
 public:
  FixedEph(PRN prn, Time toc, Vec pos, double fcn)
      : prn_(prn),
        toc_(toc),
        pos_(pos),
        fcn_(fcn),
        type_(prn.Sys == common::kSysGLO ? common::kEphGLOFDMA : common::kEphGPSLNAV) {}
  double GetHealth() const override { return 0; }
  const common::NavDataType& GetNavDataType() const override { return type_; }
  const PRN& GetPRN() const override { return prn_; }
  Time GetToc() const override { return toc_; }
  Time GetToe() const override { return toc_; }
  rinex::SatPos SatXYZ(Time) const override { return {pos_[0], pos_[1], pos_[2], 0}; }
  std::string ToString(std::string_view) const override { return ""; }
  double getFCN() const override { return prn_.Sys == common::kSysGLO ? fcn_ : common::NaNValue(); }

 private:
  PRN prn_;
  Time toc_;
  Vec pos_;
  double fcn_;
  common::NavDataType type_;
};

const PRN kG01 = MakePRN(common::kSysGPS, 1), kG02 = MakePRN(common::kSysGPS, 2), kG03 = MakePRN(common::kSysGPS, 3),
          kG04 = MakePRN(common::kSysGPS, 4), kR05 = MakePRN(common::kSysGLO, 5);

Vec skyPos(double az, double el) {
  const auto ll = Geodetic(kRcv);
  return Add(kRcv, Scale(Direction(ll[0], ll[1], az, el), kSatDistance));
}
const std::map<PRN, Vec>& positions() {
  static const std::map<PRN, Vec> p = {{kG01, skyPos(30, 60)}, {kG02, skyPos(200, 35)}, {kR05, skyPos(100, 45)}};
  return p;
}

// Timeline of the synthetic day, shifted by `years` whole years for the tests outside the
// geomagnetic model: epochs every 10 minutes from 10:00 to 13:00 (GPS time).
struct Day {
  int years = 0;
  Time At(int minutes) const { return Time::Date(2016 + years, 6, 6, 10, 0, 0, 0).Add(kMinute * minutes); }
  Time Utc(int hour) const { return Time::Date(2016 + years, 6, 6, hour, 0, 0, 0); }
};

// G01 and G02 valid all day; R05 (channel -4) from records at 12:00 and 13:00 UTC, so that it
// has no ephemeris until 11:00 GPS; G03 has none at all.
rinex::Ephemeris makeNav(const Day& day) {
  rinex::Ephemeris eph;
  eph.Data.push_back(std::make_shared<FixedEph>(kG01, day.At(60), positions().at(kG01), 0));
  eph.Data.push_back(std::make_shared<FixedEph>(kG02, day.At(60), positions().at(kG02), 0));
  eph.Data.push_back(std::make_shared<FixedEph>(kR05, day.Utc(12), positions().at(kR05), -4));
  eph.Data.push_back(std::make_shared<FixedEph>(kR05, day.Utc(13), positions().at(kR05), -4));
  eph.SetFCN();
  eph.SetPRNList();
  eph.SetSatIndex();
  return eph;
}

const std::vector<std::string> kGpsCodes = {"C1C", "L1C", "C2W", "L2W", "C5Q", "L5Q", "D1C", "S1C", "C7X"};
const std::vector<std::string> kGloCodes = {"C1C", "L1C", "C2P", "L2P", "C3Q", "L3Q"};

double startValue(const std::string& code) {
  switch (code[0]) {
    case 'C': return 22000000.125;
    case 'L': return 115000000.25;
    case 'D': return -1234.5;
    default: return 45;
  }
}

// Epochs with the satellites in the order G02, R05, G01, G03; G01 has no L2W at 11:00. Every
// other value is startValue, or fill when given.
rinex::ObsD makeObs(const Day& day, std::optional<double> fill = std::nullopt) {
  rinex::ObsD obs;
  auto& h = obs.HeaderData;
  h.Version = "3.04";
  for (const auto& c : kGpsCodes) h.ObsTypes[common::kSysGPS].push_back(MakeObsCode(c));
  for (const auto& c : kGloCodes) h.ObsTypes[common::kSysGLO].push_back(MakeObsCode(c));
  h.Marker.X = kRcv[0];
  h.Marker.Y = kRcv[1];
  h.Marker.Z = kRcv[2];
  for (int m = 0; m <= 180; m += 10) {
    rinex::ObsData ep;
    ep.TT = day.At(m);
    for (const PRN& p : {kG02, kR05, kG01, kG03}) {
      rinex::SatObs s(p, p.Sys);
      for (const auto& c : p.Sys == common::kSysGLO ? kGloCodes : kGpsCodes) {
        const bool hole = p == kG01 && m == 60 && c == "L2W";
        s.AddVal(hole ? common::NaNValue() : fill.value_or(startValue(c)), 0, 0);
      }
      ep.Satobss.push_back(std::move(s));
    }
    ep.NumSat = static_cast<int>(ep.Satobss.size());
    obs.Data.push_back(std::move(ep));
  }
  return obs;
}

// Maps at 10:30, 11:30 and 12:30 over 30-70° N, 20° W - 50° E whose values are linear in
// latitude, longitude and time, so the interpolation is exact: 0.1 × (100 + 2 lat + lon + 20 h)
// TECU, h the hours since 10:30.
IonexData makeMaps(const Day& day) {
  IonexData d;
  d.BaseRadius = 6371;
  d.Hgt1 = 450;
  for (double lat = 30; lat <= 70; lat += 10) d.Lats.push_back(lat);
  for (double lon = -20; lon <= 50; lon += 10) d.Lons.push_back(lon);
  for (int m = 0; m < 3; ++m) {
    TecGrid g;
    for (double lat : d.Lats) {
      std::vector<double> row;
      for (double lon : d.Lons) row.push_back(100 + 2 * lat + lon + 20 * m);
      g.push_back(row);
    }
    d.Maps.push_back(g);
    d.Epochs.push_back(day.At(30 + 60 * m));
    d.Exponents.push_back(-1);
  }
  return d;
}

// The three coefficients of a ray, from the geometry written out here: pierce point by
// ray-sphere intersection, TEC from the maps' defining formula, the field at the pierce point
// projected on the propagation direction (satellite to receiver), θ its angle to the field.
IonoTerms expectedTerms(const PRN& prn, Time t, const Day& day) {
  const auto ll = Geodetic(kRcv);
  const Vec sat = positions().at(prn);
  const auto ae = AzEl(ll[0], ll[1], kRcv, sat);
  const Pierce pp = PierceByVectors(ae[0], ae[1], ll[0], ll[1], 450e3, 6371e3);
  const double hours = t.Sub(day.At(30)).Hours();
  const double stec = 0.1 * (100 + 2 * pp.lat + pp.lon + 20 * hours) * pp.mapping * 1e16;
  const igrf::GeoMagneticField f = igrf::GetGeoMagnetic(t, 450, 90 - pp.lat, pp.lon);
  const Frame fr = FrameAt(pp.lat, pp.lon);
  const Vec b = Add(Add(Scale(fr.north, f.X * 1e-9), Scale(fr.east, f.Y * 1e-9)), Scale(fr.up, -f.Z * 1e-9));
  const Vec prop = Scale(Sub(kRcv, sat), 1 / Norm(Sub(kRcv, sat)));
  const double bMag = Norm(b);
  const double cosTheta = bMag > 0 ? Dot(b, prop) / bMag : 0;  // no field outside the model's span
  IonoTerms want;
  want.q = 40.3 * stec;
  want.s = 7527 * kC * bMag * cosTheta * stec;
  want.r = 4.74e22 * stec * bMag * bMag * (1 + cosTheta * cosTheta) + 0.007103432176656152 * stec * stec;
  return want;
}

double freqOf(const PRN& prn, const std::string& code, int gloChannel = -4) {
  const int band = code[1] - '0';
  if (prn.Sys == common::kSysGLO) {
    if (band == 1) return 1602e6 + gloChannel * 562.5e3;
    if (band == 2) return 1246e6 + gloChannel * 437.5e3;
    return 1202.025e6;
  }
  return band == 1 ? 1575.42e6 : band == 2 ? 1227.60e6 : 1176.45e6;
}

// Correction added to a value of the code for the enabled orders (metres for C, cycles for L).
double expectedCorrection(const IonoTerms& t, const std::string& code, double f, bool o1, bool o2, bool o3) {
  double c = 0;
  if (code[0] == 'C') {
    if (o1) c -= t.q / (f * f);
    if (o2) c -= t.s / (f * f * f);
    if (o3) c -= t.r / (f * f * f * f);
  } else if (code[0] == 'L') {
    if (o1) c += t.q / (kC * f);
    if (o2) c += 0.5 * t.s / (f * f * kC);
    if (o3) c += t.r / (3 * f * f * f * kC);
  }
  return c;
}

// Value k of a satellite in an epoch (NaN when absent).
double valueOf(const rinex::ObsD& obs, size_t epoch, const PRN& prn, size_t k) {
  for (const auto& s : obs.Data[epoch].Satobss)
    if (s.PRN() == prn) return s.Data()[k];
  return common::NaNValue();
}

TEST(ComputeIonoTermsTest, AgreeWithTheAngleForm) {
  struct Case {
    const char* name;
    double tecu, bx, by, bz;  // field in T; the propagation direction is -z
  };
  const Case cases[] = {
      {"field along the ray", 50, 0, 0, -4e-5},
      {"field against the ray", 50, 0, 0, 4e-5},
      {"oblique", 120, 3e-5, -1e-5, -2e-5},
      {"across the ray", 10, 5e-5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double p = c.tecu * 1e16;
    const double mag = std::sqrt(c.bx * c.bx + c.by * c.by + c.bz * c.bz);
    const double along = -c.bz;  // B · (0, 0, -1)
    const double cosTheta = along / mag;
    const IonoTerms t = ComputeIonoTerms(p, along, mag * mag);
    EXPECT_DOUBLE_EQ(t.q, 40.3 * p);
    EXPECT_NEAR(t.s, 7527 * kC * mag * cosTheta * p, 1e-9 * std::abs(t.s) + 1e-6);
    EXPECT_NEAR(t.r, 4.74e22 * p * mag * mag * (1 + cosTheta * cosTheta) + 0.007103432176656152 * p * p, 1e-12 * t.r);
  }
  // No field (outside the model's span): no second order, the third keeps its density term.
  const IonoTerms zero = ComputeIonoTerms(1e18, 0, 0);
  EXPECT_EQ(zero.s, 0);
  EXPECT_DOUBLE_EQ(zero.r, 0.007103432176656152 * 1e36);
}

class CorrectIonTest : public ::testing::Test {
 protected:
  Day day_;
  rinex::Ephemeris nav_ = makeNav(day_);
  IonexData maps_ = makeMaps(day_);

  rinex::ObsD Run(const IonCorrOpt& opt, std::vector<std::string>* comments = nullptr,
                  std::optional<double> fill = std::nullopt) {
    rinex::ObsD obs = makeObs(day_, fill);
    auto c = CorrectIon(obs, nav_, maps_, opt);
    EXPECT_TRUE(c) << c.error().What();
    if (c && comments) *comments = c->Comments;
    return obs;
  }

  // nav with a record of G04 (toc, at pos) added, its indexes made again.
  static void addG04(rinex::Ephemeris& nav, Time toc, const Vec& pos) {
    nav.Data.push_back(std::make_shared<FixedEph>(kG04, toc, pos, 0));
    nav.SetFCN();
    nav.SetPRNList();
    nav.SetSatIndex();
  }
  // The day's observations with G04 last at every epoch, every GPS code present.
  rinex::ObsD obsWithG04() const {
    rinex::ObsD obs = makeObs(day_);
    for (auto& ep : obs.Data) {
      rinex::SatObs s(kG04, kG04.Sys);
      for (const auto& code : kGpsCodes) s.AddVal(startValue(code), 0, 0);
      ep.Satobss.push_back(std::move(s));
    }
    return obs;
  }
};

IonCorrOpt orders(bool o1, bool o2, bool o3) {
  IonCorrOpt o;
  o.Corr1st = o1;
  o.Corr2nd = o2;
  o.Corr3rd = o3;
  return o;
}

TEST_F(CorrectIonTest, EveryCodeAndPhaseGetsTheIndependentValue) {
  const rinex::ObsD before = makeObs(day_);
  struct Case {
    const char* name;
    bool o1, o2, o3;
  };
  const Case cases[] = {{"first", true, false, false},
                        {"second", false, true, false},
                        {"third", false, false, true},
                        {"all three", true, true, true},
                        {"none", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const rinex::ObsD after = Run(orders(c.o1, c.o2, c.o3));
    size_t checked = 0;
    for (size_t e = 0; e < after.Data.size(); ++e) {
      const Time t = after.Data[e].TT;
      // TEC exists from 10:30 to 12:30; R05 has ephemeris from 11:10.
      for (const PRN& prn : {kG01, kG02, kR05, kG03}) {
        const bool corrected =
            prn != kG03 && t >= day_.At(30) && t <= day_.At(150) && (prn != kR05 || t >= day_.At(70));
        const auto& codes = prn.Sys == common::kSysGLO ? kGloCodes : kGpsCodes;
        const IonoTerms want = corrected ? expectedTerms(prn, t, day_) : IonoTerms{};
        for (size_t k = 0; k < codes.size(); ++k) {
          SCOPED_TRACE(prn.String() + " " + codes[k] + " " + t.String());
          const double v0 = valueOf(before, e, prn, k), v1 = valueOf(after, e, prn, k);
          if (std::isnan(v0)) {
            EXPECT_TRUE(std::isnan(v1));
            continue;
          }
          if (!corrected || codes[k] == "C7X" || codes[k][0] == 'D' || codes[k][0] == 'S') {
            EXPECT_EQ(v1, v0);
            continue;
          }
          const double d = expectedCorrection(want, codes[k], freqOf(prn, codes[k]), c.o1, c.o2, c.o3);
          // Values near 1e8 carry about 1.5e-8 of rounding.
          EXPECT_NEAR(v1 - v0, d, 3e-8 + 1e-9 * std::abs(d));
          ++checked;
        }
      }
    }
    EXPECT_EQ(checked, 13u * 2 * 6 - 1 + 9u * 6);  // G01, G02 at 13 epochs (one hole), R05 at 9
  }
}

TEST_F(CorrectIonTest, OrdersScaleWithFrequencyAndSplitBetweenCodeAndPhase) {
  // Values of a micrometre: the corrections all but alone, free of the rounding of large
  // values (a value of 0 is no observation and gets none).
  constexpr double kTiny = 1e-6;
  const rinex::ObsD before = makeObs(day_, kTiny);
  // Per order: n in f^-n of the code correction, phase (in metres) over code.
  struct Case {
    const char* name;
    bool o1, o2, o3;
    int n;
    double phaseOverCode;
  };
  const Case cases[] = {{"first", true, false, false, 2, -1.0},
                        {"second", false, true, false, 3, -0.5},
                        {"third", false, false, true, 4, -1.0 / 3}};
  const size_t epoch = 9;  // 11:30, a map epoch
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rinex::ObsD after = Run(orders(c.o1, c.o2, c.o3), nullptr, kTiny);
    auto delta = [&](const PRN& p, size_t k) { return valueOf(after, epoch, p, k) - valueOf(before, epoch, p, k); };
    for (const PRN& prn : {kG01, kG02}) {
      const double c1 = delta(prn, 0), l1 = delta(prn, 1), c2 = delta(prn, 2), c5 = delta(prn, 4), l5 = delta(prn, 5);
      EXPECT_NEAR(c1 / c2, std::pow(1227.60 / 1575.42, c.n), 1e-12);
      EXPECT_NEAR(c1 / c5, std::pow(1176.45 / 1575.42, c.n), 1e-12);
      EXPECT_NEAR(l1 * kC / 1575.42e6 / c1, c.phaseOverCode, 1e-12);
      EXPECT_NEAR(l5 * kC / 1176.45e6 / c5, c.phaseOverCode, 1e-12);
      // The first and third orders always delay the code; the second follows the field's sense.
      if (c.n != 3) {
        EXPECT_LT(c1, 0);
      }
    }
    // GLONASS FDMA: the channel's own frequency (-4 from the navigation data).
    const double r1 = delta(kR05, 0), r2 = delta(kR05, 2), r3 = delta(kR05, 4);
    EXPECT_NEAR(r1 / r2, std::pow((1246e6 - 4 * 437.5e3) / (1602e6 - 4 * 562.5e3), c.n), 1e-12);
    EXPECT_NEAR(r1 / r3, std::pow(1202.025e6 / (1602e6 - 4 * 562.5e3), c.n), 1e-12);
  }
}

TEST_F(CorrectIonTest, SpansAndWarnings) {
  for (bool anyOrder : {true, false}) {
    SCOPED_TRACE(anyOrder);
    LogCapture log;
    std::vector<std::string> comments;
    const rinex::ObsD after = Run(orders(anyOrder, anyOrder, anyOrder), &comments);
    // Closed spans in the order they close (the epoch's satellite order: G02 before G01), then
    // the spans still open at the end in satellite order. R05 without ephemeris until 11:00
    // has no TEC span there.
    const std::vector<std::string> want = {
        "ioncorr failed due to lack of ephemeris data:",
        "  R05: {2016-06-06 10:00:00.000}-{2016/06/06 11:00:00.000}",
        "  G03: {2016-06-06 10:00:00.000}-{2016/06/06 13:00:00.000}",
        "ioncorr failed due to lack of TEC data:",
        "  G02: {2016-06-06 10:00:00.000}-{2016/06/06 10:20:00.000}",
        "  G01: {2016-06-06 10:00:00.000}-{2016/06/06 10:20:00.000}",
        "  G01: {2016-06-06 12:40:00.000}-{2016/06/06 13:00:00.000}",
        "  G02: {2016-06-06 12:40:00.000}-{2016/06/06 13:00:00.000}",
        "  R05: {2016-06-06 12:40:00.000}-{2016/06/06 13:00:00.000}",
    };
    EXPECT_EQ(comments, want);
    const std::vector<std::string> wantWarnings = {
        // clang-format off
        "ioncorr failed for a part of data due to lack of ephemeris:\n", want[1].substr(2) + "\n",
        want[2].substr(2) + "\n", "ioncorr failed for a part of data due to lack of TEC data:\n",
        want[4].substr(2) + "\n", want[5].substr(2) + "\n", want[6].substr(2) + "\n", want[7].substr(2) + "\n",
        // clang-format on
        want[8].substr(2) + "\n",
    };
    std::vector<std::string> spanWarnings;
    for (const auto& w : log.Warnings()) {
      if (w.find("ioncorr failed") != std::string::npos || w.find(": {") != std::string::npos) {
        spanWarnings.push_back(w.substr(w.find("] ") + 2));
      }
    }
    EXPECT_EQ(spanWarnings, wantWarnings);
    // The code the table of frequencies lacks: one warning for all its values, and only when
    // something is corrected.
    EXPECT_EQ(log.Count("no carrier frequency known for code C7X of system G: its values are not corrected"),
              anyOrder ? 1u : 0u);
    if (!anyOrder) {
      const rinex::ObsD before = makeObs(day_);
      for (size_t e = 0; e < before.Data.size(); ++e)
        for (size_t k = 0; k < kGpsCodes.size(); ++k) {
          const double a = valueOf(before, e, kG01, k), b = valueOf(after, e, kG01, k);
          EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)));
        }
    }
  }
}

TEST_F(CorrectIonTest, GlonassChannels) {
  struct Case {
    const char* name;
    std::map<PRN, int> header, nav;
    int channel;  // 99: none, band 1 and 2 values stay
  };
  const Case cases[] = {
      {"header's own", {{kR05, 1}}, {{kR05, -4}}, 1},
      {"navigation data when the header has none", {}, {{kR05, -4}}, -4},
      {"navigation data for a satellite the header lacks", {{MakePRN(common::kSysGLO, 9), 2}}, {{kR05, -4}}, -4},
      {"neither", {}, {}, 99},
  };
  const size_t epoch = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = makeObs(day_);
    const rinex::ObsD before = obs;
    for (const auto& [p, k] : c.header) obs.HeaderData.Gfn[p] = k;
    rinex::Ephemeris nav = nav_;
    nav.GloFreqNumber.clear();
    for (const auto& [p, k] : c.nav) nav.GloFreqNumber[p] = k;
    Verbose v(true);
    LogCapture log;
    ASSERT_TRUE(CorrectIon(obs, nav, maps_, orders(true, false, false)));
    const IonoTerms want = expectedTerms(kR05, obs.Data[epoch].TT, day_);
    const double c1 = valueOf(obs, epoch, kR05, 0) - valueOf(before, epoch, kR05, 0);
    const double c3 = valueOf(obs, epoch, kR05, 4) - valueOf(before, epoch, kR05, 4);
    EXPECT_NEAR(c3, -want.q / (1202.025e6 * 1202.025e6), 1e-8);  // CDMA band 3 needs no channel
    if (c.channel == 99) {
      EXPECT_EQ(c1, 0);
      EXPECT_EQ(log.Count("no GLONASS frequency number for R05 in the observation header or the navigation data: "
                          "its band 1 and 2 observations are not corrected"),
                1u);
    } else {
      const double f = 1602e6 + c.channel * 562.5e3;
      EXPECT_NEAR(c1, -want.q / (f * f), 1e-8);
    }
    EXPECT_EQ(log.Count("[info] glonass frequency number not found in obs, and use nav intead."),
              c.header.empty() ? 1u : 0u);
    if (c.header.empty()) {
      EXPECT_EQ(log.Count("[info] obs gfn: map[]"), 1u);
      EXPECT_EQ(log.Count(c.nav.empty() ? "[info] nav gfn: map[]" : "[info] nav gfn: map[R05:-4]"), 1u);
    }
  }
}

TEST_F(CorrectIonTest, OutsideTheFieldModelOnlyTheFirstOrderIsApplied) {
  const Day later{15};  // 2031
  const rinex::Ephemeris nav = makeNav(later);
  const IonexData maps = makeMaps(later);
  rinex::ObsD obs = makeObs(later);
  const rinex::ObsD before = obs;
  LogCapture log;
  auto res = CorrectIon(obs, nav, maps, orders(true, true, true));
  ASSERT_TRUE(res);
  const auto* comments = &res->Comments;
  const size_t epoch = 9;
  const IonoTerms want = expectedTerms(kG01, obs.Data[epoch].TT, later);  // field 0: s = 0
  EXPECT_EQ(want.s, 0);
  EXPECT_NEAR(valueOf(obs, epoch, kG01, 0) - valueOf(before, epoch, kG01, 0), -want.q / (1575.42e6 * 1575.42e6), 1e-8);
  EXPECT_EQ(log.Count("2nd- and 3rd-order corrections are not applied"), 1u);
  EXPECT_EQ(std::count(comments->begin(), comments->end(), "no 2nd/3rd-order terms outside IGRF span 1900-2029"), 1);
  for (const auto& l : *comments) EXPECT_LE(l.size(), 60u) << l;
}

// Every code and phase value present is counted once, by what became of it; Doppler and
// signal strength are not counted.
TEST_F(CorrectIonTest, CountsWhatBecameOfEachValue) {
  struct Case {
    const char* name;
    IonCorrOpt opt;
    size_t corrected, noEph, noTec, noFreq, outsideField, noOrder;
  };
  // 19 epochs of G01 (one hole), G02, G03 (7 code and phase values each, C7X of no known
  // frequency) and R05 (6). G03 has no ephemeris, R05 none until 11:00; TEC 10:30 to 12:30.
  IonCorrOpt second = orders(false, true, false);
  const Case cases[] = {
      {"first order", orders(true, false, false), 209, 133 + 42, 84 + 18, 26, 0, 0},
      {"no order", orders(false, false, false), 0, 175, 102, 26, 0, 209},
      {"second order", second, 209, 175, 102, 26, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = makeObs(day_);
    LogCapture log;
    auto r = CorrectIon(obs, nav_, maps_, c.opt);
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->Corrected, c.corrected);
    EXPECT_EQ(r->NoEphemeris, c.noEph);
    EXPECT_EQ(r->NoTec, c.noTec);
    EXPECT_EQ(r->BelowHorizon, 0u);
    EXPECT_EQ(r->NoFrequency, c.noFreq);
    EXPECT_EQ(r->OutsideField, c.outsideField);
    EXPECT_EQ(r->NoOrder, c.noOrder);
    EXPECT_EQ(r->Corrected + r->NotCorrected(), 19u * 27 - 1);
  }
  // Outside the field model the second order alone corrects nothing.
  const Day later{15};
  rinex::ObsD obs = makeObs(later);
  LogCapture log;
  auto r = CorrectIon(obs, makeNav(later), makeMaps(later), second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Corrected, 0u);
  EXPECT_EQ(r->OutsideField, 209u);
  // Maps of another day: no value has TEC.
  obs = makeObs(day_);
  r = CorrectIon(obs, nav_, makeMaps(Day{1}), orders(true, false, false));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Corrected, 0u);
  EXPECT_EQ(r->NoTec, 209u + 84 + 18 + 26);
}

// A value of 0.000 is how RINEX writes a signal the receiver did not track: like a blank it gets
// no correction and stays 0, is not counted among the values present, and the verbose log lists
// it as no data. Every other value comes out as it does without the zeros.
TEST_F(CorrectIonTest, ZeroValuesAreNotObservations) {
  struct Case {
    const char* name;
    PRN prn;
    std::vector<size_t> zeros;        // positions in kGpsCodes set to 0 at 11:30
    size_t corrected, noEph, noFreq;  // how many fewer than without the zeros
  };
  const Case cases[] = {
      {"code on L1", kG01, {0}, 1, 0, 0},
      {"phase on L1", kG01, {1}, 1, 0, 0},
      {"code on L2", kG02, {2}, 1, 0, 0},
      {"code on L1 and L2", kG01, {0, 2}, 2, 0, 0},
      {"phase on L1 and L2", kG02, {1, 3}, 2, 0, 0},
      {"code and phase on L1 and L5", kG01, {0, 1, 4, 5}, 4, 0, 0},
      // C7X has no known frequency: a zero there is no value of unknown frequency either.
      {"every value", kG01, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 6, 0, 1},
      {"satellite without ephemeris", kG03, {0, 1, 2, 3}, 0, 4, 0},
  };
  const size_t epoch = 9;  // 11:30
  rinex::ObsD base = makeObs(day_);
  IonCorrResult baseCounts;
  {
    LogCapture log;
    auto r = CorrectIon(base, nav_, maps_, orders(true, true, true));
    ASSERT_TRUE(r) << r.error().What();
    baseCounts = *r;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::ObsD obs = makeObs(day_);
    for (auto& s : obs.Data[epoch].Satobss)
      if (s.PRN() == c.prn)
        for (size_t k : c.zeros) s.Data()[k] = 0;
    Verbose v(true);
    LogCapture log;
    auto r = CorrectIon(obs, nav_, maps_, orders(true, true, true));
    ASSERT_TRUE(r) << r.error().What();
    for (size_t e = 0; e < obs.Data.size(); ++e) {
      for (const PRN& prn : {kG01, kG02, kG03}) {
        for (size_t k = 0; k < kGpsCodes.size(); ++k) {
          SCOPED_TRACE(prn.String() + " " + kGpsCodes[k] + " " + obs.Data[e].TT.String());
          const double got = valueOf(obs, e, prn, k), want = valueOf(base, e, prn, k);
          const bool zero = e == epoch && prn == c.prn && std::ranges::count(c.zeros, k) == 1;
          if (zero) {
            EXPECT_EQ(got, 0.0);
            EXPECT_FALSE(std::signbit(got));
          } else if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got));
          } else {
            EXPECT_EQ(got, want);
          }
        }
      }
    }
    EXPECT_EQ(r->Corrected, baseCounts.Corrected - c.corrected);
    EXPECT_EQ(r->NoEphemeris, baseCounts.NoEphemeris - c.noEph);
    EXPECT_EQ(r->NoFrequency, baseCounts.NoFrequency - c.noFreq);
    EXPECT_EQ(r->NotCorrected(), baseCounts.NotCorrected() - c.noEph - c.noFreq);
    // The lookups fail or not as before: a zero changes no span.
    EXPECT_EQ(r->Comments, baseCounts.Comments);
    const std::string all = log.All();
    for (size_t k : c.zeros) {
      const std::string at = Sprintf("time=2016/06/06 11:30:00, PRN=%s, code=%s", c.prn, kGpsCodes[k]);
      const bool looked = c.prn != kG03;  // values of a satellite without ephemeris are not looked at
      EXPECT_EQ(testing::Occurrences(all, "no data found. " + at + "\n"), looked ? 1u : 0u) << all;
      EXPECT_EQ(testing::Occurrences(all, "CorrIon1nd, " + at + ","), 0u);
    }
  }
}

// A signal from far below the horizon never reached the receiver: its values are left as read
// and one warning for the run says how many, since the position or the orbits must be wrong.
// A little below it, where receivers do track through refraction, values are corrected.
TEST_F(CorrectIonTest, SatellitesBelowTheHorizonAreLeftUncorrected) {
  struct Case {
    const char* name;
    double el;     // of G04, degrees
    bool farSide;  // the receiver position on the other side of the earth
    size_t corrected, below, rays;
  };
  const Case cases[] = {
      {"one satellite far below", -10, false, 209, 19 * 7, 19},
      // G01 (one hole), G02, G04, and R05 from 11:10 on.
      {"receiver on the far side", -10, true, 0, 132 + 133 + 133 + 72, 19 + 19 + 19 + 12},
      // TEC from 10:30 to 12:30; C7X of no known frequency.
      {"one satellite just below", -2, false, 209 + 13 * 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::Ephemeris nav = nav_;
    addG04(nav, day_.At(60), skyPos(250, c.el));
    rinex::ObsD obs = obsWithG04();
    const rinex::ObsD before = obs;
    IonCorrOpt opt = orders(true, true, true);
    if (c.farSide) {
      opt.PosX = -kRcv[0];
      opt.PosY = -kRcv[1];
      opt.PosZ = -kRcv[2];
    }
    LogCapture log;
    auto r = CorrectIon(obs, nav, maps_, opt);
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->Corrected, c.corrected);
    EXPECT_EQ(r->BelowHorizon, c.below);
    const auto w = log.Warnings();
    const auto n = std::count_if(w.begin(), w.end(),
                                 [](const std::string& l) { return l.find("below the horizon") != std::string::npos; });
    const std::string comment = Sprintf("ioncorr left %d values below the horizon uncorrected", c.below);
    if (c.below == 0) {
      EXPECT_EQ(n, 0) << log.All();
      EXPECT_EQ(std::count(r->Comments.begin(), r->Comments.end(), comment), 0);
      EXPECT_NE(valueOf(obs, 9, kG04, 0), valueOf(before, 9, kG04, 0));
      continue;
    }
    EXPECT_LT(r->LowestElevation, c.farSide ? -30 : -9.9);
    // Below the horizon is neither a lack of ephemeris nor of TEC.
    for (const auto& l : r->Comments) EXPECT_EQ(l.find("G04"), std::string::npos) << l;
    for (size_t e = 0; e < obs.Data.size(); ++e)
      for (size_t k = 0; k < kGpsCodes.size(); ++k) EXPECT_EQ(valueOf(obs, e, kG04, k), valueOf(before, e, kG04, k));
    EXPECT_EQ(n, 1) << log.All();
    EXPECT_TRUE(log.Contains(
        Sprintf("%d code and phase values of %d satellite epochs more than 5 degrees below the horizon (down to ",
                c.below, c.rays)))
        << log.All();
    EXPECT_TRUE(log.Contains("are not corrected: the receiver position or the orbits are wrong")) << log.All();
    EXPECT_EQ(std::count(r->Comments.begin(), r->Comments.end(), comment), 1);
  }
}

// A record 2 days or more ahead gives no angles: a navigation file of another month or year puts
// the satellite anywhere in the sky, and its correction would be made up. Its satellite counts
// as one without ephemeris (values kept, counted, a span in the header), and one warning of the
// run says how far the records lie. A record of the same, the next or the previous day serves.
TEST_F(CorrectIonTest, RecordsTwoDaysOrMoreAheadCountAsNone) {
  const Duration sixYears = kHour * 24 * 2191;
  struct Case {
    const char* name;
    Duration g04;       // G04's one record after the first epoch (10:00)
    Duration navShift;  // the whole navigation data moved by this
    size_t corrected, noEph;
    std::string far;  // what the warning says of satellite and distance; "" for no warning
  };
  // Without G04: 209 values corrected, 175 without ephemeris (G03, R05 until 11:00). G04 has 7
  // code and phase values at each of 19 epochs, TEC from 10:30 to 12:30, C7X of no frequency.
  const Case cases[] = {
      {"record at the first epoch", Duration(0), Duration(0), 209 + 13 * 6, 175, ""},
      {"record a minute less than 4 h ahead of the first epoch", kHour * 4 - kMinute, Duration(0), 209 + 13 * 6, 175,
       ""},
      {"record 4 h ahead of the last epoch", kHour * 7, Duration(0), 209 + 13 * 6, 175, ""},
      {"record 10 h ahead of the first epoch", kHour * 10, Duration(0), 209 + 13 * 6, 175, ""},
      {"record a minute less than 2 days ahead of the first epoch", kHour * 48 - kMinute, Duration(0), 209 + 13 * 6,
       175, ""},
      {"record 2 days ahead of the last epoch", kHour * 51, Duration(0), 209, 175 + 19 * 7,
       "G04 lie 51h0m0s (2.1 days) after"},
      {"record six years ahead", sixYears, Duration(0), 209, 175 + 19 * 7, "G04 lie 52584h0m0s (2191.0 days) after"},
      // G01's and G02's records at 11:00: G04 stopped broadcasting while they went on, and its
      // record serves 4 h only. No record lies 2 days away: no warning.
      {"record 5 h before the first epoch", kHour * -5, Duration(0), 209, 175 + 19 * 7, ""},
      // Too old at every epoch: measured as a record ahead is, from the first epoch.
      {"record 2 days before the first epoch", kHour * -48, Duration(0), 209, 175 + 19 * 7,
       "G04 lie 48h0m0s (2.0 days) before"},
      // The first satellite of the first epoch is named.
      {"navigation data six years ahead", sixYears, sixYears, 0, 19 * 27 - 1 + 19 * 7,
       "G02 lie 52585h0m0s (2191.0 days) after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rinex::Ephemeris nav;
    for (const auto& d : nav_.Data) {
      nav.Data.push_back(std::make_shared<FixedEph>(d->GetPRN(), d->GetToc().Add(c.navShift),
                                                    positions().at(d->GetPRN()), d->getFCN()));
    }
    addG04(nav, day_.At(0).Add(c.g04), skyPos(250, 40));
    rinex::ObsD obs = obsWithG04();
    const rinex::ObsD before = obs;
    LogCapture log;
    auto r = CorrectIon(obs, nav, maps_, orders(true, false, false));
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->Corrected, c.corrected);
    EXPECT_EQ(r->NoEphemeris, c.noEph);
    const bool g04Corrected = c.corrected > 209;
    EXPECT_EQ(valueOf(obs, 9, kG04, 0) != valueOf(before, 9, kG04, 0), g04Corrected);
    const std::string span = "  G04: {2016-06-06 10:00:00.000}-{2016/06/06 13:00:00.000}";
    EXPECT_EQ(std::count(r->Comments.begin(), r->Comments.end(), span), g04Corrected ? 0 : 1);
    EXPECT_EQ(log.Count("the navigation records of"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains("the navigation records of " + c.far +
                               " the observation at 2016-06-06 10:00:00: elevations come only from records "
                               "less than 2 days away"))
          << log.All();
    }
  }
}

TEST_F(CorrectIonTest, VerboseLogs) {
  Verbose v(true);
  LogCapture log;
  Run(orders(true, false, true));
  const std::string all = log.All();
  EXPECT_NE(all.find("[info] nodata log start\nno data found. time=2016/06/06 11:00:00, PRN=G01, code=L2W\n"),
            std::string::npos);
  EXPECT_NE(all.find("[info] nodata log end\n"), std::string::npos);
  EXPECT_NE(all.find("[info] corrion log start\nCorrIon3rd, time=2016/06/06 10:30:00, PRN=G02, code=C1C, r="),
            std::string::npos);
  EXPECT_NE(all.find(", f=1575420000, corr=-"), std::string::npos);
  // Doppler and signal strength are never changed: their corrections are NaN.
  EXPECT_NE(all.find("CorrIon1nd, time=2016/06/06 10:30:00, PRN=G02, code=D1C, q="), std::string::npos);
  EXPECT_NE(all.find("code=S1C, q="), std::string::npos);
  EXPECT_NE(all.find(", corr=NaN\n"), std::string::npos);
  EXPECT_NE(all.find("[info] corrion log end\n"), std::string::npos);
  EXPECT_EQ(all.find("CorrIon2nd"), std::string::npos);
}

TEST_F(CorrectIonTest, NeedsAReceiverPosition) {
  rinex::ObsD obs = makeObs(day_);
  obs.HeaderData.Marker = {};
  IonCorrOpt opt = orders(true, false, false);
  opt.PosX = kRcv[0];  // one coordinate alone is not a position
  auto r = CorrectIon(obs, nav_, maps_, opt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "no receiver position to correct from: x, y, z = 0, 0, 0");
  opt.PosY = kRcv[1];
  opt.PosZ = kRcv[2];
  EXPECT_TRUE(CorrectIon(obs, nav_, maps_, opt));
}

}  // namespace
}  // namespace kavro::ionex

namespace kavro::ionex {
namespace {

// Vertical TEC from the grid, interpolated here on its own terms: a regular grid, cells found
// by division, bilinear in space and linear in time between the maps around t.
double ownVtec(const IonexData& d, Time t, double lat, double lon) {
  lon = std::remainder(lon, 360.0);
  size_t m = 0;
  while (m + 2 < d.Epochs.size() && !(t < d.Epochs[m + 1])) ++m;
  const double dlat = d.Lats[1] - d.Lats[0], dlon = d.Lons[1] - d.Lons[0];
  const size_t i = std::min(static_cast<size_t>((lat - d.Lats[0]) / dlat), d.Lats.size() - 2);
  const size_t j = std::min(static_cast<size_t>((lon - d.Lons[0]) / dlon), d.Lons.size() - 2);
  const double q = (lat - d.Lats[i]) / dlat, p = (lon - d.Lons[j]) / dlon;
  auto at = [&](size_t k) {
    const TecGrid& g = d.Maps[k];
    return std::pow(10.0, d.Exponents[k]) * ((1 - p) * (1 - q) * g[i][j] + p * (1 - q) * g[i][j + 1] +
                                             (1 - p) * q * g[i + 1][j] + p * q * g[i + 1][j + 1]);
  };
  const double w = t.Sub(d.Epochs[m]).Seconds() / d.Epochs[m + 1].Sub(d.Epochs[m]).Seconds();
  return (1 - w) * at(m) + w * at(m + 1);
}

// The smartLoc drive through Berlin (2016-06-06, 5 Hz, C1 L1 S1 D1) with the day's broadcast
// ephemerides and CAS global maps: each order alone, every 50th epoch, against the chain
// written out here. Satellite positions come from the ephemerides; the rest is independent.
TEST(CorrectIonRealTest, BerlinDriveMatchesTheIndependentChain) {
  const auto obsPath = testing::DataFile("obs-rinex2/Berlin_Potsdamer_Platz.obs");
  const auto gps = testing::DataFile("nav-rinex2/brdc1580.16n");
  const auto glo = testing::DataFile("nav-rinex2/brdc1580.16g");
  const auto inx = testing::DataFile("ionex/casg1580.16i");
  KAVRO_REQUIRE_DATA(obsPath);
  KAVRO_REQUIRE_DATA(gps);
  KAVRO_REQUIRE_DATA(glo);
  KAVRO_REQUIRE_DATA(inx);
  auto obs = rinex::ReadObsFile(obsPath.string());
  ASSERT_TRUE(obs) << obs.error().What();
  const rinex::Ephemeris nav = rinex::ReadNavFilesParallel({gps.string(), glo.string()});
  auto ion = ReadIonexFile(inx.string());
  ASSERT_TRUE(ion) << ion.error().What();

  const Vec rcv = {3785145.5, 899980.2, 5037257.7};
  const auto ll = Geodetic(rcv);
  const double re = ion->BaseRadius * 1000, hgt = ion->Hgt1 * 1000;
  struct Order {
    const char* name;
    bool o1, o2, o3;
    double maxAbs = 0, minAbs = 1e9;
  };
  Order runs[] = {{"first", true, false, false}, {"second", false, true, false}, {"third", false, false, true}};
  size_t checked = 0, glonass = 0;
  for (auto& run : runs) {
    SCOPED_TRACE(run.name);
    rinex::ObsD corrected = *obs;
    IonCorrOpt opt = orders(run.o1, run.o2, run.o3);
    opt.PosX = rcv[0];
    opt.PosY = rcv[1];
    opt.PosZ = rcv[2];
    LogCapture log;
    ASSERT_TRUE(CorrectIon(corrected, nav, *ion, opt));
    for (size_t e = 0; e < corrected.Data.size(); e += 50) {
      const Time t = corrected.Data[e].TT;
      for (size_t s = 0; s < corrected.Data[e].Satobss.size(); ++s) {
        const rinex::SatObs& after = corrected.Data[e].Satobss[s];
        const rinex::SatObs& before = obs->Data[e].Satobss[s];
        const PRN prn = after.PRN();
        if (prn.Sys != common::kSysGPS && prn.Sys != common::kSysGLO) continue;
        SCOPED_TRACE(prn.String() + " " + t.String());
        auto sp = nav.XYZ(prn, t);
        ASSERT_TRUE(sp) << sp.error().What();
        const Vec sat = {sp->X, sp->Y, sp->Z};
        const auto ae = AzEl(ll[0], ll[1], rcv, sat);
        const Pierce pp = PierceByVectors(ae[0], ae[1], ll[0], ll[1], hgt, re);
        const double stec = ownVtec(*ion, t, pp.lat, pp.lon) * pp.mapping * 1e16;
        const igrf::GeoMagneticField f = igrf::GetGeoMagnetic(t, hgt / 1000, 90 - pp.lat, pp.lon);
        const Frame fr = FrameAt(pp.lat, pp.lon);
        const Vec b = Add(Add(Scale(fr.north, f.X * 1e-9), Scale(fr.east, f.Y * 1e-9)), Scale(fr.up, -f.Z * 1e-9));
        const Vec prop = Scale(Sub(rcv, sat), 1 / Norm(Sub(rcv, sat)));
        const double cosTheta = Dot(b, prop) / Norm(b);
        IonoTerms want;
        want.q = 40.3 * stec;
        want.s = 7527 * kC * Norm(b) * cosTheta * stec;
        want.r = 4.74e22 * stec * Dot(b, b) * (1 + cosTheta * cosTheta) + 0.007103432176656152 * stec * stec;
        double freq = 1575.42e6;
        if (prn.Sys == common::kSysGLO) {
          int k = 99;
          for (const auto& [p, ch] : nav.GloFreqNumber)
            if (p.Num == prn.Num) k = ch;
          ASSERT_NE(k, 99);
          freq = 1602e6 + k * 562.5e3;
          ++glonass;
        }
        // Columns: C1 L1 S1 D1.
        const double dc = after.Data()[0] - before.Data()[0], dl = after.Data()[1] - before.Data()[1];
        const double wantC = expectedCorrection(want, "C1", freq, run.o1, run.o2, run.o3);
        const double wantL = expectedCorrection(want, "L1", freq, run.o1, run.o2, run.o3);
        EXPECT_NEAR(dc, wantC, 1e-8 + 1e-7 * std::abs(wantC));
        EXPECT_NEAR(dl, wantL, 3e-8 + 1e-7 * std::abs(wantL));
        EXPECT_EQ(after.Data()[2], before.Data()[2]);
        EXPECT_EQ(after.Data()[3], before.Data()[3]);
        run.maxAbs = std::max(run.maxAbs, std::abs(dc));
        run.minAbs = std::min(run.minAbs, std::abs(dc));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 3u * 28 * 10);
  EXPECT_GT(glonass, 0u);
  // What the orders amount to on this drive: metres, millimetres, sub-millimetre on C1.
  EXPECT_GT(runs[0].minAbs, 1.0);
  EXPECT_LT(runs[0].maxAbs, 20.0);
  EXPECT_GT(runs[1].maxAbs, 1e-4);
  EXPECT_LT(runs[1].maxAbs, 0.05);
  EXPECT_GT(runs[2].maxAbs, 1e-5);
  EXPECT_LT(runs[2].maxAbs, 0.01);
  for (const auto& r : runs)
    std::printf("Berlin C1 %s-order correction: |min| %.6f m, |max| %.6f m\n", r.name, r.minAbs, r.maxAbs);
}

}  // namespace
}  // namespace kavro::ionex
