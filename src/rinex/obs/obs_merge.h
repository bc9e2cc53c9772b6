#pragma once
// Reading several observation files into one data set: files are read in parallel, brought to
// one RINEX version, ordered by their first epoch, their code lists united and every
// satellite's values re-laid to the united lists. Overlapping files are merged epoch by epoch
// (one epoch per time, satellites united, missing values filled).

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rinex {

/// One data set from the files at paths; outver is the requested output version ("" for none).
/// "no data found" when no file gives an epoch.
Result<ObsD> MergeObsFiles(const std::vector<std::string>& paths, std::string_view outver);

/// MergeObsFiles after the reading: the data sets of the files that gave epochs, in input order.
/// Each data set's epochs are first put in time order, an epoch time given twice in one file
/// merged into one epoch as overlapping files are, with a warning naming file (FileName) and
/// epoch.
Result<ObsD> mergeObsData(std::vector<ObsD> list, std::string_view outver);

/// The data sets of the files, in input order; failed reads and files without epochs left out.
std::vector<ObsD> readObsFilesAtOnceParallel(const std::vector<std::string>& paths);

/// Converts every data set to outver when supported, else to the first supported version.
void matchObsDataVersion(std::vector<ObsD>& list, std::string_view outver);

/// The epochs time-ordered with one entry per distinct time; epochs of equal time are merged
/// into the first of them (in the stable sort order).
std::vector<ObsData> deepMerge(std::vector<ObsData> epochs);

}  // namespace kavro::rinex
