#pragma once
// Time tags of BINEX records: minutes since the start of GPS time (1980-01-06 00:00:00) and a
// part of the minute, held as a UTC-labelled Time counted in GPS time (no leap seconds).

#include <cstdint>

#include "common/gnss_time.h"

namespace kavro::binex {

/// 1980-01-06 + minutes + ms milliseconds. Every 32-bit minute count is representable.
inline Time MinutesTime(std::uint32_t minutes, std::int64_t ms) {
  const std::int64_t sec = common::kGpsOriginUnixSec + static_cast<std::int64_t>(minutes) * 60 + ms / 1000;
  return Time::Unix(sec, (ms % 1000) * 1000000);
}

}  // namespace kavro::binex
