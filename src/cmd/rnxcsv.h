#pragma once
// CSV export of observations and of quality-check results (the rnxcsv command): one block per
// satellite, each a header line and one line per epoch, written in satellite order into one
// output or into one file per satellite. The blocks are built on the thread pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "qc/qc_option.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::qc {
struct QcLog;
struct SlipInfo;
}  // namespace kavro::qc
namespace kavro::rinex {
struct Ephemeris;
}

namespace kavro::cmd {

/// The user's time format that the default layout comes from.
inline constexpr std::string_view kDefaultCsvTimeFormat = "YYYY-mm-dd HH:MM:SS.SSS";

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

/// A time layout: the user's time format with its date and time patterns turned into fields;
/// every other character stands for itself.
class TimeLayout {
 public:
  enum class Field : uint8_t {
    Literal,
    Year4,
    Year2,
    Month2,
    Month,
    Day2,
    Day,
    Hour2,
    Minute2,
    Minute,
    Second2,
    Second,
    Fraction
  };
  struct Piece {
    Field field = Field::Literal;
    std::string text;  ///< Literal only
    int digits = 0;    ///< Fraction only: decimals of the second (cut, not rounded)
  };

  TimeLayout() = default;
  explicit TimeLayout(std::vector<Piece> pieces);

  /// Appends t (its calendar fields as held, no time-scale change) in this layout.
  void Append(std::string& out, Time t) const;
  std::string Format(Time t) const;
  /// Characters of the layout text, each field counting as wide as it is written in the layout
  /// ("YYYY" 4, a month without leading zero 1, seconds with seven decimals 10).
  size_t Length() const { return length_; }
  const std::vector<Piece>& Pieces() const { return pieces_; }

 private:
  std::vector<Piece> pieces_;
  size_t length_ = 0;
};

/// The layout of a user's time format ("YYYY-mm-dd HH:MM:SS.SSS" and the like): years, months,
/// days, hours and minutes replaced in a fixed order of patterns, then the seconds; an empty
/// format gives the default layout.
TimeLayout convertTimeFormat(std::string_view format);

/// Azimuth and elevation (degrees) of a satellite at a GPS time seen from x, y, z (m, ECEF),
/// from its broadcast orbit; the error of the orbit when there is none.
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
std::string toString(const obslist& sat, const rinex::Ephemeris& eph, double x, double y, double z,
                     const std::vector<common::ObsCode>& codes, const csvWriterOpt& opt);

/// The block of one satellite of the QC export: its six combination series with azimuth and
/// elevation, and six columns marking the epochs of the slips found in each.
std::string toStringQC(const common::PRN& prn, const qc::QcLog& log, const qc::SlipInfo& slips,
                       const csvWriterOpt& opt);

/// The file of one satellite's block: dir, "/", the satellite text and ".csv". The name is made
/// of the text's letters and digits only (any other byte is written "_%02X"), so that data
/// read from a file can never name a path outside dir.
std::string SatelliteFilePath(const std::string& dir, std::string_view sat);

/// Observation export: merges the observation files, adds azimuths and elevations when
/// navigation files are given, filters with out and writes the blocks to outPath (standard
/// output when empty) or, with opt.outDir, to outDir/<satellite>.csv.
Status obsToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                const std::string& outPath, const csvWriterOpt& opt, const rinex::OutOptRinexObs& out);

/// QC export: runs the quality check and writes each satellite's series as obsToCsv writes.
Status qcToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
               const std::string& outPath, const csvWriterOpt& opt, const qc::QcOption& qcOpt);

}  // namespace kavro::cmd
