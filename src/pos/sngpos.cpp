#include "pos/sngpos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/freq.h"
#include "common/log.h"

namespace kavro::pos {

namespace {

using common::kSpeedOfLight;
using gnss::bancroft::SatData;

constexpr double kMinPseudorange = 0.001;  // m

// The first code pseudorange of the satellite, or NaN.
double firstPseudorange(const rinex::SatObs& so, const std::vector<common::ObsCode>* codes) {
  if (!codes) return NAN;
  const auto vals = so.Data();
  const size_t n = std::min(vals.size(), codes->size());  // a value without a code is passed over
  for (size_t i = 0; i < n; ++i) {
    const double v = vals[i];
    if (std::isnan(v) || (*codes)[i].Type.View() != "C" || std::fabs(v) < kMinPseudorange) continue;
    return v;
  }
  return NAN;
}

bool nearEarthSurface(const Position& p) {
  const double r = std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
  return r >= kMinGeocentricDistance && r <= kMaxGeocentricDistance;  // false for NaN
}

}  // namespace

Result<Position> AprPosWith(std::span<const rinex::ObsData> epochs, const common::ObsTypes& obsTypes,
                            const SatPosFunc& satPos) {
  std::vector<SatData> sats;
  for (const rinex::ObsData& ep : epochs) {
    sats.clear();
    for (const rinex::SatObs& so : ep.Satobss) {
      const auto it = obsTypes.find(so.Satsys());
      const double pr = firstPseudorange(so, it == obsTypes.end() ? nullptr : &it->second);
      if (std::isnan(pr)) continue;
      // Signal travel time, cut toward zero to whole nanoseconds.
      const Duration travel(static_cast<int64_t>(pr / kSpeedOfLight * 1e9));
      auto sp = satPos(so.PRN(), ep.TT.Add(-travel));
      if (!sp) continue;
      sats.push_back({sp->X, sp->Y, sp->Z, pr + sp->Clk * kSpeedOfLight});
    }
    if (logger::g_debug) {
      logger::Debugf("update approx position:\n");
      logger::Debugf("len data: %d\n", sats.size());
      logger::Debugf("epoch   : %v\n", ep.TT);
      for (size_t i = 0; i < sats.size(); ++i) {
        logger::Debugf(" %d: sx, sy, sz, pr: %f, %f, %f, %f\n", i, sats[i].X, sats[i].Y, sats[i].Z, sats[i].PR);
      }
    }
    // A wrong root (or none: NaN), bad ranges or a bad ephemeris can put the solution far off
    // the Earth's surface; such a point must not become a header position.
    auto sol = gnss::bancroft::CalcPos(sats);
    if (!sol || !nearEarthSurface(*sol)) continue;
    return *sol;
  }
  return std::unexpected(Error("failed to estimate pos"));
}

Result<Position> AprPos(std::span<const rinex::ObsData> epochs, const rinex::Ephemeris& eph,
                        const common::ObsTypes& obsTypes) {
  // Only records within their usual validity: one of another day or year puts the satellite
  // elsewhere on its orbit, and among many epochs one whose wrong ranges solve near the Earth's
  // surface is found, far from the receiver.
  return AprPosWith(epochs, obsTypes, [&eph](const common::PRN& prn, Time t) {
    return eph.XYZ(prn, t, rinex::RecordReach::UsualValidity);
  });
}

}  // namespace kavro::pos
