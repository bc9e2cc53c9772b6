#!/usr/bin/env bash
# The whole sweep of kavro dorvan over generated RTCM 3 logs: every epoch and record each run
# writes, set beside the true times the generator put in the log (tests/rtcm3/stream_sweep.h).
# The cases: the product of 36 start times (every 3 h from Saturday 00:00 to Monday 00:00 and a
# Wednesday noon, in a week of 2024 and in the GPS rollover week of 2019), 4 lengths (6 h, 26 h,
# 54 h, 8 days), 6 system sets (G, R, E, J, C alone, all together), 5 forms of --aprdate (none,
# the true instant, the true day at 00:00, two days before, two days after), with and without
# MSM7, with and without 1013 (17,280 cases); each case draws its ephemeris interval (1 h,
# 30 min), re-sending (every minute, every 5 minutes, once), GLONASS day (given or not), layout
# (one file, ephemerides and observations apart in either order, each session split in two),
# second session (none, after a pause of 2, 5, 7 or 9 days, a week on at the same time of week)
# and stray message (none or one of eight kinds). Then 1,728 cases of 1013s in one session of
# two: each start, length and system set with MSM7, the first session alone sending 1013s
# ("1013-first") or the later alone ("1013-later"), the rest drawn. ctest runs a slice of it
# (tests/cmd/dorvan_sweep_test.cpp); --slice here runs the same slice.
#
# Prints one line per failing case (its name, how many epochs and records are wrong, by how much,
# the first example) and a tally by fault and by dimension value; exits 1 on any failure.
#
# Usage: bench/dorvan_sweep.sh [dorvan_sweep options: --slice, --jobs N, --match TEXT,
#                               --every K, --limit N, --detail N, --keep, --list,
#                               --quiet, --work DIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   SWEEP=path/to/the dorvan_sweep program (default build/bench/bench/dorvan_sweep; built with
#         "cmake --preset bench && cmake --build --preset bench --target dorvan_sweep")
#   BASE=path/to/an earlier kavro: the same cases run with it too, its tally shown after (its
#         failures do not change the exit status)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
sweep=${SWEEP:-$root/build/bench/bench/dorvan_sweep}
base=${BASE:-}

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x "$sweep" ] || {
  echo "dorvan_sweep not found: $sweep (cmake --preset bench && cmake --build --preset bench --target dorvan_sweep)" >&2
  exit 1
}

status=0
"$sweep" --kavro "$kavro" "$@" || status=$?
if [ -n "$base" ]; then
  echo
  echo "=== the same cases with $base (not counted)"
  "$sweep" --kavro "$base" --quiet "$@" || true
fi
exit "$status"
