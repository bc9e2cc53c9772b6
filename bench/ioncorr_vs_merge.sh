#!/usr/bin/env bash
# kavro ioncorr beside a plain kavro merge of the same day, in one run: wall time and peak
# memory (GNU time), with the ratio. The goal: correcting a day takes at most 3× the time of
# merging it.
#
# Input: the 24-hour ESBC00DNK Compact RINEX day (.crx.gz, 2020-06-25, six systems) with its
# own broadcast navigation file. No IONEX map of that day is in the shared data, so one is made:
# the CKMG global map of 2021-01-09 (25 hourly maps) with its epochs moved to 2020-06-25, which
# gives every satellite realistic TEC values and pierce points. ioncorr runs with all three
# orders.
#
# Usage: bench/ioncorr_vs_merge.sh [WORKDIR]
#   RUNS=number of runs of each side, interleaved (default 7); wall times are given as the
#   fastest and the median run.
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro; build it with scripts/setup)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-ioncorr-bench.XXXXXX)}
runs=${RUNS:-7}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
obs=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
nav=$data/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz
src=$data/ionex/CKMG0090.21I.gz
for f in "$obs" "$nav" "$src"; do [ -f "$f" ] || { echo "input not found: $f" >&2; exit 1; }; done

# The map of 2021-01-09 as one of 2020-06-25: day 9 becomes 25 June, day 10 (the closing
# midnight map) 26 June; columns 1-36 keep their layout.
inx=$work/ckmg1770.20i
gzip -dc "$src" | awk '
  /EPOCH OF (FIRST|LAST|CURRENT) MAP/ {
    day = substr($0, 13, 6) + 0
    printf "  2020     6%6d%s\n", (day == 9 ? 25 : 26), substr($0, 19)
    next
  }
  { print }' > "$inx"

# run LABEL CMD...: prints "wall_s peak_MB" of one run.
run() {
  local label=$1
  shift
  timed "$label" /dev/null "$@"
}


echo "kavro: $kavro"
echo "work:  $work"
echo "cpus:  $(nproc), runs: $runs each, interleaved"
: > "$work/merge.txt"
: > "$work/ioncorr.txt"
for _ in $(seq "$runs"); do
  run merge "$kavro" merge "$obs" -o "$work/merged.rnx" >> "$work/merge.txt"
  run ioncorr "$kavro" ioncorr -1 -2 -3 "$inx" "$obs" "$nav" -o "$work/corrected.rnx" >> "$work/ioncorr.txt"
done
read -r mf mm mp < <(stats "$work/merge.txt")
read -r if_ im ip < <(stats "$work/ioncorr.txt")
printf '%-10s %10s %10s %10s\n' "" "fastest s" "median s" "peak MB"
printf '%-10s %10s %10s %10s\n' merge "$mf" "$mm" "$mp"
printf '%-10s %10s %10s %10s\n' ioncorr "$if_" "$im" "$ip"
awk -v a="$im" -v b="$mm" -v c="$if_" -v d="$mf" \
  'BEGIN {printf "ratio ioncorr / merge: median %.2f, fastest %.2f (goal: at most 3)\n", a / b, c / d}'
grep -c "" "$work/stderr.txt" | awk '{print "ioncorr diagnostics of the last run: " $1 " lines"}'
