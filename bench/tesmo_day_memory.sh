#!/usr/bin/env bash
# kavro tesmo on a BINEX day of 1-Hz observation epochs: peak memory against the input's size,
# and wall time, by GNU time, in one run.
#
# Input, generated once into WORKDIR with bench/make_binex_day.py:
#   day.bnx   86400 epochs of 0x7f-05 records, one a second. From SRC when it is given (a BINEX
#             file: its own 0x7f-05 records with their times moved; or a RINEX 3 observation
#             file), else from the 15-minute 1-Hz AGGO file of the real data (GPS, GLONASS,
#             Galileo, BeiDou; about 33 satellites with up to four signals each), expanded to
#             RINEX by kavro itself: about 89 MB.
# Measured, every binary once per round, rounds interleaved (RUNS rounds, default 3): the
# conversion to RINEX 4.00 (the default path) and to RINEX 2.11 (the path that holds the whole
# data set). Printed per binary and case: median wall seconds, largest peak MB, peak / input;
# with KAVRO_OLD the ratios of the two binaries, and whether their files are equal (the PGM /
# RUN BY / DATE line aside).
#
# Usage: bench/tesmo_day_memory.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_OLD=path/to/another/kavro: measured in the same rounds (the "before" of a change)
#   RUNS=number of rounds; SRC=file the day is made from
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository;
# an existing WORKDIR keeps its input, so that later runs skip the generation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
old=${KAVRO_OLD:-}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-tesmo-day.XXXXXX)}
runs=${RUNS:-3}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export HOME=$work

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (set KAVRO)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "KAVRO_OLD binary not found: $old" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# ---- input ----
day=$work/day.bnx
if [ ! -f "$day" ]; then
  src=${SRC:-}
  if [ -z "$src" ]; then
    crx=$data/crinex3/AGGO00ARG_S_20190250000_15M_01S_MO.crx
    [ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA or SRC)" >&2; exit 1; }
    src=$work/aggo.rnx
    "$kavro" merge "$crx" -o "$src" >/dev/null 2>&1
  fi
  python3 "$root/bench/make_binex_day.py" "$day" "$src" 86400
fi
inMB=$(awk -v b="$(stat -c %s "$day")" 'BEGIN {printf "%.1f", b / 1e6}')

# ---- runs ----
sides=(new)
[ -n "$old" ] && sides+=(old)
cases=(v4 v2)
res=$work/results
rm -rf "$res"
mkdir -p "$res"
for ((i = 0; i < runs; i++)); do
  for c in "${cases[@]}"; do
    for s in "${sides[@]}"; do
      bin=$kavro
      [ "$s" = old ] && bin=$old
      ver=4
      [ "$c" = v2 ] && ver=2.11
      timed "$s $c" /dev/null "$bin" tesmo --outvero "$ver" --outobs "$work/$s-$c.rnx" "$day" >>"$res/$s-$c"
    done
  done
done
load_stats "$res"

# ---- report ----
echo "input: $day, $inMB MB"
printf '%-28s %9s %9s %12s\n' case seconds peakMB peak/input
for s in "${sides[@]}"; do
  name=$kavro
  [ "$s" = old ] && name=$old
  for c in "${cases[@]}"; do
    l="$s-$c"
    printf '%-28s %9.3f %9.1f %12s\n' "$(basename "$name") $c" "${MED[$l]}" "${PEAK[$l]}" "$(ratio "${PEAK[$l]}" "$inMB")"
  done
done
if [ -n "$old" ]; then
  for c in "${cases[@]}"; do
    same=differ
    cmp -s <(grep -v 'PGM / RUN BY / DATE' "$work/new-$c.rnx") <(grep -v 'PGM / RUN BY / DATE' "$work/old-$c.rnx") && same=equal
    echo "$c new/old: seconds $(ratio "${MED[new-$c]}" "${MED[old-$c]}"), peak $(ratio "${PEAK[new-$c]}" "${PEAK[old-$c]}"); files $same"
  done
fi
