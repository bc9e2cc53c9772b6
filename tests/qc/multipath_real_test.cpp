// Multipath of a geodetic receiver, checked against the textbook combination computed here on
// its own: ESBC00DNK (Septentrio PolaRx5, choke ring) over a whole day.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <span>

#include "lc/linear_comb.h"
#include "qc/cycle_slip.h"
#include "qc/qc_test_util.h"
#include "rinex/nav/ephemeris.h"

namespace kavro::qc {
namespace {

constexpr double kC = 299792458.0;

// A frequency's code and phase, each with the signal taken where the preferred one is missing
// (e.g. GPS L2: the P(Y) code, else L2C).
struct Signal {
  std::vector<const char*> codes;
  std::vector<const char*> phases;
  double f;  // Hz
};

// A satellite's three frequencies (the third may be absent: no candidates) and the series
// checked.
struct Track {
  const char* prn;
  Signal first, second, third;
  const char* series;
};

// Estey and Meertens (1999): MP_a = P_a - Φ_a - 2/(α-1) (Φ_a - Φ_b), MP_b = P_b - Φ_b
// - 2α/(α-1) (Φ_a - Φ_b), α = (f_a/f_b)². MP1 is MP_a of the first frequency with the second
// (with the third when the second is missing), MP2 MP_b of the first with the second, MP5 MP_b
// of the first with the third. The epochs of a satellite are those where the first frequency
// and one more are observed; the mean of each arc of them is removed, an arc ending at a gap of
// more than 60 s. Returns the values where the series is formed, with their times.
std::vector<double> textbookMP(const rinex::ObsD& obs, const Track& t, std::vector<Time>& times) {
  const common::PRN prn = common::MakePRN(common::SatSys::Of(t.prn), std::atoi(t.prn + 1));
  const auto& codes = obs.HeaderData.ObsTypes.at(prn.Sys);
  auto index = [&codes](std::string_view s) {
    for (size_t k = 0; k < codes.size(); ++k)
      if (codes[k].Str.View() == s) return k;
    return SIZE_MAX;
  };
  // The first of the candidates observed at this epoch; NaN when none is.
  auto first = [&index](std::span<const double> v, const std::vector<const char*>& candidates) {
    for (const char* c : candidates) {
      const size_t k = index(c);
      if (k < v.size() && !std::isnan(v[k])) return v[k];
    }
    return std::nan("");
  };
  auto mpA = [](const Signal& a, const Signal& b, double pa, double phia, double phib) {
    const double alpha = a.f * a.f / (b.f * b.f);
    return pa - phia - 2 / (alpha - 1) * (phia - phib);
  };
  auto mpB = [](const Signal& a, const Signal& b, double pb, double phia, double phib) {
    const double alpha = a.f * a.f / (b.f * b.f);
    return pb - phib - 2 * alpha / (alpha - 1) * (phia - phib);
  };
  const std::string_view series = t.series;
  std::vector<Time> epochs;
  std::vector<double> mp;  // one per epoch of the satellite, NaN where the series is not formed
  for (const auto& ep : obs.Data) {
    for (const auto& so : ep.Satobss) {
      if (so.Key() != ((static_cast<unsigned char>(prn.Sys.Char()) << 16) | prn.Num)) continue;
      const auto v = so.Data();
      const double p1 = first(v, t.first.codes), p2 = first(v, t.second.codes), p3 = first(v, t.third.codes);
      const double phi1 = first(v, t.first.phases) * kC / t.first.f;
      const double phi2 = first(v, t.second.phases) * kC / t.second.f;
      const double phi3 = t.third.f > 0 ? first(v, t.third.phases) * kC / t.third.f : std::nan("");
      const bool ok1 = !std::isnan(p1 + phi1), ok2 = !std::isnan(p2 + phi2), ok3 = !std::isnan(p3 + phi3);
      if (!ok1 || !(ok2 || ok3)) continue;
      double value = std::nan("");
      if (series == "MP1") value = ok2 ? mpA(t.first, t.second, p1, phi1, phi2) : mpA(t.first, t.third, p1, phi1, phi3);
      if (series == "MP2" && ok2) value = mpB(t.first, t.second, p2, phi1, phi2);
      if (series == "MP5" && ok3) value = mpB(t.first, t.third, p3, phi1, phi3);
      epochs.push_back(ep.TT);
      mp.push_back(value);
    }
  }
  size_t start = 0;
  for (size_t i = 1; i <= mp.size(); ++i) {
    if (i < mp.size() && epochs[i].Sub(epochs[i - 1]) <= kSecond * 60) continue;
    double sum = 0;
    int n = 0;
    for (size_t j = start; j < i; ++j) {
      if (!std::isnan(mp[j])) sum += mp[j], ++n;
    }
    if (n >= 2)
      for (size_t j = start; j < i; ++j) mp[j] -= sum / n;
    start = i;
  }
  std::vector<double> out;
  for (size_t i = 0; i < mp.size(); ++i) {
    if (std::isnan(mp[i])) continue;
    out.push_back(mp[i]);
    times.push_back(epochs[i]);
  }
  return out;
}

double rms(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s / static_cast<double>(v.size()));
}

TEST(MultipathRealTest, GeodeticReceiverAgainstTheTextbook) {
  const char* rel = "crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz";
  KAVRO_REQUIRE_DATA(testing::DataFile(rel));
  auto read = qctest::ReadData(rel);
  ASSERT_TRUE(read) << read.error().What();
  const Signal gL1{{"C1C", "C1W"}, {"L1C"}, 1575.42e6}, gL2{{"C2W", "C2L"}, {"L2W", "L2L"}, 1227.60e6};
  const Signal gL5{{"C5Q"}, {"L5Q"}, 1176.45e6};
  const Signal eE1{{"C1C"}, {"L1C"}, 1575.42e6}, eE5b{{"C7Q"}, {"L7Q"}, 1207.14e6}, eE5a{{"C5Q"}, {"L5Q"}, 1176.45e6};
  // R02 is on channel -4.
  const Signal r1{{"C1C", "C1P"}, {"L1C", "L1P"}, 1602e6 - 4 * 0.5625e6};
  const Signal r2{{"C2P", "C2C"}, {"L2P", "L2C"}, 1246e6 - 4 * 0.4375e6};
  const Signal none{{}, {}, 0};
  const Track tracks[] = {
      {"G05", gL1, gL2, none, "MP1"},  {"G05", gL1, gL2, none, "MP2"},  {"G08", gL1, gL2, gL5, "MP1"},
      {"G08", gL1, gL2, gL5, "MP2"},   {"G08", gL1, gL2, gL5, "MP5"},   {"E08", eE1, eE5b, eE5a, "MP1"},
      {"E08", eE1, eE5b, eE5a, "MP2"}, {"E08", eE1, eE5b, eE5a, "MP5"}, {"R02", r1, r2, none, "MP1"},
      {"R02", r1, r2, none, "MP2"},
  };
  const auto series = lc::CalcLinearComb2(*read, lc::SatelliteAngles());
  QcOption opt;
  std::vector<common::PRN> prns;
  for (const auto& [p, d] : series) prns.push_back(p);
  const auto [slips, logs] = CheckCycleSlipOfSeries(series, prns, opt);

  std::cout << "satellite series  values  textbook RMS (m)  summary STD (m)\n";
  for (const Track& t : tracks) {
    SCOPED_TRACE(Sprintf("%s %s", t.prn, t.series));
    std::vector<Time> times;
    const std::vector<double> want = textbookMP(*read, t, times);
    ASSERT_GT(want.size(), 500u);
    const common::PRN prn = common::MakePRN(common::SatSys::Of(t.prn), std::atoi(t.prn + 1));
    const lc::LinearCombData& d = series.at(prn);
    const std::vector<double>& got = std::string_view(t.series) == "MP1"   ? d.MP1
                                     : std::string_view(t.series) == "MP2" ? d.MP2
                                                                           : d.MP5;
    // The same values at the same epochs (the combination series may hold more epochs, NaN).
    size_t j = 0;
    for (size_t i = 0; i < d.Toc.size() && j < times.size(); ++i) {
      if (d.Toc[i] != times[j]) {
        ASSERT_TRUE(std::isnan(got[i])) << d.Toc[i].String();
        continue;
      }
      ASSERT_NEAR(got[i], want[j], 1e-6) << times[j].String();
      ++j;
    }
    ASSERT_EQ(j, times.size());
    const double textbook = rms(want);
    const SlipInfo& si = slips.at(prn);
    const double stdv = std::string_view(t.series) == "MP1"   ? si.StdMP1
                        : std::string_view(t.series) == "MP2" ? si.StdMP2
                                                              : si.StdMP5;
    std::cout << Sprintf("%s       %s   %6d  %16.4f  %15.4f\n", t.prn, t.series, want.size(), textbook, stdv);
    // A choke-ring antenna on a geodetic receiver: decimetres, not metres.
    EXPECT_GT(textbook, 0.1);
    EXPECT_LT(textbook, 0.8);
    // The summary's figure is the spread within the detector's rolling window: close to the
    // whole-arc RMS, a little smaller where the multipath wanders slowly.
    EXPECT_GT(stdv, 0.6 * textbook);
    EXPECT_LT(stdv, 1.1 * textbook);
  }
}

}  // namespace
}  // namespace kavro::qc
