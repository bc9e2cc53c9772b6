#pragma once
// Duration texts as the configuration file and the tool's messages write them: "300s", "2m0s",
// "1.5h", "-90ms": an optional sign, then one or more decimal numbers, each with a unit
// (ns, us or µs, ms, s, m, h).

#include <string_view>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::utils {

/// A signed sequence of decimal numbers, each with an optional fraction and a unit ("ns", "us",
/// "µs", "ms", "s", "m", "h"): "300s", "1h30m", "-1.5m". "0" alone needs no unit. Errors, with the
/// text quoted: `time: invalid duration "300x1"`, `time: missing unit in duration "300"`,
/// `time: unknown unit "d" in duration "2d"`; a value beyond ±292 years is invalid.
Result<Duration> ParseDuration(std::string_view s);

}  // namespace kavro::utils
