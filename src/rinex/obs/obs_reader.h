#pragma once
// Reading one observation file (plain, compressed or Compact RINEX) into a data set.

#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rinex {

/// Reads an observation file; epochs come back in GPS time. Problems inside the data section
/// are warnings; only a file that cannot be opened, classified or whose header cannot be read
/// gives an error.
Result<ObsD> ReadObsFile(const std::string& path);

/// Compact RINEX through the built-in decoder; on error the data set holds nothing usable.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFile(const std::string& path);
/// Compact RINEX through the external decompression command.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFileWithHatanakaDecompCommand(const std::string& path);

}  // namespace kavro::rinex
