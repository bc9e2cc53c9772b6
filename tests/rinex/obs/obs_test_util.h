#pragma once
// Helpers of the observation tests: small hand-made epochs and real files read from the shared
// data folder.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rinex/obs/obs_reader.h"
#include "support/testdata.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex::testutil {

/// A satellite with the given values; lli holds one flag character per value ('.' or none: 0).
inline SatObs Sat(std::string_view prn, const std::vector<double>& v, std::string_view lli = "") {
  const common::PRN p = *utils::Str2PRN(prn);
  SatObs s(p, p.Sys);
  for (size_t i = 0; i < v.size(); ++i) s.AddVal(v[i], i < lli.size() && lli[i] != '.' ? lli[i] : 0, 0);
  return s;
}

/// An epoch at t holding sats.
inline ObsData Epoch(Time t, std::vector<SatObs> sats) {
  ObsData e;
  e.TT = t;
  e.Satobss = std::move(sats);
  e.NumSat = static_cast<int>(e.Satobss.size());
  return e;
}

/// A file of the shared data folder, read whole (callers KAVRO_REQUIRE_DATA it first).
inline Result<ObsD> Read(const std::string& rel) { return ReadObsFile(testing::DataFile(rel).string()); }

}  // namespace kavro::rinex::testutil
