#include "qc/cycle_slip.h"

#include <cmath>

#include "common/gnss_time.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_data.h"

namespace kavro::qc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string detectionTypeText(const SlipDetectionOpt& opt) {
  std::string s;
  switch (opt.SlipDetectionType) {
    case SlipDetectionType::Offset: s = "Offset-"; break;
    case SlipDetectionType::Sigma: s = "Sigma-"; break;
    case SlipDetectionType::Velo: s = "Velocity-"; break;
  }
  switch (opt.RefPosType) {
    case RefPosType::Ra: s += "Mean"; break;
    case RefPosType::Single: s += "Single"; break;
  }
  return s;
}

int countIf(const std::vector<CycleSlip>& slips, double elmask) {
  int n = 0;
  for (const auto& s : slips) n += std::isnan(s.El) || s.El >= elmask;
  return n;
}

// Values of a series that a summary counts: not NaN and not below the detector's mask, the mask
// applied also at 0 (so values below the horizon never count); an elevation list that does not
// match the series is not looked at.
int countValues(const std::vector<double>& values, const std::vector<double>& el, double mask) {
  const bool useEl = el.size() == values.size();
  int n = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    if (useEl && el[i] < mask) continue;
    ++n;
  }
  return n;
}

}  // namespace

void SlipInfo::CountSlips(double elmask) {
  NumSlipMP1 = countIf(MP1, elmask);
  NumSlipMP2 = countIf(MP2, elmask);
  NumSlipMP5 = countIf(MP5, elmask);
  NumSlipGF = countIf(GF, elmask);
  NumSlipMW = countIf(MW, elmask);
  NumSlipIOD1 = countIf(IOD1, elmask);
}

DetectResult DetectCycleSlip(const std::vector<Time>& times, const std::vector<double>& values,
                             const std::vector<double>& elevations, const SlipDetectionOpt& opt, Duration maxTimeGap) {
  DetectResult res;
  res.Log.Init(times.size());
  const std::string typeText = detectionTypeText(opt);
  // The slip's elevation is recorded whenever the elevations match the series, so that slips
  // can be counted above a mask of their own; values are skipped only under a detector mask.
  const bool haveEl = elevations.size() == times.size();
  const bool skipLow = opt.Elmask > 0 && haveEl;
  utils::RollingAverageHandler ra;
  ra.Init(opt.WindowSize);
  Time lastUsed = common::GpsOrigin();
  double prevUsed = kNaN;
  double sum = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    const Time t = times[i];
    const double v = i < values.size() ? values[i] : kNaN;
    const Duration dt = t.Sub(lastUsed);
    res.Log.Add(t, v, ra.Mean, ra.Std);
    if (std::isnan(v)) continue;
    const double el = haveEl ? elevations[i] : kNaN;
    if (skipLow && el < opt.Elmask) continue;
    if (dt > maxTimeGap) {
      ra.Init(opt.WindowSize);
    } else {
      double bound = kNaN;
      switch (opt.SlipDetectionType) {
        case SlipDetectionType::Offset: bound = opt.Threshold; break;
        case SlipDetectionType::Sigma: bound = ra.Std * opt.Threshold; break;
        case SlipDetectionType::Velo: bound = dt.Seconds() * opt.Threshold; break;
      }
      double dev = kNaN;
      switch (opt.RefPosType) {
        case RefPosType::Ra: dev = v - ra.Mean; break;
        case RefPosType::Single: dev = v - prevUsed; break;
      }
      if (std::abs(dev) > bound) {
        res.Slips.push_back({t, typeText, opt.Threshold, dev, el});
        ra.Init(opt.WindowSize);
      }
    }
    sum += ra.Update(v);
    ++res.Used;
    prevUsed = v;
    lastUsed = t;
  }
  res.Std = res.Used >= 2 ? std::sqrt(sum / res.Used) : kNaN;
  return res;
}

lc::SatelliteAngles SatelliteAnglesOf(const rinex::Ephemeris& nav) {
  lc::SatelliteAngles a;
  a.NavGfn = nav.GloFreqNumber;
  // A satellite whose records are all unhealthy fails at every epoch alike.
  a.HasOrbit = [&nav](const common::PRN& prn) { return nav.MayHaveHealthyOrbit(prn); };
  a.AzEl = [&nav](const common::PRN& prn, Time t, double rx, double ry, double rz) -> std::optional<utils::AzEl> {
    // Not from a record 2 days or more ahead: one years away gives an angle that means nothing.
    return nav.TryAzEl(prn, t, rx, ry, rz, rinex::RecordReach::ForAngles);
  };
  return a;
}

std::pair<SlipTable, QcLogTable> CheckCycleSlip(const rinex::ObsD& obs, const rinex::Ephemeris& nav,
                                                const QcOption& opt) {
  return CheckCycleSlipOfSeries(lc::CalcLinearComb2(obs, SatelliteAnglesOf(nav)), obs.GetPRNList(), opt);
}

std::pair<SlipTable, QcLogTable> CheckCycleSlipOfSeries(std::map<common::PRN, lc::LinearCombData> series,
                                                        const std::vector<common::PRN>& prns, const QcOption& opt) {
  SlipTable slips;
  QcLogTable logs;
  for (const common::PRN& prn : prns) {
    SlipInfo& si = slips[prn];
    QcLog& ql = logs[prn];
    auto node = series.extract(prn);
    if (node.empty()) continue;
    lc::LinearCombData& d = node.mapped();
    auto run = [&](const std::vector<double>& values, const SlipDetectionOpt& o, std::vector<CycleSlip>& slipList,
                   int& used, utils::AverageLogger& log) {
      DetectResult r = DetectCycleSlip(d.Toc, values, d.El, o, opt.MaxTimeGap);
      slipList = std::move(r.Slips);
      used = r.Used;
      log = std::move(r.Log);
      return r.Std;
    };
    si.StdMP1 = run(d.MP1, opt.SlipDetOptMP, si.MP1, si.NumMP1, ql.MP1);
    si.StdMP2 = run(d.MP2, opt.SlipDetOptMP, si.MP2, si.NumMP2, ql.MP2);
    si.StdMP5 = run(d.MP5, opt.SlipDetOptMP, si.MP5, si.NumMP5, ql.MP5);
    run(d.GF, opt.SlipDetOptGF, si.GF, si.NumGF, ql.GF);
    run(d.MW, opt.SlipDetOptMW, si.MW, si.NumMW, ql.MW);
    // The ionospheric series has no detector of its own: it is judged as the geometry-free one.
    run(d.IOD1, opt.SlipDetOptGF, si.IOD1, si.NumIOD1, ql.IOD1);
    ql.NumMP1 = countValues(d.MP1, d.El, opt.SlipDetOptMP.Elmask);
    ql.NumMP2 = countValues(d.MP2, d.El, opt.SlipDetOptMP.Elmask);
    ql.NumMP5 = countValues(d.MP5, d.El, opt.SlipDetOptMP.Elmask);
    ql.NumGF = countValues(d.GF, d.El, opt.SlipDetOptGF.Elmask);
    ql.NumMW = countValues(d.MW, d.El, opt.SlipDetOptMW.Elmask);
    ql.NumIOD1 = countValues(d.IOD1, d.El, opt.SlipDetOptGF.Elmask);
    ql.Az = std::move(d.Az);
    ql.El = std::move(d.El);
    si.CountSlips(opt.ElmaskSlipCount);
  }
  return {std::move(slips), std::move(logs)};
}

}  // namespace kavro::qc
