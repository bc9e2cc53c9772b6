#pragma once
// Decoded RTCM 3 ephemerides written as one RINEX navigation file.

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_writer.h"
#include "rtcm3/ephemeris.h"
#include "utils/version_comment.h"

namespace kavro::rtcm3 {

/// The navigation data set of the ephemerides (one record per message, in reading order) with
/// its header: version as given, the tool's comment line, and the leap seconds in force at the
/// first record's clock time.
rinex::Ephemeris MakeNavData(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& version,
                             const utils::HeaderStamp& stamp, const std::string& versionComment);

/// MakeNavData, written to outFile (standard output when empty) with opt. Error, with nothing
/// written: version is not a supported RINEX version (the empty text included).
Status OutputRinexNav(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment);

}  // namespace kavro::rtcm3
