#pragma once
// Reading one observation file (plain, compressed or Compact RINEX) into a data set.

#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_scanner.h"

namespace kavro::rinex {

/// Reads an observation file; epochs come back in GPS time. Problems inside the data section
/// are warnings; only a file that cannot be opened, classified or whose header cannot be read
/// gives an error.
Result<ObsD> ReadObsFile(const std::string& path);

/// Compact RINEX through the built-in decoder; on error the data set holds nothing usable.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFile(const std::string& path);
/// Compact RINEX through the external decompression command; the event records passed over are
/// added to *events when given.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFileWithHatanakaDecompCommand(const std::string& path,
                                                                                     EventRecords* events = nullptr);

}  // namespace kavro::rinex
