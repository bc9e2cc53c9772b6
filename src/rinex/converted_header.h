#pragma once
// The header the converters (RTCM 3, BINEX) start a new RINEX file with: the file type, the
// system and the PGM / RUN BY / DATE fields of the run, before the data fill in the rest.

#include <string>

#include "rinex/nav/nav_header.h"
#include "rinex/obs/obs_header.h"
#include "utils/version_comment.h"

namespace kavro::rinex {

/// Version as given, "N: GNSS NAV DATA" of GPS, the stamp, and the tool line as the one comment
/// (padded to 60 columns). The leap seconds are left to the caller.
RinexNavHeader ConvertedNavHeader(const std::string& version, const utils::HeaderStamp& stamp,
                                  const std::string& versionComment);

/// Version 4.00, "OBSERVATION DATA" of mixed systems, and the stamp.
RinexObsHeader ConvertedObsHeader(const utils::HeaderStamp& stamp);

}  // namespace kavro::rinex
