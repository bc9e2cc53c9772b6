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

# run LABEL CMD...: runs the command (through sh -c when it is one string with a pipe) and
# prints "LABEL wall_s peak_MB".
run() {
  local label=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$label failed:" >&2
    tail -5 "$work/stderr.txt" >&2
    return 1
  }
  local wall kb
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time.txt")
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  printf '%s %s %s\n' "$label" "$wall" "$(awk -v k="$kb" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')"
}

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1e6}'; }  # decimal MB
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }

echo "kavro: $kavro"
echo "work:  $work"
echo "cpus:  $(nproc)"
echo

# ---- 1. Compact RINEX day ----
crx=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
[ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA)" >&2; exit 1; }
echo "== 1. ESBC00DNK 24 h .crx.gz ($(mb "$crx") MB) to RINEX 3"
kw=
if r=$(run kavro "$kavro" merge "$crx" -o "$work/esbc.rnx"); then
  read -r _ kw km <<<"$r"
  echo "kavro merge            wall ${kw} s  peak ${km} MB  output $(mb "$work/esbc.rnx") MB"
fi
if command -v CRX2RNX >/dev/null; then
  read -r _ pw pm < <(run peer sh -c "gzip -dc '$crx' | CRX2RNX - > /dev/null")
  echo "gzip -dc | CRX2RNX -   wall ${pw} s  peak ${pm} MB"
else
  echo "(CRX2RNX is not installed here: the peer is gzip alone)"
  read -r _ pw pm < <(run peer sh -c "gzip -dc '$crx' > /dev/null")
  echo "gzip -dc > /dev/null   wall ${pw} s  peak ${pm} MB"
fi
if [ -n "$kw" ]; then
  echo "kavro / peer wall time: $(ratio "$kw" "$pw")  (goal: below 1)"
  echo "kavro peak memory / output size: $(ratio "$km" "$(mb "$work/esbc.rnx")")"
fi
echo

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
