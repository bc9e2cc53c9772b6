#pragma once
// Writing observation files while they are read: each file an epoch stream, the streams merged
// by epoch time, the selections applied and the epochs formatted and written as they pass, and
// the header, which depends on what was kept, settled last. The result is byte for byte what
// reading every file, MergeObsFiles and ObsD::Output give.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::rinex {

/// How StreamObsFiles ended.
struct StreamResult {
  /// True when the output was written (or writing failed: Written says). False when nothing is
  /// written and the files are to be read and written the ordinary way: a file without epochs
  /// or that cannot be read, a version that cannot be converted to, thinning of epochs off the
  /// whole second.
  bool Done = false;
  kavro::Status Written;
  /// Messages already given that reading the files again from the start gives once more.
  uint64_t Repeated = 0;
  /// The station records in which the files differ were said (MergeObsFiles need not again).
  bool StationsSaid = false;
};

/// The caller's steps around the merge, in the order the ordinary path takes them. A file
/// found out of time order makes the run start again with that file read whole: locate and
/// prepare are then called once more, and what they said before is not said again.
struct StreamSteps {
  /// When set: tried on the merged epochs (converted, not yet selected) in time order, before
  /// prepare, until it returns true; called with null after the last epoch if it never did.
  /// It settles header values that need epochs (an approximate position); the epochs it saw
  /// are kept and written.
  std::function<bool(ObsD& obs, const ObsData* ep)> locate;
  /// The header steps that need no epochs (comments, header values).
  std::function<void(ObsD& obs)> prepare;
  /// The write options, asked for after prepare.
  std::function<OutOptRinexObs()> options;
  /// When set: applied to every merged epoch before the selections (phase shifts).
  std::function<void(ObsData& ep)> perEpoch;
};

/// Reads the observation files at paths and writes them to outfile ("" for standard output) as
/// MergeObsFiles and ObsD::Output would after the steps, with the header's first and last epoch
/// moved into the options' time window as ObsD::ModifyTimeFirstObs/ModifyTimeLastObs do. Equal
/// epoch times of several files are merged as MergeObsFiles merges them; a file whose epochs go
/// back in time or repeat one is read whole and put in order first, as MergeObsFiles does (with
/// a debug line naming it). outver is the requested output version ("" for none). Reading
/// stops at the first epoch after the time window's end.
StreamResult StreamObsFiles(const std::vector<std::string>& paths, const std::string& outfile, const StreamSteps& steps,
                            std::string_view outver);

}  // namespace kavro::rinex
