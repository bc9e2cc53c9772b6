#!/usr/bin/env bash
# What kavro dorvan and RTKLIB's convbin (Debian package rtklib) make of the same RTCM 3 logs,
# value by value (bench/rinex_values_diff.py): observations keyed by epoch, satellite and code,
# navigation records by satellite and clock time. Both write RINEX 3.04 with Doppler and signal
# strength and start from the same a-priori date.
#
# The logs are those of the shared data's rtcm3 folder with MSM7 observations or ephemerides.
# week-rollover-STR17.rtcm3 crosses the end of a GPS week, where convbin follows BeiDou's
# wrapped times of week into later weeks: its epochs are compared by time of week only.
#
# Usage: bench/dorvan_values_vs_convbin.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}/rtcm3
work=${1:-$(mktemp -d /tmp/kavro-dorvan-values.XXXXXX)}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's
diff=$root/bench/rinex_values_diff.py

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
command -v convbin >/dev/null || { echo "convbin not found: apt-get install rtklib" >&2; exit 1; }

# file, a-priori date (the log's day where the data state one; any fixed day where they do not)
logs=(
  "GMSD7_20121014.rtcm3|2012/10/14 00:00:00"
  "week-rollover-STR17.rtcm3|2018/07/14 23:50:00"
  "missing-beidou-STR17.rtcm3|2018/07/18 03:00:00"
  "sept.rtcm|2018/01/02 19:00:00"
  "javad.rtcm|2018/07/15 00:00:00"
  "msm7.rtcm|2018/07/15 00:00:00"
  "mixed-msm-legacy.rtcm|2018/07/15 00:00:00"
  "switch-legacy-msm-legacy-msm.rtcm|2018/05/23 12:00:00"
  "pygpsdata-MIXED-RTCM3.log|2021/01/01 00:00:00"
  "pygpsdata-RTCM3.log|2021/01/01 00:00:00"
  "pygpsdata-NTRIP-USCL00CHL0.log|2024/03/16 16:00:00"
  "eph.rtcm|2018/08/03 12:00:00"
  "dropped-packets-STR24.rtcm3|2018/07/12 23:00:00"
  "testglo.rtcm3|2009/12/19 00:00:00"
)

echo "kavro:   $kavro"
echo "convbin: $(convbin 2>&1 | head -1 || true) ($(dpkg-query -W -f='${Version}' rtklib 2>/dev/null || echo '?'))"
echo "work:    $work"
for entry in "${logs[@]}"; do
  name=${entry%%|*}
  apr=${entry#*|}
  in=$data/$name
  [ -f "$in" ] || { echo "missing $in (set KAVRO_TESTDATA)" >&2; exit 1; }
  w=$work/${name%.*}
  mkdir -p "$w"
  "$kavro" dorvan --aprdate "$apr" --outvero 3.04 --outvern 3.04 --outobs "$w/k.obs" --outnav "$w/k.nav" "$in" \
    >/dev/null 2>"$w/kavro.err" || true
  # shellcheck disable=SC2086
  convbin -r rtcm3 -v 3.04 -od -os -tr $apr "$in" -o "$w/c.obs" -n "$w/c.nav" >/dev/null 2>&1 || true
  cobs=$w/c.obs
  cnav=$w/c.nav
  mode=obs
  [ "$name" = week-rollover-STR17.rtcm3 ] && mode=obs-sow
  echo
  echo "=== $name (a-priori date $apr)"
  if [ -s "$w/k.obs" ] || [ -s "${cobs%%+*}" ]; then
    echo "-- observations: A kavro ($(grep -c '^>' "$w/k.obs" 2>/dev/null || echo 0) epochs), B convbin"
    if [ -s "$w/k.obs" ] && [ -s "${cobs%%+*}" ]; then python3 "$diff" "$mode" "$w/k.obs" "$cobs" | awk 'NR == 1 || $1 == "total" || $4 + $5 + $6 > 0'; fi
  fi
  if [ -s "$w/k.nav" ] || [ -s "${cnav%%+*}" ]; then
    echo "-- navigation: A kavro, B convbin"
    if [ -s "$w/k.nav" ] && [ -s "${cnav%%+*}" ]; then python3 "$diff" nav "$w/k.nav" "$cnav"; fi
  fi
done
