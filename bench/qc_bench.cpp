// The inner loops of the quality check on synthetic series: the cycle-slip detector over one
// series, and the combinations of a data set (code choice, slots and the five combinations).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "lc/linear_comb.h"
#include "qc/cycle_slip.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_data.h"

namespace {

using namespace kavro;

// Builds n epochs 30 s apart. The values are a 0.3 sine with an isolated jump of 5 at every index
// i % 500 == 499, and the elevations start at 10 and rise along 10 + 50·sin. With the argument
// 2880 the series spans one day.
void BM_DetectCycleSlip(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<Time> t(n);
  std::vector<double> v(n), el(n);
  const Time t0 = Time::Date(2020, 6, 25, 0, 0, 0, 0);
  for (size_t i = 0; i < n; ++i) {
    t[i] = t0.Add(kSecond * static_cast<int64_t>(30 * i));
    v[i] = 0.3 * std::sin(0.05 * static_cast<double>(i)) + (i % 500 == 499 ? 5 : 0);
    el[i] = 10 + 50 * std::sin(0.001 * static_cast<double>(i));
  }
  const qc::SlipDetectionOpt opt = qc::DefaultQcOption().SlipDetOptMW;
  for (auto _ : state) benchmark::DoNotOptimize(qc::DetectCycleSlip(t, v, el, opt, kSecond * 120));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  // Bytes count only the value series: 2880 values give 23,040 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n * sizeof(double)));
}
BENCHMARK(BM_DetectCycleSlip)->Arg(2880)->Arg(86400);

// epochs of 32 GPS satellites with nine codes each, as a geodetic receiver writes them.
rinex::ObsD makeData(int epochs) {
  rinex::ObsD obs;
  obs.HeaderData.Version = "3.04";
  std::vector<common::ObsCode> codes;
  for (const char* c : {"C1C", "C1W", "C2L", "C2W", "C5Q", "L1C", "L2L", "L2W", "L5Q"})
    codes.push_back(common::MakeObsCode(c));
  // The nine codes must be in the same order as the nine values added per satellite below.
  obs.HeaderData.ObsTypes[common::kSysGPS] = codes;
  const Time t0 = Time::Date(2020, 6, 25, 0, 0, 0, 0);
  for (int e = 0; e < epochs; ++e) {
    rinex::ObsData ep;
    ep.TT = t0.Add(kSecond * (30 * e));
    for (int s = 1; s <= 32; ++s) {
      rinex::SatObs so(common::MakePRN(common::kSysGPS, s), common::kSysGPS);
      // Ranges differ by 1e4 per satellite and grow 300 per epoch. The code values add offsets of
      // 1 to 4, and the phase values are r divided by fixed factors.
      const double r = 2.2e7 + 1e4 * s + 300.0 * e;
      for (double v : {r, r + 1, r + 3, r + 3, r + 4, r / 0.1903, r / 0.2442, r / 0.2442, r / 0.2548})
        so.AddVal(v, 0, 0);
      ep.Satobss.push_back(std::move(so));
    }
    // NumSat is kept equal to the 32 entries pushed into Satobss.
    ep.NumSat = 32;
    obs.Data.push_back(std::move(ep));
  }
  return obs;
}

void BM_CalcLinearComb2(benchmark::State& state) {
  const rinex::ObsD obs = makeData(static_cast<int>(state.range(0)));
  // nav is default-built with no records, so the angles come from an empty ephemeris.
  const rinex::Ephemeris nav;
  const lc::SatelliteAngles angles = qc::SatelliteAnglesOf(nav);
  for (auto _ : state) benchmark::DoNotOptimize(lc::CalcLinearComb2(obs, angles));
  // Items are satellite-epochs, and bytes are those items times nine doubles. Example: 120 epochs
  // give 3,840 items and 276,480 bytes per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 32);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 32 * 9 *
                          static_cast<int64_t>(sizeof(double)));
}
BENCHMARK(BM_CalcLinearComb2)->Arg(120)->Arg(2880)->UseRealTime();

}  // namespace
