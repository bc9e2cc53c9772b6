#pragma once
// The quality-check (QC) view: per satellite the series MP1, MP2, MP5, GF, MW and IOD1 with
// azimuth and elevation, the cycle-slip marks, their data literals, and the page generator.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "qc/qc_option.h"
#include "qc/quality_check.h"

namespace kavro::viewer {

/// One point of the QC view or one slip mark.
struct ObservableQC {
  kavro::Time Time;  ///< the epoch (GPS time); the literal prints it as its time text
  double Val = 0;    ///< series value, m; NaN in a gap marker
  double Az = 0;     ///< azimuth, degrees; NaN without a position and in a gap marker
  double El = 0;     ///< elevation, degrees; NaN without a position and in a gap marker
};

/// The points of one QC series, in epoch order.
struct qcDataSeries {
  std::string QcType;  ///< "MP1", "MP2", "MP5", "GF", "MW" or "IOD1"
  std::vector<ObservableQC> Observables;
};

/// The six series of one satellite, always in the order MP1, MP2, MP5, GF, MW, IOD1.
struct dataAllQC {
  common::PRN PRN;
  std::vector<qcDataSeries> Data;
};

/// The QC types in the order the page lists them.
inline constexpr std::array<std::string_view, 6> kQcTypes = {"MP1", "MP2", "MP5", "GF", "MW", "IOD1"};

/// The slip marks of one satellite: per QC type that has slips, in type order, its marks.
using SatSlipMarks = std::vector<std::pair<std::string, std::vector<ObservableQC>>>;
/// The slip marks of every satellite of the check, satellites without slips included.
using SlipMarks = std::map<common::PRN, SatSlipMarks>;

/// The six series of every satellite of the check's logs, satellites sorted by PRN order; a
/// gap marker starts every series that has points and stands before each point that comes
/// more than 600 s after the previous one. A satellite without epochs has six empty series.
std::vector<dataAllQC> constructQcData(const qc::QualityData& qd);

/// The slip marks: each slip takes the value, azimuth and elevation of the first logged epoch of
/// its satellite at or after the slip's time (found by bisection); a slip after the last logged
/// epoch keeps its time with NaN values, as does one of a satellite without a log.
SlipMarks constructSlipData(const qc::QualityData& qd);

/// The QC-view literal: "const viewMode = 'QCView';const allData = {...};"
std::string ToJsString(const std::vector<dataAllQC>& data);
/// The slip literal: "const allSlipData = {...};"
std::string ToJsStringSlip(const SlipMarks& marks);

/// Runs the quality check of the observation files against the navigation files with opt and
/// writes the page to outPath (standard output when empty). Errors: "no obs file found.", "no
/// nav file found.", the check's own (after two warning lines naming the files), an
/// ErrCode::NotFound error when the selections leave no epoch (no page then), the page write's.
Status GenQCViewerHTML(const std::string& outPath, const std::vector<std::string>& obsPaths,
                       const std::vector<std::string>& navPaths, const qc::QcOption& opt);

}  // namespace kavro::viewer
