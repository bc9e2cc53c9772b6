#!/usr/bin/env bash
# kavro qc of a 24-hour multi-GNSS day with its navigation file: wall time and peak memory
# (GNU time), interleaved in one run with a reference measured on the same machine at the same
# time, so that the load of a shared machine cancels in the ratio.
#
# The QC tools the users run today are not packaged for Debian (Anubis, BNC; RTKLIB has no
# quality check), so no peer runs here. The reference is kavro merge of the same observation
# file to /dev/null, which reads and writes the whole day: the ratio says what the check costs
# on top of reading the data once. The goals are absolute: under 1 s and under 100 MB (Anubis
# takes about 9 s and 245 MB for this day, BNC about 6.7 s).
#
# Usage: bench/qc_vs_peers.sh [WORKDIR]
#   RUNS=number of runs of each side (default 7); wall times as fastest and median run.
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-qc-bench.XXXXXX)}
runs=${RUNS:-7}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
obs=$data/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz
nav=$data/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz
[ -f "$obs" ] && [ -f "$nav" ] || { echo "missing ESBC00DNK files under $data (set KAVRO_TESTDATA)" >&2; exit 1; }

# run LABEL CMD...: prints "LABEL wall_s peak_MB" of one run.
run() {
  local label=$1 r
  shift
  r=$(timed "$label" "$work/stdout.txt" "$@") || return 1
  echo "$label $r"
}

echo "kavro: $kavro"
echo "cpus:  $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== ESBC00DNK 2020-06-25, 24 h at 30 s, 6 systems, with its mixed navigation file; $runs runs each, interleaved"
for p in kavro merge; do : >"$work/$p.runs"; done
for _ in $(seq "$runs"); do
  run kavro "$kavro" qc "$obs" "$nav" >>"$work/kavro.runs"
  run merge "$kavro" merge "$obs" -o /dev/null >>"$work/merge.runs"
done
read -r kmin kmed kpeak <<<"$(stats "$work/kavro.runs" 2)"
echo "kavro qc               wall min ${kmin} s  median ${kmed} s  peak ${kpeak} MB  (goals: 1 s, 100 MB)"
read -r mmin mmed mpeak <<<"$(stats "$work/merge.runs" 2)"
echo "kavro merge (to null)  wall min ${mmin} s  median ${mmed} s  peak ${mpeak} MB"
echo "qc / merge wall time: min $(ratio "$kmin" "$mmin")  median $(ratio "$kmed" "$mmed")"
