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

}  // namespace kavro::testing::sweep
