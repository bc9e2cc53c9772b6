#pragma once
// The quality check of observation files against broadcast navigation data: the result record
// (QualityData), the pipeline that fills it (QualityCheck), the elevation map of expected
// observations (calcElevations), and the three reports written from it (summary, slip log and
// qc log).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "qc/cycle_slip.h"
#include "qc/qc_option.h"

namespace kavro::rinex {
struct ObsD;
struct Ephemeris;
}  // namespace kavro::rinex

namespace kavro::qc {

/// The finest epoch spacing the check accepts, and the resolution epoch times are rounded to
/// once the check runs in high-rate mode.
inline constexpr Duration kHighrateQcTimeResolution = kMillisecond * 100;

/// The resolution epoch times are rounded to before they are compared with the elevation grid
/// or with each other: 1 s until a check of data with a fractional interval switches the
/// process to kHighrateQcTimeResolution, for good.
Duration QcTimeResolution();
/// The switch to high-rate mode (QualityCheck calls it before its workers start).
void SetHighrateQcTimeResolution();
/// Back to 1 s. For tests that run several checks in one process.
void ResetQcTimeResolution();

/// Elevations of the observed satellites on a regular time grid: what the sky offered.
struct ElMap {
  Time Start;                     ///< first grid time
  Duration Step;                  ///< grid spacing
  std::vector<common::PRN> PRNs;  ///< column order
  std::vector<double> El;         ///< Rows() × PRNs.size(), row by row; degrees, NaN = not computed

  size_t Rows() const { return PRNs.empty() ? 0 : El.size() / PRNs.size(); }
  Time TimeAt(size_t row) const { return Start.Add(Step * static_cast<int64_t>(row)); }
  double At(size_t row, size_t col) const { return El[row * PRNs.size() + col]; }
  /// The row whose time is nearest to t, when it lies within half a step of t (a tie takes the
  /// later row); nothing outside the grid.
  std::optional<size_t> RowNear(Time t) const;
  /// Writes the map as debug lines, one per grid time: "i, t, prn: %d, %v, map[...]".
  void show() const;
};

/// Elevations (degrees) of prns on the grid ts, ts + step, ... up to te (inclusive when on
/// the grid), seen from (x, y, z) m; empty without a position or without broadcast records. A
/// grid reaching more than 2 days beyond the records' epochs (4 h when no Keplerian record is
/// among them) is cut on its phase to the grid times within, with a warning naming where the
/// grid then starts or ends. One warning says how many satellite-epochs of the grid asked for
/// are left without elevation for want of a record, per system with the nearest record.
ElMap calcElevations(const rinex::Ephemeris& eph, const std::vector<common::PRN>& prns, Time ts, Time te,
                     double stepSeconds, double x, double y, double z);

/// What the observation count needs of a data set: each epoch's time and its satellites
/// (system letter << 16 | number).
struct ObservedSky {
  std::vector<Time> Times;
  std::vector<size_t> First;  ///< epoch i's satellites are Keys[First[i] .. First[i + 1])
  std::vector<int> Keys;
  static ObservedSky Of(const rinex::ObsD& obs);
};

/// Observed satellite-epochs of obs whose elevation, at the grid row nearest the epoch (time
/// rounded to QcTimeResolution() first), is at least elmask; an epoch outside the grid or a
/// satellite without a column reads 0 degrees. A grid entry counts once, however many epochs
/// fall on its row.
int64_t getNumObsFromElmap(const rinex::ObsD& obs, const ElMap& em, double elmask);
int64_t getNumObsFromElmap(const ObservedSky& sky, const ElMap& em, double elmask);

/// Number of epochs a window should hold at an interval (s): 1 when ts equals te, else the span
/// over the interval rounded half away from zero, plus 1. Errors "invalid time window: ts=%v,
/// te=%v" (ts after te) and "invalid interval: %f (sec)" (interval below 1 ms).
Result<int64_t> estimateExpectedEpochs(Time ts, Time te, double interval);

/// Per system, the slip and value counts of all its satellites.
struct sysSlipCounts {
  int64_t ns1 = 0, ns2 = 0, ns5 = 0, nsgf = 0, nsmw = 0, nsiod1 = 0;  ///< slips
  int64_t nd1 = 0, nd2 = 0, nd5 = 0, ndgf = 0, ndmw = 0, ndiod1 = 0;  ///< values
};

/// The result of a quality check.
struct QualityData {
  std::vector<std::string> ObsFiles, NavFiles;  ///< as passed in
  std::string Marker, Receiver, Antenna;        ///< of the merged header
  Time TimeBegin, TimeEnd;                      ///< first and last epoch (zero without epochs), GPS time
  Time timeObsCountBegin, timeObsCountEnd;      ///< the counting window: aligned start, last epoch
  double Interval = 0;                          ///< s; 0 when nothing gave one
  double X = 0, Y = 0, Z = 0;                   ///< receiver position used for elevations, m ECEF
  std::vector<common::SatSys> Satsyss;          ///< not filled
  std::vector<common::PRN> PRNList;             ///< satellites of the data, satellite order
  common::ObsTypes ObsTypes;                    ///< of the merged header
  int64_t TotalSat = 0;
  int64_t NumEpoch = 0;
  int64_t NumObs = 0;                ///< satellite-epochs
  int64_t NumPossibleObs0 = 0;       ///< grid entries at or above 0 degrees
  int64_t NumObsElmask = 0;          ///< observed satellite-epochs at or above ElmaskNumObsCount
  int64_t NumPossibleObsElmask = 0;  ///< grid entries at or above ElmaskNumObsCount
  SlipTable CycleSlips;              ///< every satellite of PRNList
  common::ObsCounts ObsCounts;       ///< values per satellite and code (unsmoothed data)
  QcLogTable Qclog;                  ///< every satellite of PRNList
  QcOption qcOpt;                    ///< the settings of the check
  /// What the selections removed when they left no epoch ("no data left after the time
  /// window"); empty when epochs are left. The check stops there: the rest stays empty.
  std::string NothingLeft;

  /// Writes the summary to path (standard output when empty). Fails when the file cannot be
  /// written; nothing is left under the name then.
  Status OutputSummary(const std::string& path) const;
  /// Writes the slip log (every slip of every satellite) to path.
  Status OutputSlip(const std::string& path) const;
  /// Writes the qc log (every epoch of every satellite with its series) to path.
  Status OutputQClog(const std::string& path) const;

  /// Per system, the pooled standard deviations of MP1, MP2 and MP5 (m); a system appears only
  /// when one of its satellites has an MP1 deviation.
  std::array<std::map<common::SatSys, double>, 3> calcMeanStdMP() const;
  std::map<common::SatSys, sysSlipCounts> countSlips() const;
  /// Decimal digits of the largest count in ObsCounts (1 for none).
  int maxObsCountDigits() const;
};

/// Runs the whole check: merges the observation files, reads the navigation files, fills in a
/// position when needed, clips with opt.CommonOpt, then computes the elevation map and, on a
/// smoothed copy of the data, the slips and series. Errors: the observation files give no data
/// ("%sqc.QualityCheck: failed to read rinex obs file: %v\n%w"), or the epochs are spaced below
/// 0.1 s ("interval is shorter than supported time interval: interval='%.3f'"). When the clip
/// leaves no epoch the record comes back with NothingLeft set and nothing checked.
Result<QualityData> QualityCheck(const std::vector<std::string>& obsFiles, const std::vector<std::string>& navFiles,
                                 const QcOption& opt);

/// Writers of the two logs, to a path.
Status outputslip(const SlipTable& slips, const std::vector<common::PRN>& order, const std::string& path);
Status outputqclog(const QcLogTable& logs, const std::vector<common::PRN>& order, const std::string& path);

}  // namespace kavro::qc
