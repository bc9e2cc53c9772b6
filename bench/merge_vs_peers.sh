#!/usr/bin/env bash
# kavro merge beside its peers on the same inputs, in one run: wall time and peak memory
# (GNU time), with the ratios.
#
#  1. The 24-hour ESBC00DNK Compact RINEX day (.crx.gz) merged to RINEX 3, against the time the
#     reference tool needs just to decompress it: `gzip -dc FILE | CRX2RNX -` when CRX2RNX is on
#     PATH, otherwise `gzip -dc FILE > /dev/null` (gzip alone; the Compact RINEX step is then not
#     in the peer's figure at all, which makes the comparison harder for kavro).
#  2. A RINEX 3 file of at least 200 MB (bench/make_big_obs.sh) rewritten at its own version by
#     kavro merge and by RTKLIB's convbin (`-r rinex`, Debian package rtklib).
#
# Usage: bench/merge_vs_peers.sh [WORKDIR]
#   ONLY_CRX=1 runs the Compact RINEX comparison alone.
#   RUNS=number of runs of each side in the Compact RINEX comparison (default 7); wall times
#   are given as the fastest and the median run.
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro; build it with scripts/setup)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-merge-bench.XXXXXX)}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# run LABEL CMD...: runs the command and prints "LABEL wall_s peak_MB".
run() {
  local label=$1
  shift
  # GNU time gives the peak memory; the wall time is taken in ns around it (its own figure
  # has 10 ms steps), the same way for every side.
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$label failed:" >&2
    tail -5 "$work/stderr.txt" >&2
    return 1
  }
  t1=$(date +%s%N)
  local kb
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  printf '%s %s %s\n' "$label" "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}')" \
    "$(awk -v k="$kb" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')"
}

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1e6}'; }  # decimal MB
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }

echo "kavro: $kavro"
echo "work:  $work"
echo "cpus:  $(nproc)"
echo

# ---- 1. Compact RINEX day ----
runs=${RUNS:-7}
crx=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
[ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA)" >&2; exit 1; }
echo "== 1. ESBC00DNK 24 h .crx.gz ($(mb "$crx") MB) to RINEX 3, $runs runs each, interleaved"
if command -v CRX2RNX >/dev/null; then
  peer="gzip -dc '$crx' | CRX2RNX - > /dev/null"
  peerName="gzip -dc | CRX2RNX -"
else
  echo "(CRX2RNX is not installed here: the peer is gzip alone)"
  peer="gzip -dc '$crx' > /dev/null"
  peerName="gzip -dc > /dev/null"
fi
: >"$work/kavro.runs"
: >"$work/peer.runs"
for _ in $(seq "$runs"); do
  # A new output file each time: replacing an old one would add the freeing of its pages.
  rm -f "$work/esbc.rnx"
  run kavro "$kavro" merge "$crx" -o "$work/esbc.rnx" >>"$work/kavro.runs"
  run peer sh -c "$peer" >>"$work/peer.runs"
done
# stats FILE: "min median max-peak"
stats() {
  sort -k2,2n "$1" | awk '{w[NR] = $2; if ($3 > m) m = $3} END {
    printf "%.4f %.4f %.1f", w[1], (NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2), m }'
}
read -r kmin kmed km <<<"$(stats "$work/kavro.runs")"
read -r pmin pmed pm <<<"$(stats "$work/peer.runs")"
echo "kavro merge            wall min ${kmin} s  median ${kmed} s  peak ${km} MB  output $(mb "$work/esbc.rnx") MB"
echo "$(printf '%-22s' "$peerName") wall min ${pmin} s  median ${pmed} s  peak ${pm} MB"
echo "kavro / peer wall time: min $(ratio "$kmin" "$pmin")  median $(ratio "$kmed" "$pmed")  (goal: below 1)"
echo "kavro peak memory / output size: $(ratio "$km" "$(mb "$work/esbc.rnx")")  (goal: below 1)"
echo

[ -n "${ONLY_CRX:-}" ] && exit 0

# ---- 2. Rewriting a RINEX 3 file of 200 MB or more ----
big=$work/big.rnx
# 27 days: about 217 MB (207 MiB).
[ -f "$big" ] || KAVRO_TESTDATA=$data sh "$root/bench/make_big_obs.sh" "$big" 27 >/dev/null
size=$(mb "$big")
echo "== 2. rewrite of a ${size} MB RINEX 3 file"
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
