#pragma once
// RTCM 3 station and system-parameter messages: 1005 and 1006 (antenna reference point) and
// 1013 (system parameters, with the date of the stream).

#include <cstdint>
#include <optional>

#include "common/gtime.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

/// Antenna reference point of a reference station.
struct StationARP {
  uint64_t StationID = 0;
  double X = 0, Y = 0, Z = 0;  ///< ECEF, m
  double Height = 0;           ///< antenna height, m (1006 only)
};

/// 1005; br stands just after the message number.
StationARP Decode1005(utils::BitReader& br);
/// 1006: 1005 followed by the antenna height.
StationARP Decode1006(utils::BitReader& br);
/// 1013: the date it names (UTC, leap seconds of the message not applied); nullopt when its
/// modified Julian day is 0 (not given).
std::optional<Time> Decode1013(utils::BitReader& br);

}  // namespace kavro::rtcm3
