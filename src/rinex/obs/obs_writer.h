#pragma once
// Writes an observation data set as a RINEX 2, 3 or 4 file, or to standard output.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gnss_time.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_edit.h"

namespace kavro::rinex {

/// Options of one write.
struct OutOptRinexObs {
  Time Stime = common::GpsOrigin();                      ///< start of the time window
  Time Etime = common::LastDate();                       ///< end of the time window
  std::vector<common::SatSys> ExclSat;                   ///< systems to drop
  std::vector<common::PRN> ExclPRN;                      ///< satellites to drop
  std::vector<common::SatSys> InclSat;                   ///< systems to keep (empty: all)
  std::vector<common::PRN> InclPRN;                      ///< satellites to keep (empty: all)
  common::ObsTypes ObsTypes;                             ///< observation-code mask (empty: all codes)
  bool SortPRN = false;                                  ///< sort each epoch's satellites
  double Interval = 0;                                   ///< thinning interval, s (0: every epoch)
  bool KeepSkippedLLI = false;                           ///< carry LLI of thinned-out epochs
  std::string ElmaskVal;                                 ///< elevation mask: number or file; empty: none
  AzElLookup ElmaskAzEl;                                 ///< elevations for the mask; empty: no navigation data
  NearestRecordLookup ElmaskNearest;                     ///< how far records lie (ClipSelection)
  std::pair<Time, Time> ElmaskNavSpan;                   ///< the records' first and last epoch (ClipSelection)
  common::SatSys SysTime;                                ///< output time system; empty: keep the data set's
};

/// Applies the editing options to a data set before it is written; returns what removed
/// everything when no epoch is left, else "" (see ClipObss of obs_edit.h).
std::string ClipObss(ObsD& obs, const OutOptRinexObs& opt);

/// One 16-character observation field; a value wider than 14 characters gives a blank field
/// and counts in *tooWide.
void AppendObsField(std::string& out, double v, char lli, char ss, int64_t* tooWide);

/// One epoch record in the layout of version (epoch line, continuation lines, satellite lines).
/// wList: positions of the GPS C/L W-codes (RINEX 2 only); the flags there are changed in sat.
void AppendEpochRecord(std::string& out, ObsData& ep, std::string_view version, common::SatSys outSysTime, bool sort,
                       const std::vector<size_t>& wList, int64_t* tooWide);

}  // namespace kavro::rinex
