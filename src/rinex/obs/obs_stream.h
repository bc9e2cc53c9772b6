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
  /// written and the files are to be read and written the ordinary way: a file whose epochs go
  /// back in time or repeat one, a file without epochs or that cannot be read, a version that
  /// cannot be converted to, thinning of epochs off the whole second.
  bool Done = false;
  kavro::Status Written;
  /// Messages already given that reading the files again from the start gives once more.
  uint64_t Repeated = 0;
};

/// Reads the observation files at paths and writes them to outfile ("" for standard output) as
/// MergeObsFiles and ObsD::Output would with the options that options() gives after prepare (the caller's header steps that
/// need no epochs: comments, header values) and with the header's first and last epoch moved
/// into opt's time window as ObsD::ModifyTimeFirstObs/ModifyTimeLastObs do. Equal epoch times
/// of several files are merged as MergeObsFiles merges them. opt must select no elevation mask
/// (it may need a position estimated from all epochs); outver is the requested output version
/// ("" for none). Reading stops at the first epoch after opt.Etime: the files must be in time
/// order, and what follows is not looked at.
StreamResult StreamObsFiles(const std::vector<std::string>& paths, const std::string& outfile,
                            const std::function<OutOptRinexObs()>& options, std::string_view outver,
                            const std::function<void(ObsD&)>& prepare);

}  // namespace kavro::rinex
