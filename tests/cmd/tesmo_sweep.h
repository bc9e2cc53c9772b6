#pragma once
// A generated sweep of tesmo over everything a BINEX log's dates can vary in: when it starts (every
// 3 h from Saturday 00:00 to Monday 00:00, and a Wednesday), in an ordinary week and in the GPS
// week rollover (2019-04-06/07), how long it runs, how often ephemerides are issued and re-sent,
// which systems it holds, with or without observation epochs, how it is cut into files, pauses
// of days, and one stray record of each kind. Each case is built by the tests' own encoder,
// converted by the built binary, and every epoch, ephemeris and ancillary record written is
// checked against the generator's truth, read back from the RINEX and site-data text with a
// parsing of our own; so are the warnings that name each record left out.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro::testing::tesmo_sweep {

enum class Systems : std::uint8_t { GPS, GLONASS, Galileo, QZSS, BeiDou, SBAS, All };
enum class Layout : std::uint8_t {
  OneFile,       ///< everything in one file, in the order it was logged
  NavThenObs,    ///< ephemerides in one file, observations and site data in another, given in this order
  ObsThenNav,    ///< the same files, the other way round
  SplitSession,  ///< the log cut in two files at the middle of its span
};
enum class Stray : std::uint8_t {
  None,
  EpochMilliseconds,    ///< an observation epoch whose milliseconds field holds 60000
  EpochMinuteZero,      ///< an observation epoch of minute 0 (1980-01-06 00:00)
  EpochYearsAway,       ///< an observation epoch seven years after the log
  EphemerisOutOfRange,  ///< an ephemeris with a time field outside its range
  EphemerisYearsAway,   ///< an ephemeris dated years from the log
  AncillaryOutOfRange,  ///< an ancillary record whose milliseconds field holds 65535
  AncillaryYearsAway,   ///< an ancillary record seven years after the log
};

/// The values of each dimension, in the order of Case's fields.
inline constexpr std::array<int, 10> kDimensions = {2, 18, 4, 2, 3, 7, 2, 4, 5, 8};

/// One log.
struct Case {
  int Week = 0;     ///< 0: the week of Saturday 2024-03-16; 1: the GPS week rollover (Saturday 2019-04-06)
  int Start = 0;    ///< 0-16: Saturday 00:00 + 3 h × Start; 17: Wednesday 12:00 of that week
  int Length = 0;   ///< 6 h, 26 h, 54 h, 8 days
  int Cadence = 0;  ///< ephemerides issued every hour, every half-hour
  int Resend = 0;   ///< each re-sent every minute, every 5 minutes, sent once
  Systems Sys = Systems::GPS;
  bool Observations = true;
  Layout Files = Layout::OneFile;
  int Pause = 0;  ///< none, or 2, 5, 7, 9 days at the middle of the span
  Stray Extra = Stray::None;

  /// The case of the values (one per dimension, each below its kDimensions entry). A log with
  /// nothing dated but its GLONASS ephemerides states no date against which a far record could
  /// be told from the rest: there its stray record is the out-of-range one of the same kind.
  static Case Of(const std::array<int, 10>& v);
  std::string Name() const;
};

/// Every value of every dimension at least once, the heavier combinations (records re-sent every
/// minute beyond 6 h, 8 days re-sent at all) left out: the slice ctest runs, one test per case.
std::vector<Case> Slice();
/// Every week, start and length, each with a covering of every pair of values of the other
/// dimensions.
std::vector<Case> Whole();

/// Builds the log of c into dir, converts it with the built binary and compares; empty when
/// every record written is the truth, else what differs.
std::string Run(const Case& c, const std::filesystem::path& dir);

}  // namespace kavro::testing::tesmo_sweep
