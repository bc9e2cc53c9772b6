#pragma once
// The cases of the dorvan sweep: every value of every dimension a log can vary in.

#include <cstdint>
#include <string>
#include <vector>

#include "rtcm3/stream_sweep.h"

namespace kavro::testing::sweep {

/// Start times: every 3 h from Saturday 00:00 to Monday 00:00 and a Wednesday noon, in a week of
/// 2024 (Sunday 2024-03-17) and in the GPS rollover week (2047 -> 2048 at 2019-04-07).
std::vector<int64_t> StartTimes();
/// 6 h, 26 h, 54 h, 8 days.
std::vector<int64_t> Lengths();
/// The MSM7 rate kept for a session length: coarse, so that logs stay small.
int64_t Msm7Rate(int64_t length);

/// The full sweep: the product of start, length, systems, --aprdate, with and without MSM7, with
/// and without 1013 (17,280 cases); each of those cases takes the other dimensions (ephemeris
/// interval, re-sending, GLONASS day given, layout, second session, stray) by a fixed
/// pseudo-random draw among the values that make sense for it (no stray in half the cases, one
/// session in a third), so that each of their values meets each value of the product many
/// times. Then 1013s in one session of two: every start, length and system set, with MSM7, in
/// the first session alone and in the later alone (1,728 cases), the rest drawn as above.
std::vector<Case> FullSweep();

/// The slice run by ctest: the cases that show the known faults, and a rotation in which every
/// value of every dimension appears, with small logs.
std::vector<Case> Slice();

/// For each dimension, the values that no case of cases holds ("" when all are covered).
std::string Uncovered(const std::vector<Case>& cases);

// ---- the later dimensions: logs near the week's edge as other receivers and casters make them ----

/// A case and the loop of the sweep it comes from.
struct Listed {
  Case c;
  std::string group;
};

/// The shapes a case holds of those that the later dimensions add: "stale" (a set re-sent after
/// its successor took over), "week-of-clock" (week fields of the clock time), "week-of-resending"
/// (a re-sent set's week field that of its re-sending), "stale-only" (stale copies alone),
/// "R-dow7" (GLONASS epochs of day 7), "sunday-late" (the week's first set re-sent days later);
/// none for a case without them.
std::vector<std::string> ShapesOf(const Case& c);

/// Logs of the kinds that broke where the week turns, each named after what it shows, with the
/// example it comes from.
std::vector<Listed> KnownShapes();

/// The later dimensions, each varied over its values in a loop of its own, with the others fixed
/// as a log near the week's edge holds them: the known shapes, then
///  - "stale": the set current 1, 2, 4, 12, 24 or 72 h before re-sent every 5 minutes beside the
///    current ones, starts every hour from Saturday 18:00 to Sunday 04:00;
///  - "stale-only": the sets current 1, 2, 4 or 24 h before, sent alone or beside the current ones,
///    with the week of their first sending or of their re-sending, in logs of 10 min and 2 h, the
///    same starts;
///  - "week-of-clock": week fields of the clock time, sets sent up to 3 h ahead, the same starts;
///  - "R-dow7": GLONASS epochs of day 7 beside each other system's records, with and without
///    their own MSM7, no 1013 or date given, starts every hour from Saturday 18:00 to Sunday
///    06:00 and a Wednesday noon;
///  - "sunday-late": the week's first set re-sent 12, 24, 36, 48 or 60 h after its first sending
///    on the Saturday;
///  - "rate": MSM7 at 10 Hz, 2 Hz, 1, 5, 10, 30 and 60 s over 10 minutes and an hour;
///  - "length": 10 min to 15 days from every sixth hour of the week;
///  - "start": every hour of the week, week fields of either kind;
///  - "pause": a second session 1 h, 6 h, 1, 3, 14 or 28 days after the first;
///  - "aprdate": a date given 21 or 90 days off.
std::vector<Listed> EdgeSweep();

/// n cases drawing every dimension at once (start at any hour of the week in 2019 or 2024,
/// length, MSM7 rate, systems, ephemeris interval and re-sending, stale sets (alone or not), week field, 1013
/// schedule, the week's first set re-sent, GLONASS epochs of day 7, second session and pause,
/// layout and split files, --aprdate, stray); the same for a seed on every machine.
std::vector<Case> RandomSweep(size_t n, uint64_t seed);

/// The ctest slice of the later dimensions: the known shapes, a case for each value of each later
/// dimension, and small random ones.
std::vector<Case> EdgeSlice();

/// For each later dimension, the values that no case of cases holds ("" when all are covered).
std::string UncoveredLater(const std::vector<Case>& cases);

}  // namespace kavro::testing::sweep
