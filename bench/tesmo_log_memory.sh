#!/usr/bin/env bash
# kavro tesmo on BINEX logs of 50, 100 and 200 MB in two shapes: peak memory and wall time, by
# GNU time, with the previous build beside it in the same rounds.
#
# Input, generated once into WORKDIR with bench/make_binex_log.py:
#   obsnav-<MB>.bnx  1-Hz observation epochs (from the 15-minute 1-Hz AGGO file of the real data,
#                    expanded to RINEX by kavro itself, or SRC) with the ephemerides of five
#                    systems among them, each re-sent every 5 minutes;
#   nav-<MB>.bnx     ephemerides only, 134 satellites of five systems, each re-sent every minute.
# Measured, every binary once per round, rounds interleaved (RUNS rounds, default 3): the
# conversion to RINEX 4.00 of both outputs (obsnav: --outobs and --outnav; nav: --outnav).
# Printed per shape, size and binary: median wall seconds, median CPU seconds (user and system),
# largest peak MB; with KAVRO_OLD the ratios new/old and whether the files are equal (the PGM /
# RUN BY / DATE and COMMENT lines aside).
#
# The goals, checked at the end (exit 1 when one is missed): a peak of at most LIMIT_MB (default
# 100) at the largest size for both shapes, and, with KAVRO_OLD, no shape and size taking more
# CPU time than the previous build by more than SLOWER (default 1.05). CPU time, not wall time,
# decides: on a machine shared with other jobs the wall time of one run varies by half.
#
# Usage: bench/tesmo_log_memory.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_OLD=path/to/another/kavro: measured in the same rounds (the "before" of a change)
#   RUNS=number of rounds; SIZES (default "50 100 200"); SHAPES (default "obsnav nav");
#   SRC=RINEX 3 observation file the epochs are made from
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository;
# an existing WORKDIR keeps its inputs, so that later runs skip the generation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
old=${KAVRO_OLD:-}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-tesmo-log.XXXXXX)}
runs=${RUNS:-3}
sizes=${SIZES:-50 100 200}
shapes=${SHAPES:-obsnav nav}
limit=${LIMIT_MB:-100}
slower=${SLOWER:-1.05}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export HOME=$work

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (set KAVRO)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "KAVRO_OLD binary not found: $old" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# ---- inputs ----
src=${SRC:-}
for shape in $shapes; do
  for size in $sizes; do
    f=$work/$shape-$size.bnx
    [ -f "$f" ] && continue
    if [ "$shape" = obsnav ] && [ -z "$src" ]; then
      crx=$data/crinex3/AGGO00ARG_S_20190250000_15M_01S_MO.crx
      [ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA or SRC)" >&2; exit 1; }
      src=$work/aggo.rnx
      [ -f "$src" ] || "$kavro" merge "$crx" -o "$src" >/dev/null 2>&1
    fi
    python3 "$root/bench/make_binex_log.py" "$f" "$shape" "$size" ${src:+"$src"}
  done
done

# ---- runs ----
sides=(new)
[ -n "$old" ] && sides+=(old)
res=$work/results
cpu=$work/cpu
rm -rf "$res" "$cpu"
mkdir -p "$res" "$cpu"
for ((i = 0; i < runs; i++)); do
  for shape in $shapes; do
    for size in $sizes; do
      for s in "${sides[@]}"; do
        bin=$kavro
        [ "$s" = old ] && bin=$old
        out=(--outnav "$work/$s-$shape-$size.nav")
        [ "$shape" = obsnav ] && out+=(--outobs "$work/$s-$shape-$size.obs")
        timed "$s $shape $size" /dev/null "$bin" tesmo "${out[@]}" "$work/$shape-$size.bnx" >>"$res/$s-$shape-$size"
        awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.2f 0\n", u + s}' "$work/time.txt" \
          >>"$cpu/$s-$shape-$size"
      done
    done
  done
done
load_stats "$cpu"
declare -A CPU
for l in "${!MED[@]}"; do CPU[$l]=${MED[$l]}; done
load_stats "$res"

# ---- report ----
failed=0
printf '%-8s %6s %6s %9s %9s %9s\n' shape MB build seconds cpu peakMB
for shape in $shapes; do
  for size in $sizes; do
    inMB=$(mb "$work/$shape-$size.bnx")
    for s in "${sides[@]}"; do
      l="$s-$shape-$size"
      printf '%-8s %6s %6s %9.3f %9.2f %9.1f\n' "$shape" "$inMB" "$s" "${MED[$l]}" "${CPU[$l]}" "${PEAK[$l]}"
    done
  done
done
largest=$(echo $sizes | tr ' ' '\n' | sort -n | tail -1)
for shape in $shapes; do
  p=${PEAK[new-$shape-$largest]}
  if awk -v p="$p" -v l="$limit" 'BEGIN {exit !(p > l)}'; then
    echo "goal missed: $shape at $largest MB peaks at $p MB (limit $limit MB)"
    failed=1
  fi
done
if [ -n "$old" ]; then
  for shape in $shapes; do
    for size in $sizes; do
      same=differ
      for ext in nav obs; do
        a=$work/new-$shape-$size.$ext b=$work/old-$shape-$size.$ext
        [ -f "$b" ] || continue
        cmp -s <(grep -v 'PGM / RUN BY / DATE\|COMMENT' "$a") <(grep -v 'PGM / RUN BY / DATE\|COMMENT' "$b") &&
          same=equal || { same=differ; break; }
      done
      r=$(ratio "${CPU[new-$shape-$size]}" "${CPU[old-$shape-$size]}")
      echo "$shape $size MB new/old: seconds $(ratio "${MED[new-$shape-$size]}" "${MED[old-$shape-$size]}"), cpu $r," \
        "peak $(ratio "${PEAK[new-$shape-$size]}" "${PEAK[old-$shape-$size]}"); files $same"
      if [ "$same" = differ ]; then failed=1; fi
      if awk -v r="$r" -v s="$slower" 'BEGIN {exit !(r > s)}'; then
        echo "goal missed: $shape at $size MB takes $r times the previous build's CPU time"
        failed=1
      fi
    done
  done
fi
exit $failed
