/*
 * Checks the fields that date a record against their ranges and reports the first field out of
 * range as text. Ranges keeps only the first failure, so every Check after it does nothing and the
 * order of the chained calls decides which field is named. EphemerisOutOfRange chooses the fields
 * by the variant alternative of the ephemeris. TimeTagOutOfRange and SiteTimeInRange read raw
 * message bytes before any decoder has run.
 */
#include "binex/field_ranges.h"

#include <variant>

#include "common/gnss_time.h"
#include "common/log.h"

namespace kavro::binex {

namespace {

constexpr std::int64_t kWeekSeconds = common::kSecondsPerWeek;
constexpr std::int64_t kDaySeconds = common::kSecondsPerDay;

// The first of the named values outside [lo, hi].
struct Ranges {
  std::optional<std::string> out;
  Ranges& Check(const char* field, std::int64_t v, std::int64_t lo, std::int64_t hi) {
    // All values print with %d, for example "frequency channel 14 outside -7 to 13".
    if (!out && (v < lo || v > hi)) out = Sprintf("%s %d outside %d to %d", field, v, lo, hi);
    return *this;
  }
  Ranges& SecondsOfWeek(const char* field, std::int64_t v) { return Check(field, v, 0, kWeekSeconds - 1); }
  // A transmission time is counted in the week of the record's clock time, so it may lie in the
  // week before or after it.
  Ranges& TransmissionTime(std::int64_t v) {
    // That gives -604800 to 1209599 s: one week on either side of the clock time's week.
    return Check("transmission time", v, -kWeekSeconds, 2 * kWeekSeconds - 1);
  }
};

}  // namespace

std::optional<std::string> EphemerisOutOfRange(const BinexEphemeris& e) {
  Ranges r;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, GLOnav>) {
          r.Check("day number", n.GLODayNum, 1, 1461)
              .Check("time of day", n.TimeOfDay, 0, kDaySeconds - 1)
              .Check("frame time", n.Tk, 0, kDaySeconds - 1)
              .Check("frequency channel", n.FcN, -7, 13);
        } else if constexpr (std::is_same_v<T, SBASnav>) {
          r.SecondsOfWeek("seconds of week", n.ToW);
        } else if constexpr (std::is_same_v<T, GALnavLegacy>) {
          r.TransmissionTime(n.ToW).SecondsOfWeek("ephemeris time", n.ToE);
        } else if constexpr (std::is_same_v<T, GPSnav> || std::is_same_v<T, QZSnav>) {
          r.TransmissionTime(n.ToW).SecondsOfWeek("clock time", n.ToC);
        } else {
          // This branch takes every alternative not named above, and checks transmission, clock
          // and ephemeris times in that order.
          r.TransmissionTime(n.ToW).SecondsOfWeek("clock time", n.ToC).SecondsOfWeek("ephemeris time", n.ToE);
        }
      },
      e.Rec());
  return r.out;
}

std::optional<std::string> TimeTagOutOfRange(std::span<const std::uint8_t> message, ByteOrder order) {
  // With fewer than 7 bytes there are no milliseconds to check; the decoder reports the short
  // message.
  if (message.size() < 7) return std::nullopt;
  const std::uint8_t a = message[5], b = message[6];
  // Byte 0 is the sub-record and bytes 1-4 the minutes, so bytes 5-6 hold the milliseconds.
  // Big-endian bytes 0xEA 0x60 give 60000, which is out of range.
  const int ms = order == ByteOrder::BigEndian ? (a << 8) | b : (b << 8) | a;
  return Ranges().Check("milliseconds", ms, 0, 59999).out;
}

// Byte 4 holds quarter-seconds; 240 of them would be a whole minute, 60 s.
bool SiteTimeInRange(std::span<const std::uint8_t> message) { return message.size() < 5 || message[4] < 240; }

}  // namespace kavro::binex
