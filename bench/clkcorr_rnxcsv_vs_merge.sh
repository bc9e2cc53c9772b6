#!/usr/bin/env bash
# kavro clkcorr and kavro rnxcsv beside a plain kavro merge of the same day, in one run: wall
# time and peak memory (GNU time), with the ratios. The goal: correcting a day and exporting it
# as CSV each take at most 3× the time of merging it.
#
# Input: the 24-hour ESBC00DNK Compact RINEX day (.crx.gz, 2020-06-25, six systems, 2880 epochs).
# clkcorr runs its default correction (standard time-tag smoothing); rnxcsv writes the default
# fixed-width observation CSV into one file (per-satellite blocks built on the pool). With
# QCMODE=1 a fourth line times rnxcsv --qcmode with the day's own navigation file (for
# information: the quality check itself dominates it).
#
# Usage: bench/clkcorr_rnxcsv_vs_merge.sh [WORKDIR]
#   RUNS=number of runs of each command, interleaved (default 7); wall times are given as the
#   fastest and the median run.
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro; build it with scripts/setup)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-clkcorr-bench.XXXXXX)}
runs=${RUNS:-7}
qcmode=${QCMODE:-0}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
obs=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
nav=$data/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz
for f in "$obs" "$nav"; do [ -f "$f" ] || { echo "input not found: $f" >&2; exit 1; }; done

# run LABEL CMD...: prints "wall_s peak_MB" of one run.
run() {
  local label=$1
  shift
  timed "$label" /dev/null "$@"
}


echo "kavro: $kavro"
echo "work:  $work"
echo "cpus:  $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg), runs: $runs each, interleaved"
labels="merge clkcorr rnxcsv"
[ "$qcmode" = 1 ] && labels="$labels rnxcsv-qc"
for l in $labels; do : > "$work/$l.txt"; done
for _ in $(seq "$runs"); do
  run merge "$kavro" merge "$obs" -o "$work/merged.rnx" >> "$work/merge.txt"
  run clkcorr "$kavro" clkcorr "$obs" -o "$work/corrected.rnx" >> "$work/clkcorr.txt"
  run rnxcsv "$kavro" rnxcsv "$obs" -o "$work/obs.csv" >> "$work/rnxcsv.txt"
  if [ "$qcmode" = 1 ]; then
    run rnxcsv-qc "$kavro" rnxcsv --qcmode "$obs" "$nav" -o "$work/qc.csv" >> "$work/rnxcsv-qc.txt"
  fi
done
printf '%-10s %10s %10s %10s\n' "" "fastest s" "median s" "peak MB"
read -r mf mm mp < <(stats "$work/merge.txt")
printf '%-10s %10s %10s %10s\n' merge "$mf" "$mm" "$mp"
for l in $labels; do
  [ "$l" = merge ] && continue
  read -r f m p < <(stats "$work/$l.txt")
  printf '%-10s %10s %10s %10s\n' "$l" "$f" "$m" "$p"
done
for l in $labels; do
  [ "$l" = merge ] && continue
  read -r f m _ < <(stats "$work/$l.txt")
  awk -v l="$l" -v a="$m" -v b="$mm" -v c="$f" -v d="$mf" \
    'BEGIN {printf "ratio %s / merge: median %.2f, fastest %.2f (goal: at most 3)\n", l, a / b, c / d}'
done
