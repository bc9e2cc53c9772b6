#!/usr/bin/env bash
# Peak memory and wall time of kavro dorvan on generated RTCM 3 logs of 50, 100 and 200 MB, of
# two shapes, beside the previous build in the same run (interleaved, so that the load of a
# shared machine falls on both alike):
#   obs  1 Hz MSM7 of five systems with their ephemerides and 1013s (about 46 h at 200 MB)
#   eph  ephemerides alone, as a caster logs them: every record again every minute (about 16
#        days at 200 MB)
# The logs are written by bench/make_rtcm3_log.cpp (the encoders of the tests) into the work
# folder, never into the repository. Both outputs are asked for, into regular files, as a user
# would; the two builds' files are compared (their header dates aside) and the line says whether
# they are the same.
#
# Goals, checked on the largest size: the new build's peak memory at most 100 MB for both
# shapes, its median time no more than the previous build's. The script exits 1 when one is
# missed.
#
# Usage: bench/dorvan_scale.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   BASE=path/to/the previous build's kavro (default ../kavro-base/build/release/src/cmd/kavro)
#   GEN=path/to/make_rtcm3_log (default build/bench/bench/make_rtcm3_log, built with the bench
#       preset when missing)
#   SIZES="50 100 200" (MB), SHAPES="obs eph", RUNS=3 (runs of each side)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/kavro-dorvan-scale.XXXXXX)}
mkdir -p "$work"
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
base=${BASE:-$root/../kavro-base/build/release/src/cmd/kavro}
gen=${GEN:-$root/build/bench/bench/make_rtcm3_log}
sizes=${SIZES:-50 100 200}
shapes=${SHAPES:-obs eph}
runs=${RUNS:-3}
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
[ -x "$base" ] || { echo "previous build not found: $base (set BASE)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
if [ ! -x "$gen" ]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target make_rtcm3_log >/dev/null)
fi

echo "kavro: $kavro"
echo "base:  $base"
echo "work:  $work ($runs runs of each side, interleaved; wall time median, peak the largest)"
printf '%-5s %6s  %12s %12s  %10s %10s  %6s %6s  %s\n' shape MB "base peak MB" "new peak MB" "base s" "new s" \
  peak× time× outputs
failed=0
for shape in $shapes; do
  for mb in $sizes; do
    log=$work/$shape-$mb.rtcm3
    [ -s "$log" ] || "$gen" "$shape" "$mb" "$log"
    rm -rf "$work/t" && mkdir -p "$work/t"
    for r in $(seq "$runs"); do
      for side in base new; do
        bin=$base
        [ "$side" = new ] && bin=$kavro
        out=$work/$side
        rm -rf "$out" && mkdir -p "$out"
        (cd "$out" && timed "$side" /dev/null "$bin" dorvan --outobs o.rnx --outnav n.rnx "$log") >>"$work/t/$side"
      done
      [ "$r" = 1 ] && outputs=$(same "$work/base" "$work/new")
    done
    rm -rf "$work/base" "$work/new"
    load_stats "$work/t"
    printf '%-5s %6s  %12s %12s  %10s %10s  %6s %6s  %s\n' "$shape" "$mb" "${PEAK[base]}" "${PEAK[new]}" \
      "${MED[base]}" "${MED[new]}" "$(ratio "${PEAK[new]}" "${PEAK[base]}")" "$(ratio "${MED[new]}" "${MED[base]}")" \
      "$outputs"
    if [ "$mb" = "${sizes##* }" ]; then
      if awk -v p="${PEAK[new]}" 'BEGIN {exit !(p > 100)}'; then
        echo "  goal missed: peak ${PEAK[new]} MB above 100 MB"
        failed=1
      fi
      if awk -v a="${MED[new]}" -v b="${MED[base]}" 'BEGIN {exit !(a > b)}'; then
        echo "  goal missed: ${MED[new]} s, slower than the previous build's ${MED[base]} s"
        failed=1
      fi
    fi
  done
done
exit $failed
