#pragma once
// Reading several observation files into one data set: files are read in parallel, brought to
// one RINEX version, ordered by their first epoch, their code lists united and every
// satellite's values re-laid to the united lists. Overlapping files are merged epoch by epoch
// (one epoch per time, satellites united, missing values filled).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "utils/obstypes_set.h"

namespace kavro::rinex {

/// One data set from the files at paths; outver is the requested output version ("" for none).
/// "no data found" when no file gives an epoch. stationsSaid: an earlier reading of the same
/// files said already which station records differ (detail::WarnStationDifferences).
Result<ObsD> MergeObsFiles(const std::vector<std::string>& paths, std::string_view outver, bool stationsSaid = false);

/// MergeObsFiles after the reading: the data sets of the files that gave epochs, in input order.
/// Each data set's epochs are first put in time order, an epoch time given twice in one file
/// merged into one epoch as overlapping files are, with a warning naming file (FileName) and
/// epoch.
Result<ObsD> mergeObsData(std::vector<ObsD> list, std::string_view outver, bool stationsSaid = false);

/// The data sets of the files, in input order; failed reads and files without epochs left out.
std::vector<ObsD> readObsFilesAtOnceParallel(const std::vector<std::string>& paths);

/// Converts every data set to outver when supported, else to the first supported version.
void matchObsDataVersion(std::vector<ObsD>& list, std::string_view outver);

/// The epochs time-ordered with one entry per distinct time; epochs of equal time are merged
/// into the first of them (in the stable sort order).
std::vector<ObsData> deepMerge(std::vector<ObsData> epochs);

namespace detail {

/// What the merged data set takes from the headers of its files: the united code lists, the
/// GLONASS frequency numbers (a later file's number wins) and the output time scale.
struct MergedHead {
  common::ObsTypes Types;
  common::GloFreqNumber Gfn;
  common::SatSys OutSys;
  bool BlankOK = false;
};

/// The headers of two or more files in merge order (by first epoch), all of one version. The
/// merged data set keeps the first header; a station record of a later file that differs from
/// it is said (WarnStationDifferences) unless stationsSaid.
MergedHead UniteHeads(const std::vector<const ObsD*>& heads, bool stationsSaid = false);

/// Warns once for each station record (marker, receiver, antenna, position, antenna height) of
/// heads[1..] whose value differs from heads[0]'s, naming the record, both files and both values.
void WarnStationDifferences(const std::vector<const ObsD*>& heads);

/// Lays the satellites of one file's epochs out on the united code lists.
class CodeLayout {
 public:
  CodeLayout(const common::ObsTypes& fileTypes, const common::ObsTypes& unionTypes, const std::string& version);
  CodeLayout(const CodeLayout&) = delete;
  CodeLayout& operator=(const CodeLayout&) = delete;
  void Apply(ObsData& e) const;

 private:
  // Where a system's values go on its united code list, worked out once per file.
  struct SysLayout {
    const std::vector<int>* index = nullptr;  ///< value b goes to (*index)[b]; null: left as it is
    size_t unionLen = 0;
    bool inPlace = false;  ///< index[b] == b throughout: a record of unionLen values stays as it is
  };
  utils::ObsTypeIndex index_;
  std::array<SysLayout, 256> layout_{};
};

/// Puts the epochs of one file's data set in time order, an epoch time given twice merged into
/// one epoch as overlapping files are, with a warning naming the file (FileName) and the epoch.
void OrderEpochs(ObsD& d);

/// Merges e into k, an epoch of the same time: satellites k lacks are appended, and a value k
/// lacks is taken from e with its flags (the first value kept); k's epoch flag becomes 1 when
/// either marks a power failure.
void MergeEpochInto(ObsData& k, ObsData& e);

}  // namespace detail

}  // namespace kavro::rinex
