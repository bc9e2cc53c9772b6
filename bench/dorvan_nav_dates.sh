#!/usr/bin/env bash
# The dates kavro dorvan gives the navigation records of every RTCM 3 log of the shared data,
# beside the log's true date and beside RTCM 3 to RINEX by RTKLIB's convbin (Debian package
# rtklib) given that date: per system the number of records and the first and last clock time,
# with and without --aprdate, and whether the GLONASS records carry the clock times convbin
# gives them (convbin resolves a GLONASS day from the time it is given, never from the message's
# four-year interval and day).
#
# The true date of a log is that of its 1013 message or Galileo and BeiDou ephemerides; for the
# logs that have neither it is that of the GPS week the data name (GMSD7: 2012-10-13/14, the
# day in its name; testglo: 2009-12-19). RTCM3EPH01.dat is an NTRIP capture: its HTTP header and
# chunk framing are removed first, in the work folder. A last row puts the first 1020 of R20 of
# eph.rtcm (a four-year interval that names 2002) in front of missing-beidou-STR17.rtcm3; the
# kavro lines also give the observation epochs and the day of the first.
#
# week-rollover-STR17.rtcm3 crosses the end of a GPS week, where convbin follows BeiDou's
# wrapped times of week into later weeks: its records after the week's end are weeks late (the
# GLONASS ones of 2018-07-15 00:15 as 2018-10-21 00:15), so they differ from kavro's there.
#
# Usage: bench/dorvan_nav_dates.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   BASE=path/to/an earlier kavro to show beside it (optional)
#   KAVRO_TESTDATA=shared data folder (default ../shared/data beside the project)
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
base=${BASE:-}
data=${KAVRO_TESTDATA:-$root/../shared/data}/rtcm3
work=${1:-$(mktemp -d /tmp/kavro-dorvan-dates.XXXXXX)}
mkdir -p "$work"
export HOME=$work  # no configuration file of the user's

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (run scripts/setup or set KAVRO)" >&2; exit 1; }
command -v convbin >/dev/null || { echo "convbin not found: apt-get install rtklib" >&2; exit 1; }

# file | true date (the day the data name, at a time of day inside the log)
logs=(
  "GMSD7_20121014.rtcm3|2012/10/14 00:00:00"
  "RTCM3EPH01.dat|2019/02/06 16:55:00"
  "dropped-packets-STR24.rtcm3|2018/07/12 23:40:00"
  "eph.rtcm|2018/08/03 16:00:00"
  "missing-beidou-STR17.rtcm3|2018/07/18 03:15:00"
  "pygpsdata-NTRIP-USCL00CHL0.log|2024/03/13 16:35:00"
  "sept.rtcm|2018/01/02 19:58:00"
  "testglo.rtcm3|2009/12/19 00:00:00"
  "week-rollover-STR17.rtcm3|2018/07/14 23:50:00"
  "R20+missing-beidou-STR17|2018/07/18 03:15:00"
)

# The helpers: unchunk IN OUT, first1020 IN SAT OUT (the first 1020 frame of the slot), and
# summary TRUE_DATE NAV [CONVBIN_NAV] (one line per system, then the GLONASS comparison).
py() {
  PYTHONPATH="$root/scripts" python3 - "$@" <<'EOF'
import collections, datetime, sys
from rtcm3_frames import frames

def unchunk(src, dst):
    d = open(src, 'rb').read()
    d = d[d.index(b'\r\n\r\n') + 4:]
    out = bytearray()
    while d:
        line, d = d.split(b'\r\n', 1)
        n = int(line.split(b';')[0], 16)
        if n == 0: break
        out += d[:n]
        d = d[n + 2:]
    open(dst, 'wb').write(out)

def first1020(src, sat, dst):
    for f in frames(open(src, 'rb').read()):
        if int.from_bytes(f[3:5], 'big') >> 4 == 1020 and (int.from_bytes(f[4:6], 'big') >> 6) & 0x3F == int(sat):
            open(dst, 'wb').write(f)
            return
    sys.exit('no 1020 of slot %s in %s' % (sat, src))

def records(path):
    """(satellite, clock time) of every record of a RINEX 3 or 4 navigation file."""
    out = []
    with open(path, errors='replace') as f:
        for line in f:
            if line[60:].strip() == 'END OF HEADER': break
        for line in f:
            if line[:1].isalpha() and line[1:3].strip().isdigit() and line[3:4] == ' ' and line[4:8].isdigit():
                p = line[4:23].split()
                out.append((line[:3].replace(' ', '0'), datetime.datetime(*map(int, p))))
    return out

def summary(true, nav, peer=None):
    t = datetime.datetime.strptime(true, '%Y/%m/%d %H:%M:%S')
    recs = records(nav)
    by = collections.defaultdict(list)
    for s, e in recs: by[s[0]].append(e)
    parts = []
    for sys_ in 'GRECJSI':
        if sys_ not in by: continue
        es = by[sys_]
        far = sum(abs((e - t).total_seconds()) > 3 * 86400 for e in es)
        parts.append('%s %d %s..%s%s' % (sys_, len(es), min(es).strftime('%Y-%m-%d'), max(es).strftime('%Y-%m-%d'),
                                         ' (%d far)' % far if far else ''))
    line = ', '.join(parts) if parts else 'no records'
    if peer:
        mine = {r for r in recs if r[0][0] == 'R'}
        theirs = {r for r in records(peer) if r[0][0] == 'R'}
        if mine or theirs:
            line += ' | R vs convbin: %d same, %d only kavro, %d only convbin' % (
                len(mine & theirs), len(mine - theirs), len(theirs - mine))
    print(line)

{'unchunk': unchunk, 'first1020': first1020, 'summary': summary}[sys.argv[1]](*sys.argv[2:])
EOF
}

input() {
  case $1 in
    RTCM3EPH01.dat)
      [ -s "$work/RTCM3EPH01.rtcm3" ] || py unchunk "$data/RTCM3EPH01.dat" "$work/RTCM3EPH01.rtcm3"
      echo "$work/RTCM3EPH01.rtcm3" ;;
    R20+missing-beidou-STR17)
      if [ ! -s "$work/R20+missing-beidou.rtcm3" ]; then
        py first1020 "$data/eph.rtcm" 20 "$work/R20.rtcm3"
        cat "$work/R20.rtcm3" "$data/missing-beidou-STR17.rtcm3" >"$work/R20+missing-beidou.rtcm3"
      fi
      echo "$work/R20+missing-beidou.rtcm3" ;;
    *) echo "$data/$1" ;;
  esac
}

# side LABEL BINARY IN OUTDIR TRUE [--aprdate ...]: one kavro run and its summary line.
side() {
  local label=$1 bin=$2 in=$3 w=$4 true=$5
  shift 5
  local obs=""
  rm -f "$w/$label.nav" "$w/$label.obs"
  "$bin" dorvan "$@" --outvern 3.04 --outnav "$w/$label.nav" --outobs "$w/$label.obs" "$in" >/dev/null \
    2>"$w/$label.err" || true
  if [ -s "$w/$label.obs" ]; then
    obs=" | obs $(grep -c '^>' "$w/$label.obs") epochs from $(grep -m1 '^>' "$w/$label.obs" | cut -c3-12 | tr ' ' -)"
  fi
  if [ -s "$w/$label.nav" ]; then
    printf '  %-16s %s%s\n' "$label" "$(py summary "$true" "$w/$label.nav" "$w/convbin.nav")" "$obs"
  else
    printf '  %-16s %s%s\n' "$label" "no navigation file ($(grep -c warning "$w/$label.err") warnings)" "$obs"
  fi
}

echo "kavro:   $kavro"
[ -n "$base" ] && echo "base:    $base"
echo "convbin: $(dpkg-query -W -f='${Version}' rtklib 2>/dev/null || echo '?') (-tr the true date)"
echo "work:    $work"
echo "records per system: count first..last clock time; 'far' = more than 3 days from the true date"
for entry in "${logs[@]}"; do
  name=${entry%%|*}
  true=${entry#*|}
  in=$(input "$name")
  [ -f "$in" ] || { echo "missing $in (set KAVRO_TESTDATA)" >&2; exit 1; }
  w=$work/${name%.*}
  mkdir -p "$w"
  # shellcheck disable=SC2086
  convbin -r rtcm3 -v 3.04 -tr $true "$in" -n "$w/convbin.nav" -o "$w/convbin.obs" >/dev/null 2>&1 || true
  echo
  echo "=== $name (true date $true)"
  printf '  %-16s %s\n' convbin "$(py summary "$true" "$w/convbin.nav")"
  side kavro "$kavro" "$in" "$w" "$true"
  side kavro-aprdate "$kavro" "$in" "$w" "$true" --aprdate "$true"
  if [ -n "$base" ]; then
    side base "$base" "$in" "$w" "$true"
    side base-aprdate "$base" "$in" "$w" "$true" --aprdate "$true"
  fi
done
