#pragma once
// The observation (RINEX) view: the series of every observation code of every satellite, its
// data literal, and the page generator.

#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::viewer {

/// One point of the RINEX view.
struct ObservableRV {
  kavro::Time Time;  ///< the epoch (GPS time); the literal prints it as its time text
  double Val = 0;    ///< the observation value; NaN where the file has none and in a gap marker
};

/// The points of one observation code, in epoch order.
struct obsSeries {
  common::ObsCode ObsCode;
  std::vector<ObservableRV> Observables;
};

/// The series of one satellite, in code order.
struct dataAllRinexView {
  common::PRN PRN;
  std::vector<obsSeries> Data;
};

/// The series of every satellite and code of obs, satellites sorted by PRN order, codes by code
/// order; a gap marker starts every series and stands before each point that comes more than
/// 600 s after the previous one. Values beyond the header's code list of their system have no
/// code and are left out.
std::vector<dataAllRinexView> convToViewerData(const rinex::ObsD& obs);

/// The RINEX-view literal: "const viewMode = 'obsRinexView';const allData = {G01:{C1C:[...],},};"
std::string ToJsStringRV(const std::vector<dataAllRinexView>& data);

/// Merges the observation files, reads the navigation files (they serve the elevation mask
/// only), clips with opt and writes the page to outPath (standard output when empty). The
/// clipping ignores opt.SortPRN and opt.SysTime; an elevation mask without navigation data is
/// skipped with one warning. Returns the first error; the page is not written after a failed
/// merge, nor when the selection leaves no epoch (an ErrCode::NotFound error saying which
/// selections removed everything).
Status GenRinexViewerHTML(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                          const std::string& outPath, rinex::OutOptRinexObs opt);

}  // namespace kavro::viewer
