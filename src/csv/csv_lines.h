#pragma once
// The lines of the CSV export: the writer options and the block of one satellite, a header line
// and one line per epoch, for the observation export and for the QC export.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "csv/time_layout.h"
#include "rinex/obs/obs_data.h"

namespace kavro::qc {
struct QcLog;
struct SlipInfo;
}  // namespace kavro::qc
namespace kavro::rinex {
struct Ephemeris;
class MissingAngles;
}  // namespace kavro::rinex

namespace kavro::csv {

/// Options of the CSV writers.
struct csvWriterOpt {
  std::string sep = ", ";                         ///< between the fields of a line
  std::string naRepr;                             ///< written for a missing (NaN) value
  std::string slipMark = "*";                     ///< marks an epoch with a cycle slip (QC export)
  bool headerLabel = true;                        ///< each block begins with a header line
  std::string timeFormat{kDefaultCsvTimeFormat};  ///< observation export; empty: the default
  bool fixedWidth = true;                         ///< fields padded to fixed widths
  std::string outDir;                             ///< when set, one file per satellite in this directory
};

/// Azimuth and elevation (degrees) of a satellite at a GPS time seen from x, y, z (m, ECEF),
/// from its broadcast orbit, of a record within reach for angles (RecordReach::ForAngles); the
/// error of the orbit when there is none.
Result<std::pair<double, double>> calcAzEl(const rinex::Ephemeris& eph, const common::PRN& prn, Time t, double x,
                                           double y, double z);

/// One satellite's observations: entry i of SatObss belongs to the epoch T[i]. The records
/// point into the data set they were collected from.
struct obslist {
  common::PRN PRN;
  std::vector<Time> T;
  std::vector<const rinex::SatObs*> SatObss;
};

/// The block of one satellite of the observation export: the header line (when asked for) and
/// one line per epoch, each ended by a line feed. Azimuth and elevation fields are present when
/// eph holds a broadcast record and no coordinate is 0; codes is the satellite system's code list.
/// When missing is given, every line whose angle fields are empty for want of a navigation record
/// is counted there (for the one warning of the export).
std::string toString(const obslist& sat, const rinex::Ephemeris& eph, double x, double y, double z,
                     const std::vector<common::ObsCode>& codes, const csvWriterOpt& opt,
                     rinex::MissingAngles* missing = nullptr);

/// The block of one satellite of the QC export: its six combination series with azimuth and
/// elevation, and six columns marking the epochs of the slips found in each.
std::string toStringQC(const common::PRN& prn, const qc::QcLog& log, const qc::SlipInfo& slips,
                       const csvWriterOpt& opt);

}  // namespace kavro::csv
