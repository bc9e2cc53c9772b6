#!/usr/bin/env bash
# kavro dorvan beside RTKLIB's convbin (Debian package rtklib) on the same RTCM 3 stream, runs
# interleaved so that the load of a shared machine falls on both alike: wall time (fastest and
# median run) and peak memory, with the ratios. Both write a RINEX 3.04 observation file with
# pseudorange, phase, Doppler and signal strength, and a navigation file, from the same
# a-priori date.
#
# The input is week-rollover-STR17.rtcm3 of the shared data: 19 minutes of 1 Hz MSM7 of GPS,
# GLONASS, Galileo, QZSS and BeiDou with their ephemerides (2.3 MB). HOUR=1 adds a second
# input: the same messages over again, each copy 1126 s later than the one before, up to an
# hour of 1 Hz data (3600 epochs, 7.4 MB), made here by rewriting the time tags.
#
# Usage: bench/dorvan_vs_convbin.sh [WORKDIR]
#   RUNS=number of runs of each side (default 11)
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
data=${KAVRO_TESTDATA:-$root/../shared/data}
work=${1:-$(mktemp -d /tmp/kavro-dorvan-bench.XXXXXX)}
runs=${RUNS:-11}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
command -v convbin >/dev/null || { echo "convbin not found: apt-get install rtklib" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
in=$data/rtcm3/week-rollover-STR17.rtcm3
[ -f "$in" ] || { echo "missing $in (set KAVRO_TESTDATA)" >&2; exit 1; }
apr="2018/07/14 23:50:00"

# run LABEL CMD...: prints "LABEL wall_s peak_MB" of one run.
run() {
  local label=$1 r
  shift
  r=$(timed "$label" /dev/null "$@") || return 1
  echo "$label $r"
}

# hour IN OUT: IN over again until 3600 GPS epochs, the MSM7 time tags of copy k moved by
# k × 1126 s, and all of them two days back so that the hour lies inside one week (across a
# week's end convbin loses half the epochs, which would flatter its time).
hour() {
  PYTHONPATH="$root/scripts" python3 - "$1" "$2" <<'EOF'
import sys
from rtcm3_frames import crc24q, frames
def field(f, pos, n, v=None):  # bits of the payload (after the 3 header bytes)
    x = int.from_bytes(f[3:3 + 8], 'big')
    sh = 64 - pos - n
    if v is None: return (x >> sh) & ((1 << n) - 1)
    x = (x & ~(((1 << n) - 1) << sh)) | (v << sh)
    f[3:3 + 8] = x.to_bytes(8, 'big')
src = list(frames(open(sys.argv[1], 'rb').read()))
out = bytearray()
epochs = 0
for k in range(4):
    for f0 in src:
        f = bytearray(f0)  # each copy from the original frame
        t = field(f, 0, 12)
        if t == 1077:
            if epochs == 3600:
                break
            epochs += 1
        if t in (1077, 1097, 1117, 1127):
            tow = field(f, 24, 30)
            if tow >= 604800000:
                tow -= 1 << 30  # BeiDou just before the week's end, written as a negative number
            field(f, 24, 30, (tow + k * 1126000 - 2 * 86400000) % 604800000)
        elif t == 1087:
            tod = field(f, 27, 27) + k * 1126000
            field(f, 24, 3, 7)  # day of week not given
            field(f, 27, 27, tod % 86400000)
        elif k:
            continue  # ephemerides and station data once
        n = len(f) - 6
        c = crc24q(f[:3 + n])
        f[3 + n:] = c.to_bytes(3, 'big')
        out += f
open(sys.argv[2], 'wb').write(out)
EOF
}

compare() {
  local name=$1 file=$2
  : >"$work/kavro.runs"
  : >"$work/convbin.runs"
  for _ in $(seq "$runs"); do
    rm -f "$work"/k.obs "$work"/k.nav "$work"/c.obs "$work"/c.nav
    run kavro "$kavro" dorvan --aprdate "$apr" --outvero 3.04 --outvern 3.04 --outobs "$work/k.obs" \
      --outnav "$work/k.nav" "$file" >>"$work/kavro.runs"
    run convbin convbin -r rtcm3 -v 3.04 -od -os -tr $apr "$file" -o "$work/c.obs" -n "$work/c.nav" \
      >>"$work/convbin.runs"
  done
  read -r kmin kmed km <<<"$(stats "$work/kavro.runs" 2)"
  read -r cmin cmed cm <<<"$(stats "$work/convbin.runs" 2)"
  echo "== $name ($(mb "$file") MB), $runs runs each, interleaved"
  echo "kavro dorvan  wall min ${kmin} s  median ${kmed} s  peak ${km} MB  obs $(mb "$work/k.obs") MB"
  echo "convbin       wall min ${cmin} s  median ${cmed} s  peak ${cm} MB  obs $(mb "$work/c.obs") MB"
  echo "convbin / kavro wall time: min $(ratio "$cmin" "$kmin")  median $(ratio "$cmed" "$kmed")  (goal: 3 or more)"
  echo
}

echo "kavro: $kavro"
echo "work:  $work"
echo "cpus:  $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
compare "week-rollover-STR17.rtcm3" "$in"
if [ -n "${HOUR:-}" ]; then
  hour "$in" "$work/hour.rtcm3"
  compare "an hour of 1 Hz MSM7" "$work/hour.rtcm3"
fi
