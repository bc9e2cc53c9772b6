#!/usr/bin/env bash
# Peak memory and wall time of the observation output of kavro dorvan and kavro tesmo in each
# output mode, on generated logs of 50, 100 and 200 MB, beside the previous build in the same run
# (interleaved, so that the load of a shared machine falls on both alike):
#   default   RINEX 4.00
#   v304      --outver 3.04
#   v211      --outvero 2.11 (the codes converted)
#   int30     --interval 30 (thinned)
#   stdout    --outobs /dev/stdout into a pipe (the header held back until the last epoch)
# Each run writes the observation file alone, so that the figures are those of the output; dorvan
# is also run with --outnav alone ("first"), whose peak is its first pass's share (what the run
# keeps per message before it converts anything), for the figure of the output beside it.
# Logs: dorvan 1 Hz MSM7 of five systems with ephemerides and 1013s (bench/make_rtcm3_log.cpp,
# "obs"); tesmo 1 Hz epochs with the ephemerides of five systems re-sent every 5 minutes
# (bench/make_binex_log.py, "obsnav", from the 15-minute 1 Hz AGGO file of the real data). Both
# builds' files are compared, header dates and comments aside.
#
# Goals, checked at the largest size (the script exits 1 when one is missed): the new build's peak,
# the whole process's, at most LIMIT_MB (default 40) in every mode, its median time no more than
# SLOWER (default 1.05) times the previous build's, and the same files.
#
# Usage: bench/converter_modes.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   BASE=path/to/the previous build's kavro (default ../kavro-base/build/release/src/cmd/kavro)
#   GEN=path/to/make_rtcm3_log (default build/bench/bench/make_rtcm3_log, built with the bench
#       preset when missing)
#   SIZES="50 100 200" (MB), COMMANDS="dorvan tesmo", MODES="default v304 v211 int30 stdout",
#   RUNS=3 (runs of each side), KAVRO_TESTDATA=shared data folder (default ../shared/data)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository;
# an existing WORKDIR keeps its logs, so that later runs skip the generation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/kavro-converter-modes.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
base=${BASE:-$root/../kavro-base/build/release/src/cmd/kavro}
gen=${GEN:-$root/build/bench/bench/make_rtcm3_log}
data=${KAVRO_TESTDATA:-$root/../shared/data}
sizes=${SIZES:-50 100 200}
commands=${COMMANDS:-dorvan tesmo}
modes=${MODES:-default v304 v211 int30 stdout}
runs=${RUNS:-3}
limit=${LIMIT_MB:-40}
slower=${SLOWER:-1.05}
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x "$base" ] || { echo "previous build not found: $base (set BASE)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# ---- logs ----
for cmd in $commands; do
  for mb in $sizes; do
    if [ "$cmd" = dorvan ]; then
      log=$work/obs-$mb.rtcm3
      [ -s "$log" ] && continue
      if [ ! -x "$gen" ]; then
        (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target make_rtcm3_log >/dev/null)
      fi
      "$gen" obs "$mb" "$log"
    else
      log=$work/obsnav-$mb.bnx
      [ -s "$log" ] && continue
      src=$work/aggo.rnx
      if [ ! -s "$src" ]; then
        crx=$data/crinex3/AGGO00ARG_S_20190250000_15M_01S_MO.crx
        [ -f "$crx" ] || { echo "missing $crx (set KAVRO_TESTDATA)" >&2; exit 1; }
        "$kavro" merge "$crx" -o "$src" >/dev/null 2>&1
      fi
      python3 "$root/bench/make_binex_log.py" "$log" obsnav "$mb" "$src"
    fi
  done
done

# args MODE: the options of a mode, the observation output last.
args() {
  case "$1" in
    default) echo "--outobs o.rnx" ;;
    v304) echo "--outver 3.04 --outobs o.rnx" ;;
    v211) echo "--outvero 2.11 --outobs o.rnx" ;;
    int30) echo "--interval 30 --outobs o.rnx" ;;
    first) echo "--outnav n.rnx" ;;
    *) echo "unknown mode $1" >&2; exit 1 ;;
  esac
}

echo "kavro: $kavro"
echo "base:  $base"
echo "work:  $work ($runs runs of each side, interleaved; wall time median, peak the largest)"
printf '%-6s %-7s %6s  %12s %12s  %9s %9s  %6s %6s  %s\n' command mode MB "base peak MB" "new peak MB" "base s" \
  "new s" peak× time× outputs
failed=0
largest=$(echo $sizes | tr ' ' '\n' | sort -n | tail -1)
for cmd in $commands; do
  list=$modes
  [ "$cmd" = dorvan ] && list="first $modes"
  for mb in $sizes; do
    log=$work/obs-$mb.rtcm3
    [ "$cmd" = tesmo ] && log=$work/obsnav-$mb.bnx
    for mode in $list; do
      rm -rf "$work/t" && mkdir -p "$work/t"
      outputs=
      for r in $(seq "$runs"); do
        for side in base new; do
          bin=$base
          [ "$side" = new ] && bin=$kavro
          out=$work/$side
          rm -rf "$out" && mkdir -p "$out"
          if [ "$mode" = stdout ]; then
            (cd "$out" && timed "$side" /dev/null sh -c "exec \"\$0\" $cmd --outobs /dev/stdout \"\$1\" | cat >o.rnx" \
              "$bin" "$log") >>"$work/t/$side"
          else
            # shellcheck disable=SC2046
            (cd "$out" && timed "$side" /dev/null "$bin" "$cmd" $(args "$mode") "$log") >>"$work/t/$side"
          fi
        done
        [ "$r" = 1 ] && outputs=$(same "$work/base" "$work/new")
      done
      rm -rf "$work/base" "$work/new"
      load_stats "$work/t"
      printf '%-6s %-7s %6s  %12s %12s  %9s %9s  %6s %6s  %s\n' "$cmd" "$mode" "$mb" "${PEAK[base]}" "${PEAK[new]}" \
        "${MED[base]}" "${MED[new]}" "$(ratio "${PEAK[new]}" "${PEAK[base]}")" \
        "$(ratio "${MED[new]}" "${MED[base]}")" "$outputs"
      [ "$mode" = first ] && firstPeak=${PEAK[new]}
      if [ "$mb" = "$largest" ] && [ "$mode" != first ]; then
        if [ "$cmd" = dorvan ]; then
          echo "  dorvan $mode: ${PEAK[new]} MB, of which the first pass ${firstPeak} MB"
        fi
        if awk -v p="${PEAK[new]}" -v l="$limit" 'BEGIN {exit !(p > l)}'; then
          echo "  goal missed: $cmd $mode peaks at ${PEAK[new]} MB, above $limit MB"
          failed=1
        fi
        if awk -v a="${MED[new]}" -v b="${MED[base]}" -v s="$slower" 'BEGIN {exit !(a > b * s)}'; then
          echo "  goal missed: $cmd $mode takes ${MED[new]} s, more than $slower times the previous build's ${MED[base]} s"
          failed=1
        fi
        [ "$outputs" = same ] || { echo "  goal missed: $cmd $mode files differ"; failed=1; }
      fi
    done
  done
done
exit $failed
