#pragma once
// The output options of the commands that write observation or navigation data, made from the
// shared options. Each command takes only the fields it has always taken: an elevation mask or
// an observation-code mask changes what a converter writes and how (whole or streamed).

#include "common/config.h"
#include "common/types.h"
#include "rinex/nav/nav_writer.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::cmd {

/// Which optional fields the observation output options take from the shared ones.
struct ObsOutputFields {
  bool timeSystem = false;                 ///< SysTime from OutSysTime
  const common::ObsTypes* mask = nullptr;  ///< ObsTypes (the command's code mask); null: none
  bool elevationMask = false;              ///< ElmaskVal
};

/// The selection (time window, systems, satellites), SortPRN, Interval and KeepSkippedLLI of opt,
/// and the fields chosen. ElmaskAzEl is left to the caller.
rinex::OutOptRinexObs ObsOutputOptions(const common::CommonConfig& opt, const ObsOutputFields& fields);

/// The selection and SortPRN of opt.
rinex::OutOptRinexNav NavOutputOptions(const common::CommonConfig& opt);

}  // namespace kavro::cmd
