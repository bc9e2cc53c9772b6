#pragma once
// Helpers of the quality-check, combination and clock-jump tests: data sets built in code and
// real files of the shared data folder.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"
#include "rinex/obs/obs_merge.h"
#include "support/testdata.h"

namespace kavro::qctest {

/// A satellite "G05" with the given values (no flags); NaN for a blank value.
inline rinex::SatObs Sat(std::string_view prn, const std::vector<double>& values) {
  const common::SatSys sys = common::SatSys::Of(prn);
  const int num = (prn[1] - '0') * 10 + (prn[2] - '0');
  rinex::SatObs s(common::MakePRN(sys, num), sys);
  for (double v : values) s.AddVal(v, 0, 0);
  return s;
}

/// An epoch at t holding sats.
inline rinex::ObsData Epoch(Time t, std::vector<rinex::SatObs> sats) {
  rinex::ObsData e;
  e.TT = t;
  e.Satobss = std::move(sats);
  e.NumSat = static_cast<int>(e.Satobss.size());
  return e;
}

/// Codes from their three-letter texts.
inline std::vector<common::ObsCode> Codes(std::initializer_list<std::string_view> texts) {
  std::vector<common::ObsCode> out;
  for (auto t : texts) out.push_back(common::MakeObsCode(t));
  return out;
}

/// Code lists per system.
inline common::ObsTypes TypesOf(const std::map<common::SatSys, std::vector<common::ObsCode>>& lists) {
  common::ObsTypes t;
  for (const auto& [sys, codes] : lists) t[sys] = codes;
  return t;
}

/// A data set of version 3.04 with the given code lists.
inline rinex::ObsD DataSet(const std::map<common::SatSys, std::vector<common::ObsCode>>& lists) {
  rinex::ObsD obs;
  obs.HeaderData.Version = "3.04";
  obs.HeaderData.ObsTypes = TypesOf(lists);
  return obs;
}

/// 2020-06-25 hh:mm:ss plus ns nanoseconds, GPS time.
inline Time At(int hh, int mm, int ss, int64_t ns = 0) { return Time::Date(2020, 6, 25, hh, mm, ss, ns); }

/// A file of the shared data folder read whole (merged alone); an error when absent.
inline Result<rinex::ObsD> ReadData(const std::string& rel) {
  const auto p = testing::DataFile(rel);
  if (p.empty() || !std::filesystem::exists(p)) return Fail(Error("absent"));
  return rinex::MergeObsFiles({p.string()}, "");
}

}  // namespace kavro::qctest
