#pragma once
// Time tags of BINEX records: minutes since the start of GPS time (1980-01-06 00:00:00) and a
// part of the minute, held as a UTC-labelled Time counted in GPS time (no leap seconds).

#include <cstdint>

#include "common/gtime.h"

namespace kavro::binex {

/// Seconds from 1970-01-01 to 1980-01-06.
inline constexpr std::int64_t kGPSEpochUnix = 315964800;

/// Seconds from 1970-01-01 to 2006-01-01, the start of BeiDou time.
inline constexpr std::int64_t kBDSEpochUnix = 1136073600;

/// origin + week × 604800 s + seconds, the week as stored (no roll-over added), counted in the
/// system's own time scale.
inline Time WeekTime(std::int64_t originUnix, int week, std::int64_t sec) {
  return Time::Unix(originUnix + static_cast<std::int64_t>(week) * 604800 + sec);
}

/// 1980-01-06 + minutes + ms milliseconds. Every 32-bit minute count is representable.
inline Time MinutesTime(std::uint32_t minutes, std::int64_t ms) {
  const std::int64_t sec = kGPSEpochUnix + static_cast<std::int64_t>(minutes) * 60 + ms / 1000;
  return Time::Unix(sec, (ms % 1000) * 1000000);
}

}  // namespace kavro::binex
