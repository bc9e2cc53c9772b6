#pragma once
// The settings of a quality check: elevation masks, the longest gap a slip detector bridges,
// the shared selection options, and one detector setting each for the multipath (MP),
// geometry-free (GF) and Melbourne-Wübbena (MW) combinations. Settings are built in layers,
// built-in defaults, then the configuration file's qc section, then the command line; each
// layer moves only the fields it sets away from their defaults (UpdateChanges).

#include <array>
#include <string>

#include "common/config.h"
#include "common/gtime.h"

namespace kavro::qc {

/// The bound a detector tests a value's deviation against.
enum class SlipDetectionType : int {
  Offset = 0,  ///< Threshold metres
  Sigma = 1,   ///< Threshold rolling standard deviations
  Velo = 2,    ///< Threshold metres per second of the time since the last used value
};

/// The reference a detector measures a value's deviation from.
enum class RefPosType : int {
  Ra = 0,      ///< rolling average over the window
  Single = 1,  ///< previous used value
};

/// "offset", "sigma", "velo"; "" for any other value.
std::string ToString(SlipDetectionType t);
/// "ra", "single"; "" for any other value.
std::string ToString(RefPosType r);

/// The settings of one slip detector.
struct SlipDetectionOpt {
  qc::SlipDetectionType SlipDetectionType = qc::SlipDetectionType::Offset;
  qc::RefPosType RefPosType = qc::RefPosType::Ra;
  double Threshold = 0;  ///< m (offset), standard deviations (sigma) or m/s (velo)
  int WindowSize = 1;    ///< rolling-average window, values used
  double Elmask = 0;     ///< degrees; values below are not used; 0 tests no elevation

  /// The four texts the summary describes the detector with: the test ("offset", "sigma",
  /// "velocity", "unknown"), the reference ("rolling average (window=50epochs)", "single epoch",
  /// "unknown"), the threshold with its unit ("2.000 (m)"; "" for an unknown test) and the mask
  /// ("0.000 (degree)").
  std::array<std::string, 4> ToString() const;

  bool operator==(const SlipDetectionOpt&) const = default;
};
/// "{0 0 2 50 0}": the five fields in order, enumerations as numbers.
void AppendFormatted(std::string& out, const SlipDetectionOpt& o, const FormatSpec& spec);

/// The settings of a quality check; a default-built record holds the built-in defaults.
struct QcOption {
  double ElmaskSlipDetect = 0;          ///< degrees; copied into each detector's Elmask
  double ElmaskSlipCount = 10;          ///< degrees; slips at or above it are counted
  double ElmaskNumObsCount = 10;        ///< degrees; observations at or above it are counted
  Duration MaxTimeGap = kSecond * 120;  ///< a longer gap between used values restarts a detector
  common::CommonConfig CommonOpt;       ///< time window, systems, satellites, interval, ...
  SlipDetectionOpt SlipDetOptMP{SlipDetectionType::Offset, RefPosType::Ra, 2.0, 50, 0};     ///< MP1, MP2, MP5
  SlipDetectionOpt SlipDetOptGF{SlipDetectionType::Velo, RefPosType::Single, 0.05, 20, 0};  ///< GF and IOD1
  SlipDetectionOpt SlipDetOptMW{SlipDetectionType::Sigma, RefPosType::Ra, 4.0, 50, 0};      ///< MW
  bool CalcAprPos = false;  ///< estimate a position even when the header has one

  /// Lays src over this record: each field of src that differs from DefaultQcOption() replaces
  /// the one here (masks only when in range, ElmaskSlipDetect also into the detectors' masks);
  /// CommonOpt and CalcAprPos are never taken. Settings taken are reported under --verbose, a
  /// rejected ElmaskNumObsCount always.
  void UpdateChanges(const QcOption& src);
};

/// The built-in defaults: masks 0 / 10 / 10 degrees, gap 120 s, MP offset/ra/2.0/50,
/// GF velo/single/0.05/20, MW sigma/ra/4.0/50, detector masks 0, no forced position.
const QcOption& DefaultQcOption();
/// A copy of DefaultQcOption().
QcOption NewQcOption();

/// True for an elevation mask a setting may take: 0 <= deg < 90.
bool ElevationMaskInRange(double deg);

}  // namespace kavro::qc
