#!/usr/bin/env bash
# kavro merge beside its peers on the same inputs, in one run: wall time and peak memory
# (GNU time), with the ratios.
#
#  1. The 24-hour ESBC00DNK Compact RINEX day (.crx.gz) merged to RINEX 3, against the time the
#     reference tool needs just to decompress it: `gzip -dc FILE | CRX2RNX -` when CRX2RNX is on
#     PATH, otherwise `gzip -dc FILE > /dev/null` (gzip alone; the Compact RINEX step is then not
#     in the peer's figure at all, which makes the comparison harder for kavro).
#  2. The same day as plain RINEX 3 (about 35 MB, expanded once by kavro itself) rewritten by
#     kavro merge -o FILE, against `cat` of it to a file.
#  3. A RINEX 3 file of at least 200 MB (bench/make_big_obs.sh) rewritten at its own version by
#     kavro merge and by RTKLIB's convbin (`-r rinex`, Debian package rtklib).
# Sides 1 and 2 run in rounds, every side once per round, so that the load of a shared machine
# falls on all of them alike; the wall times are the fastest and the median run, the peak memory
# the largest.
#
# Usage: bench/merge_vs_peers.sh [WORKDIR]
#   ONLY_CRX=1 runs the comparisons 1 and 2 alone.
#   RUNS=number of rounds of 1 and 2 (default 7).
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro; build it with scripts/setup)
#   KAVRO_OLD=path/to/another/kavro: measured in the same rounds of 1 and 2, its figures and
#     ratios beside the first one's (the "before" of a change); copy the old binary out of the
#     build tree first.
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
old=${KAVRO_OLD:-}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-merge-bench.XXXXXX)}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "KAVRO_OLD binary not found: $old" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# run LABEL CMD...: prints "LABEL wall_s peak_MB" of one run.
run() {
  local label=$1 r
  shift
  r=$(timed "$label" /dev/null "$@") || return 1
  echo "$label $r"
}


echo "kavro: $kavro"
[ -n "$old" ] && echo "old:   $old"
echo "work:  $work"
echo "cpus:  $(nproc)"
echo

# ---- 1 and 2. Compact RINEX day, and the same day as plain RINEX 3 ----
runs=${RUNS:-7}
crx=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
[ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA)" >&2; exit 1; }
day=$work/esbc-day.rnx
[ -f "$day" ] || "$kavro" merge "$crx" -o "$day" --h.no-inpfiles
if command -v CRX2RNX >/dev/null; then
  peer="gzip -dc '$crx' | CRX2RNX - > /dev/null"
  peerName="gzip -dc | CRX2RNX -"
else
  peer="gzip -dc '$crx' > /dev/null"
  peerName="gzip -dc > /dev/null"
fi
echo "== 1. ESBC00DNK 24 h .crx.gz ($(mb "$crx") MB) to RINEX 3, against $peerName"
echo "== 2. the same day as RINEX 3 ($(mb "$day") MB) rewritten, against cat of it to a file"
[ "$peerName" = "gzip -dc > /dev/null" ] &&
  echo "(CRX2RNX is not installed here: the peer of 1 is gzip alone)"
echo "$runs rounds"
mkdir -p "$work/runs"
rm -f "$work"/runs/*
# side LABEL CMD...: one run, its "wall_s peak_MB" appended to runs/LABEL.
side() {
  local label=$1
  shift
  # A new output file each time: replacing an old one would add the freeing of its pages.
  rm -f "$work/out.rnx"
  run "$label" "$@" | cut -d' ' -f2- >>"$work/runs/$label"
}
for _ in $(seq "$runs"); do
  side gzip sh -c "$peer"
  side new.crx "$kavro" merge "$crx" -o "$work/out.rnx"
  [ -n "$old" ] && side old.crx "$old" merge "$crx" -o "$work/out.rnx"
  side cat sh -c "cat '$day' > '$work/out.rnx'"
  side new.day "$kavro" merge "$day" -o "$work/out.rnx"
  [ -n "$old" ] && side old.day "$old" merge "$day" -o "$work/out.rnx"
done
rm -f "$work/out.rnx"
load_stats "$work/runs"
printf '%-26s %9s %9s %9s\n' side "min s" "median s" "peak MB"
row() { printf '%-26s %9s %9s %9s\n' "$2" "${MIN[$1]}" "${MED[$1]}" "${PEAK[$1]}"; }
row gzip "$peerName"
row cat "cat of the day"
for p in new old; do
  [ "$p" = old ] && [ -z "$old" ] && continue
  row "$p.crx" "$p: merge .crx.gz -o"
  row "$p.day" "$p: merge day -o"
done
wall() { echo "min $(ratio "${MIN[$1]}" "${MIN[$2]}")  median $(ratio "${MED[$1]}" "${MED[$2]}")"; }
for p in new old; do
  [ "$p" = old ] && [ -z "$old" ] && continue
  echo "$p: .crx.gz / $peerName wall time: $(wall "$p.crx" gzip)  (goal: below 1)"
  echo "$p: day / cat wall time: $(wall "$p.day" cat)  (goal: below 2)"
  echo "$p: .crx.gz peak memory / output size: $(ratio "${PEAK[$p.crx]}" "$(mb "$day")")  (goal: below 1)"
done
echo

[ -n "${ONLY_CRX:-}" ] && exit 0

# ---- 3. Rewriting a RINEX 3 file of 200 MB or more ----
big=$work/big.rnx
# 27 days: about 217 MB (207 MiB).
[ -f "$big" ] || KAVRO_TESTDATA=$data sh "$root/bench/make_big_obs.sh" "$big" 27 >/dev/null
size=$(mb "$big")
echo "== 3. rewrite of a ${size} MB RINEX 3 file"
read -r _ kw km < <(run kavro "$kavro" merge "$big" -o "$work/big.kavro.rnx")
out=$(mb "$work/big.kavro.rnx")
echo "kavro merge            wall ${kw} s  peak ${km} MB  ($(awk -v s="$size" -v t="$kw" 'BEGIN {printf "%.1f", s / t}') MB/s)  output ${out} MB"
if command -v convbin >/dev/null; then
  read -r _ cw cm < <(run convbin convbin -r rinex -v 3.04 -od -os -o "$work/big.convbin.rnx" "$big")
  echo "convbin -r rinex       wall ${cw} s  peak ${cm} MB  ($(awk -v s="$size" -v t="$cw" 'BEGIN {printf "%.1f", s / t}') MB/s)"
  echo "convbin / kavro wall time: $(ratio "$cw" "$kw")  (goal: 10 or more)"
else
  echo "(convbin is not installed: apt-get install rtklib)"
fi
echo "kavro peak memory / output size: $(ratio "$km" "$out")  (goal: below 1)"
