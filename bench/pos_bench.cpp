// Closed-form position solutions per second: the solver alone and the whole estimate over
// epochs whose first few cannot solve (so the walk and the satellite lookups are measured too).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "pos/sngpos.h"

namespace {

using kavro::gnss::bancroft::SatData;

constexpr double kRcv[3] = {3582105.0, 532589.0, 5232754.0};

std::vector<SatData> makeSats(int n) {
  std::vector<SatData> out;
  for (int i = 0; i < n; ++i) {
    const double a = 0.7 * i, b = 0.35 + 0.08 * i;
    const double s[3] = {26560e3 * std::cos(b) * std::cos(a), 26560e3 * std::cos(b) * std::sin(a),
                         26560e3 * std::sin(b)};
    const double r = std::hypot(s[0] - kRcv[0], s[1] - kRcv[1], s[2] - kRcv[2]);
    out.push_back({s[0], s[1], s[2], r + 1000});
  }
  return out;
}

void BM_CalcPos(benchmark::State& state) {
  const auto sats = makeSats(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kavro::gnss::bancroft::CalcPos(sats));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcPos)->Arg(4)->Arg(8)->Arg(16);

// 20 epochs of 12 satellites, of which only the last has ephemerides for enough of them.
void BM_AprPosWalk(benchmark::State& state) {
  using namespace kavro;
  const auto sats = makeSats(12);
  common::ObsTypes types;
  types[common::kSysGPS] = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C")};
  std::vector<rinex::ObsData> eps(20);
  const Time t0 = Time::Date(2026, 1, 1, 0, 0, 0, 0);
  for (size_t e = 0; e < eps.size(); ++e) {
    eps[e].TT = t0.Add(kSecond * static_cast<int64_t>(30 * e));
    for (int i = 0; i < 12; ++i) {
      rinex::SatObs so(common::MakePRN(common::kSysGPS, i + 1 + (e + 1 < eps.size() ? 20 : 0)), common::kSysGPS);
      so.AddVal(sats[i].PR, 0, 0);
      so.AddVal(sats[i].PR / 0.19, 0, 0);
      eps[e].Satobss.push_back(std::move(so));
    }
  }
  const pos::SatPosFunc fn = [&](const common::PRN& prn, Time) -> Result<rinex::SatPos> {
    if (prn.Num > 12) return std::unexpected(Error("not found"));
    const auto& s = sats[prn.Num - 1];
    return rinex::SatPos{s.X, s.Y, s.Z, 0};
  };
  for (auto _ : state) benchmark::DoNotOptimize(pos::AprPosWith(eps, types, fn));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(eps.size()));
}
BENCHMARK(BM_AprPosWalk);

}  // namespace
