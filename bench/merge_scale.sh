#!/usr/bin/env bash
# kavro merge at the scale of a month of data, beside `cat` of the same inputs, in one run:
# wall time and peak memory (GNU time), with the ratios the merge is held to.
#
# Input, generated once into WORKDIR from one real day (the ESBC00DNK Compact RINEX day, 30 s,
# all systems, expanded to RINEX 3 by kavro itself, about 35 MB) with bench/make_big_obs.sh:
#   days/day-00.rnx .. day-29.rnx  30 daily files, each day's epochs shifted by whole days;
#   month.rnx                      the same 30 days as one file (about 1 GB);
#   unordered/day-*.rnx            the 30 daily files with day 15's epochs in reverse order
#                                  (the others linked), a file that is read whole on its own.
#
# Measured, every side once per round, rounds interleaved so that the load of a shared machine
# falls on all sides alike (RUNS rounds, default 5; wall time as fastest and median run, peak
# memory as the largest):
#   cat of the 30 daily files to a file            kavro merge of the 30 daily files -o FILE
#   cat of one day to a file                       kavro merge of that day -o FILE
#                                                  kavro merge of the 30 with one out of order
#   kavro merge of month.rnx to standard output (redirected to a file), as it is,
#     with --interval 300, with --outver 2.11, and cut to its first hour with -s/-e.
# Ratios: 30 files against one day (peak memory) and against cat (wall time); one day against
# cat; the month's variants against one day (peak memory); the first hour against the whole
# month (wall time).
#
# Usage: bench/merge_scale.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_OLD=path/to/another/kavro: measured in the same rounds, its figures and ratios beside
#     the first one's (the "before" of a change); copy the old binary out of the build tree first.
#   RUNS=number of rounds (default 5)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository;
# an existing WORKDIR keeps its input files, so that later runs skip the generation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
old=${KAVRO_OLD:-}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-merge-scale.XXXXXX)}
runs=${RUNS:-5}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "KAVRO_OLD binary not found: $old" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# ---- input ----
crx=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
[ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA)" >&2; exit 1; }
day=$work/esbc-day.rnx
[ -f "$day" ] || "$kavro" merge "$crx" -o "$day" --h.no-inpfiles
[ -f "$work/days/day-29.rnx" ] || SRC=$day SPLIT=1 sh "$root/bench/make_big_obs.sh" "$work/days" 30 >/dev/null
[ -f "$work/month.rnx" ] || SRC=$day sh "$root/bench/make_big_obs.sh" "$work/month.rnx" 30 >/dev/null
days=("$work"/days/day-*.rnx)
one=${days[0]}
if [ ! -f "$work/unordered/day-15.rnx" ]; then
  mkdir -p "$work/unordered"
  for f in "${days[@]}"; do ln -sf "$f" "$work/unordered/$(basename "$f")"; done
  rm -f "$work/unordered/day-15.rnx"
  awk 'body { if (/^>/) n++; ep[n] = ep[n] $0 "\n"; next } { print } /END OF HEADER/ { body = 1 }
       END { for (i = n; i >= 1; i--) printf "%s", ep[i] }' "$work/days/day-15.rnx" >"$work/unordered/day-15.rnx.tmp"
  mv "$work/unordered/day-15.rnx.tmp" "$work/unordered/day-15.rnx"
fi
unordered=("$work"/unordered/day-*.rnx)
# The first hour of the month, as -s/-e take it.
read -r y m d < <(awk '/^>/ {print $2, $3, $4; exit}' "$one")
hourStart="$y/$m/$d 00:00:00"
hourEnd="$y/$m/$d 00:59:59"


echo "kavro:     $kavro"
[ -n "$old" ] && echo "kavro old: $old"
echo "work:      $work"
echo "cpus:      $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input:     30 files of $(mb "$one") MB; month.rnx $(mb "$work/month.rnx") MB; $runs rounds"
echo

# run LABEL OUT CMD...: runs the command with its standard output into OUT and appends
# "wall_s peak_MB" to runs/LABEL. The wall time is taken in ns around GNU time (its own figure
# has 10 ms steps), the same way for every side.
mkdir -p "$work/runs" "$work/out"
rm -f "$work"/runs/*
# run LABEL OUT CMD...: runs the command with its standard output into OUT and appends
# "wall_s peak_MB" to runs/LABEL.
run() {
  local label=$1 out=$2
  shift 2
  # A new output each time: no freeing of an old file's pages. Only a regular file is removed:
  # OUT may be /dev/null, and removing that (as root) leaves every later redirection a plain file.
  [ -f "$out" ] && rm -f "$out"
  rm -f "$work/out/merged.rnx"
  timed "$label" "$out" "$@" >>"$work/runs/$label"
}

# merges PREFIX BINARY: one round of the binary's sides.
merges() {
  local p=$1 k=$2 o=$work/out/merged.rnx s=$work/out/stdout.rnx
  run "$p.files30" /dev/null "$k" merge "${days[@]}" -o "$o"
  run "$p.day" /dev/null "$k" merge "$one" -o "$o"
  run "$p.files30u" /dev/null "$k" merge "${unordered[@]}" -o "$o"
  run "$p.month" "$s" "$k" merge "$work/month.rnx"
  run "$p.month300" "$s" "$k" merge "$work/month.rnx" --interval 300
  run "$p.month211" "$s" "$k" merge "$work/month.rnx" --outver 2.11
  run "$p.hour" "$s" "$k" merge "$work/month.rnx" -s "$hourStart" -e "$hourEnd"
}

for r in $(seq "$runs"); do
  run cat.files30 "$work/out/cat.rnx" cat "${days[@]}"
  run cat.day "$work/out/cat.rnx" cat "$one"
  merges new "$kavro"
  [ -n "$old" ] && merges old "$old"
  echo "round $r done" >&2
done
rm -f "$work"/out/*

load_stats "$work/runs"

printf '%-34s %9s %9s %9s\n' side "min s" "median s" "peak MB"
row() { printf '%-34s %9s %9s %9s\n' "$2" "${MIN[$1]}" "${MED[$1]}" "${PEAK[$1]}"; }
row cat.files30 "cat 30 files"
row cat.day "cat one day"
for p in new old; do
  [ "$p" = old ] && [ -z "$old" ] && continue
  row "$p.files30" "$p: merge 30 files -o"
  row "$p.day" "$p: merge one day -o"
  row "$p.files30u" "$p: merge 30, one out of order"
  row "$p.month" "$p: merge month > stdout"
  row "$p.month300" "$p: merge month --interval 300"
  row "$p.month211" "$p: merge month --outver 2.11"
  row "$p.hour" "$p: merge month, first hour"
done
echo

# wall ratio A B: "min-ratio/median-ratio"
wall() { echo "$(ratio "${MIN[$1]}" "${MIN[$2]}")/$(ratio "${MED[$1]}" "${MED[$2]}")"; }
peak() { ratio "${PEAK[$1]}" "${PEAK[$2]}"; }
cols="new"
[ -n "$old" ] && cols="old new"
printf '%-48s' "ratio (wall: min/median)"
for p in $cols; do printf ' %13s' "$p"; done
printf '  goal\n'
line() {
  local name=$1 goal=$2 fn=$3
  printf '%-48s' "$name"
  for p in $cols; do printf ' %13s' "$("$fn" "$p")"; done
  printf '  %s\n' "$goal"
}
# Each figure as a function of the side's prefix (new, old).
files30Peak() { echo "${PEAK[$1.files30]}"; }
files30PerDay() { peak "$1.files30" "$1.day"; }
files30uPerDay() { peak "$1.files30u" "$1.day"; }
files30Cat() { wall "$1.files30" cat.files30; }
dayCat() { wall "$1.day" cat.day; }
monthPeak() { echo "${PEAK[$1.month]}"; }
monthPerDay() { peak "$1.month" "$1.day"; }
month300Peak() { echo "${PEAK[$1.month300]}"; }
month300PerDay() { peak "$1.month300" "$1.day"; }
month211Peak() { echo "${PEAK[$1.month211]}"; }
month211PerDay() { peak "$1.month211" "$1.day"; }
hourMonth() { wall "$1.hour" "$1.month"; }
line "30 files: peak MB" "< 64" files30Peak
line "30 files: peak / one day's peak" "<= 1.5" files30PerDay
line "30 files: wall / cat of the 30 files" "<= 1.5" files30Cat
line "30 files, one out of order: peak / one day's" "one day read whole" files30uPerDay
line "one day: wall / cat of the day" "< 2" dayCat
line "month > stdout: peak MB" "< 64" monthPeak
line "month > stdout: peak / one day's peak" "<= 1.5" monthPerDay
line "month --interval 300: peak MB" "< 64" month300Peak
line "month --interval 300: peak / one day's peak" "<= 1.5" month300PerDay
line "month --outver 2.11: peak MB" "< 64" month211Peak
line "month --outver 2.11: peak / one day's peak" "<= 1.5" month211PerDay
line "first hour: wall / whole month > stdout" "< 0.1" hourMonth
