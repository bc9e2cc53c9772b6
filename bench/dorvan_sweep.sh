#!/usr/bin/env bash
# The whole sweep of kavro dorvan over generated RTCM 3 logs: every epoch and record each run
# writes, set beside the true times the generator put in the log (tests/rtcm3/stream_sweep.h).
#
# The first sweep ("full", the default): the product of 36 start times (every 3 h from Saturday
# 00:00 to Monday 00:00 and a Wednesday noon, in a week of 2024 and in the GPS rollover week of
# 2019), 4 lengths (6 h, 26 h, 54 h, 8 days), 6 system sets (G, R, E, J, C alone, all together), 5
# forms of --aprdate (none, the true instant, the true day at 00:00, two days before, two days
# after), with and without MSM7, with and without 1013 (17,280 cases); each case draws its
# ephemeris interval (1 h, 30 min), re-sending (every minute, every 5 minutes, once), GLONASS day
# (given or not), layout (one file, ephemerides and observations apart in either order, each
# session split in two), second session (none, after a pause of 2, 5, 7 or 9 days, a week on at
# the same time of week) and stray message (none or one of eight kinds). Then 1,728 cases of 1013s
# in one session of two: each start, length and system set with MSM7, the first session alone
# sending 1013s ("1013-first") or the later alone ("1013-later"), the rest drawn.
#
# The later dimensions ("edge", tests/rtcm3/sweep_cases.h EdgeSweep), each in loops of its own
# near the week's edge: a set re-sent 1-72 h after its successor took over with the week it had
# when current ("stale"); stale copies sent alone, or with the week of their re-sending, in logs
# of 10 minutes and 2 hours ("stale-only"); week fields of the clock time, as a stream re-encoded from RINEX
# navigation data carries them ("week-of-clock"); GLONASS MSM7 of day 7 ("not known") beside each
# other system's records ("R-dow7"); the week's first set, first sent on Saturday, re-sent 12-60 h
# later ("sunday-late"); MSM7 at 10 Hz to 60 s; lengths of 10 minutes to 15 days; starts at every
# hour of the week; pauses of 1 hour to 28 days; --aprdate weeks or months off; and the examples
# of the known faults ("issue"). A seeded random sweep ("random", --random N --seed S) draws every
# dimension at once. ctest runs a slice of each (tests/cmd/dorvan_sweep_test.cpp); --sweep slice
# and --sweep edge-slice here run the same slices.
#
# Prints one line per failing case (its name, how many epochs and records are wrong, by how much,
# the first example) and a tally by fault, loop, shape and dimension value; exits 1 on any
# failure. Every case is re-run by its name: --case "NAME", or --cases FILE with a name a line.
#
# With BASE, each case runs with that earlier build as well: the counts of both builds, each
# loop's, and every case right with BASE and wrong with KAVRO in a section of its own ("right with
# base, wrong with ..."); the exit status is then 3 when that section is not empty.
#
# Usage: bench/dorvan_sweep.sh [dorvan_sweep options: --sweep full,edge,random, --all,
#                               --random N, --seed S, --case NAME, --cases FILE, --group LOOP,
#                               --jobs N, --match TEXT, --every K, --limit N, --detail N,
#                               --keep, --list, --quiet, --work DIR, --timeout S,
#                               --failures FILE, --regressions FILE]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   SWEEP=path/to/the dorvan_sweep program (default build/bench/bench/dorvan_sweep; built with
#         "cmake --preset bench && cmake --build --preset bench --target dorvan_sweep")
#   BASE=path/to/an earlier kavro, run on the same logs
# The whole of both sweeps beside the last landed build, for instance:
#   BASE=../kavro-base/build/release/src/cmd/kavro bench/dorvan_sweep.sh --all --jobs 3 --quiet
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
if [ -n "$base" ]; then
  [ -x "$base" ] || { echo "BASE binary not found: $base" >&2; exit 1; }
  exec "$sweep" --kavro "$kavro" --base "$base" "$@"
fi
exec "$sweep" --kavro "$kavro" "$@"
