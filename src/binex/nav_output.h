#pragma once
// A RINEX navigation file from decoded BINEX ephemerides.

#include <optional>
#include <string>
#include <vector>

#include "binex/nav_records.h"
#include "common/error.h"
#include "rinex/nav/nav_writer.h"

namespace kavro::binex {

/// Converts navs (in order; empty entries skipped) and writes them as RINEX navigation data of
/// version `version` to outfile (standard output when empty). The header's leap seconds are those
/// in force at the first record's clock time. Errors: "not supported RINEX version '%s'" (nothing
/// is written) and the writer's.
Status OutputRinexNav(const std::vector<std::optional<BinexEphemeris>>& navs, const std::string& outfile,
                      const std::string& version, const rinex::OutOptRinexNav& opt);

}  // namespace kavro::binex
