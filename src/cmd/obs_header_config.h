#pragma once
// The obsheader section of the configuration file, read into the header-values record that the
// observation writers' callers hand to rinex::Update.

#include "rinex/obs/obs_header_values.h"

namespace kavro::cmd {

/// The obsheader keys of the configuration registry; keys absent or unusable leave the record's
/// "not configured" values (an unusable one with a warning).
rinex::ObsHeaderConfig ReadObsHeaderConfig();

}  // namespace kavro::cmd
