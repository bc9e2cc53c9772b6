#pragma once
// Cycle slips in the combination series of the quality check: the detector that runs over one
// series of one satellite, the per-satellite results it fills (SlipInfo, QcLog) and the check of
// a whole data set (CheckCycleSlip).

#include <map>
#include <string>
#include <vector>

#include "common/gtime.h"
#include "common/types.h"
#include "lc/linear_comb.h"
#include "qc/qc_option.h"
#include "utils/statistics.h"

namespace kavro::rinex {
struct ObsD;
struct Ephemeris;
}  // namespace kavro::rinex

namespace kavro::qc {

/// One detected slip.
struct CycleSlip {
  Time Toc;                   ///< epoch of the series entry, GPS time (as smoothed)
  std::string DetectionType;  ///< "Offset-", "Sigma-" or "Velocity-", then "Mean" or "Single"
  double Threshold = 0;       ///< the detector's Threshold setting (not the bound applied)
  double Offset = 0;          ///< value minus reference, in the series' unit (m)
  double El = 0;              ///< degrees; NaN when the detector uses no elevations or it is NaN
};

/// The slip results of one satellite.
struct SlipInfo {
  std::vector<CycleSlip> MP1, MP2, MP5, GF, MW, IOD1;  ///< per series, in epoch order
  double StdMP1 = 0, StdMP2 = 0, StdMP5 = 0;           ///< spread of the multipath series, m; NaN below two values
  int NumMP1 = 0, NumMP2 = 0, NumMP5 = 0, NumGF = 0, NumMW = 0, NumIOD1 = 0;  ///< values the detector used
  int NumSlipMP1 = 0, NumSlipMP2 = 0, NumSlipMP5 = 0, NumSlipGF = 0, NumSlipMW = 0, NumSlipIOD1 = 0;
  double ElmaskCount = 0;  ///< degrees; not set by the check

  /// Sets the six NumSlip counters to the slips whose El is NaN or at least elmask (degrees).
  void CountSlips(double elmask);
};

/// The combination series of one satellite with their rolling statistics: the six logs, Az and
/// El all have one entry per epoch of the satellite's combinations.
struct QcLog {
  utils::AverageLogger MP1, MP2, MP5, GF, MW, IOD1;
  std::vector<double> Az, El;  ///< degrees; NaN without a position or an orbit
  /// Values that are not NaN and not below the mask of their detector (applied also at 0).
  int NumMP1 = 0, NumMP2 = 0, NumMP5 = 0, NumGF = 0, NumMW = 0, NumIOD1 = 0;
};

/// What one detector run returns.
struct DetectResult {
  std::vector<CycleSlip> Slips;
  double Std = 0;            ///< sqrt(sum of the rolling-update terms / used); NaN below two used values
  int Used = 0;              ///< values tested or taken in (not NaN, not below the mask)
  utils::AverageLogger Log;  ///< one entry per time: time, value, mean and std before the value
};

/// Runs one detector over one series. values must be at least as long as times; elevations are
/// used only when opt.Elmask > 0 and they are as many as the times. A gap longer than maxTimeGap
/// since the last used value restarts the rolling average and leaves that value untested.
DetectResult DetectCycleSlip(const std::vector<Time>& times, const std::vector<double>& values,
                             const std::vector<double>& elevations, const SlipDetectionOpt& opt, Duration maxTimeGap);

/// The slip and log tables of a check: one record per satellite of the data set.
using SlipTable = std::map<common::PRN, SlipInfo>;
using QcLogTable = std::map<common::PRN, QcLog>;

/// What the combinations take from nav: its GLONASS channel numbers, and the azimuth and
/// elevation from a healthy record within reach for angles (RecordReach::ForAngles). nav must
/// outlive the result.
lc::SatelliteAngles SatelliteAnglesOf(const rinex::Ephemeris& nav);

/// The slips and series of every satellite of obs (GetPRNList order; a satellite without
/// combinations gets empty records): the linear combinations, six detector runs (MP1, MP2, MP5
/// with the MP settings, GF and IOD1 with the GF settings, MW with the MW settings), the counts
/// and CountSlips with opt.ElmaskSlipCount.
std::pair<SlipTable, QcLogTable> CheckCycleSlip(const rinex::ObsD& obs, const rinex::Ephemeris& nav,
                                                const QcOption& opt);
/// CheckCycleSlip after the combinations: series as CalcLinearComb2 gives them, prns the
/// satellites of the data set in satellite order. Each satellite's series is released once
/// judged, so the tables grow while the series shrink.
std::pair<SlipTable, QcLogTable> CheckCycleSlipOfSeries(std::map<common::PRN, lc::LinearCombData> series,
                                                        const std::vector<common::PRN>& prns, const QcOption& opt);

}  // namespace kavro::qc
