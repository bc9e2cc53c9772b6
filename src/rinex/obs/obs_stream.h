#pragma once
// Writing one observation file while it is read: decompression, decoding, clipping,
// formatting and writing overlap, and the header, which depends on what was kept, is settled
// last. The result is byte for byte what reading the whole file and ObsD::Output give.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::rinex {

/// How StreamObsFile ended.
struct StreamResult {
  /// True when the output was written (or writing failed: Written says). False when nothing is
  /// written and the file is to be read and written the ordinary way: epochs out of time order,
  /// another output version, no epochs, an unreadable file, an output that is not a regular file.
  bool Done = false;
  kavro::Status Written;
  /// Messages already given that reading the file again from the start gives once more.
  uint64_t Repeated = 0;
};

/// Reads the observation file at path and writes it to outfile as ObsD::Output would with opt,
/// after prepare (the caller's header steps that need no epochs: comments, header values) and
/// with the header's first and last epoch moved into opt's time window as
/// ObsD::ModifyTimeFirstObs/ModifyTimeLastObs do. opt must select no thinning interval, code
/// mask or elevation mask (they need all epochs first); outver is the requested output version
/// ("" for none).
StreamResult StreamObsFile(const std::string& path, const std::string& outfile, const OutOptRinexObs& opt,
                           std::string_view outver, const std::function<void(ObsD&)>& prepare);

}  // namespace kavro::rinex
