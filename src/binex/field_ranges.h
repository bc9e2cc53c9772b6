#pragma once
// The ranges of the fields that say when a record was made: a value outside its field's range is
// no time at all, and a record carrying one is left out, with a warning naming the field, its
// value and its range, rather than dated by wrapping the value into a neighbouring minute, week
// or day.
//
//   time tags (0x7f-05, 0x7e-00)   milliseconds of the minute   0 to 59999
//   time tags (0x00)               quarter-seconds of the minute 0 to 239
//   ephemerides with a week        seconds of week of the clock and ephemeris times 0 to 604799,
//                                  of the transmission time -604800 to 1209599 (counted in the
//                                  week of the clock time, it may fall in the week before or after)
//   GLONASS ephemerides            day number within four years 1 to 1461, time of day and frame
//                                  time 0 to 86399 s, frequency channel -7 to 13

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "binex/byte_reader.h"
#include "binex/nav_records.h"

namespace kavro::binex {

/// The first field of an ephemeris outside its range, as "<field> <value> outside <lo> to <hi>";
/// nullopt when every field lies within.
std::optional<std::string> EphemerisOutOfRange(const BinexEphemeris& e);

/// The milliseconds of the time tag of a 0x7f-05 or 0x7e-00 message (sub-record byte first,
/// minutes and milliseconds after it in record order) when they lie outside 0 to 59999, as
/// EphemerisOutOfRange words it; nullopt when in range or when the message is too short to hold
/// them (its decoder reports that).
std::optional<std::string> TimeTagOutOfRange(std::span<const std::uint8_t> message, ByteOrder order);

/// Whether the quarter-seconds of a 0x00 message (after its 4 bytes of minutes) lie within 0 to
/// 239; true when the message is too short to hold them.
bool SiteTimeInRange(std::span<const std::uint8_t> message);

}  // namespace kavro::binex
