#pragma once
// Writing one observation file while it is read: decompression, decoding, clipping,
// formatting and writing overlap, and the header, which depends on what was kept, is settled
// last. The result is byte for byte what reading the whole file and ObsD::Output give.

#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "rinex/obs_data.h"
#include "rinex/obs_writer.h"

namespace kavro::rinex {

/// The caller's steps on the data set, run where the whole-file path runs them.
struct StreamSteps {
  /// With the header read, before the epochs: comments and header values. Must not need the
  /// epochs.
  std::function<void(ObsD&)> Prepare;
  /// With every epoch read, in time order, before clipping (the header's first and last epoch
  /// within the time window).
  std::function<void(ObsD&)> BeforeClip;
};

/// How StreamObsFile ended.
struct StreamResult {
  enum class End {
    Written,     ///< the output was written, or writing failed: Written
    Read,        ///< the file was read but not written (epochs out of time order, another
                 ///< output version, no epochs): Data holds it, Prepare not applied
    NotStarted,  ///< nothing done: the output is not a regular file
  };
  End Ended = End::NotStarted;
  kavro::Status Written;
  Result<ObsD> Data;
};

/// Reads the observation file at path and writes it to outfile as ObsD::Output would with opt,
/// after steps.Prepare and steps.BeforeClip. opt must select no thinning interval, code mask or
/// elevation mask (they need all epochs first); outver is the requested output version ("" for
/// none).
StreamResult StreamObsFile(const std::string& path, const std::string& outfile, const OutOptRinexObs& opt,
                           std::string_view outver, const StreamSteps& steps);

}  // namespace kavro::rinex
