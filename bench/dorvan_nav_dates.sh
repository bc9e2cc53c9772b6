#!/usr/bin/env bash
# The dates kavro dorvan gives the navigation records and the observation epochs of every RTCM 3
# log of the shared data, checked against the log's true date, beside RTCM 3 to RINEX by
# RTKLIB's convbin (Debian package rtklib) given that date.
#
# Each log runs without --aprdate (where its data date it), with the true day as a date-only
# --aprdate ("yyyy/mm/dd 00:00:00"), with that day two days earlier and two days later, and with
# the true instant. Every record and epoch is set beside its true time, worked out here from the
# frames themselves and the log's true instant (all logs are shorter than a day, their records
# at most a few days old): a time of week (MSM7 epochs, Keplerian clock times) on the day nearest
# that instant, a GLONASS time of day (tb, an MSM7 epoch whose day is not given) likewise. A row
# fails ("FAR") when any record or epoch lies more than an hour from its true time, or when the
# number of records differs; the script exits 1 when a row fails.
#
# True instants: the 1013 messages of a log, or its Galileo and BeiDou ephemerides; for the logs
# without either that of the GPS week the data name (GMSD7: 2012-10-13/14, the day in its name;
# testglo: 2009-12-18 23:05 UTC, the GLONASS frame times), or the NMEA lines between the frames
# (pygpsdata MIXED and RTCM3: 2022-02-08 08:42). Three logs state no date at all (javad,
# msm7, mixed-msm-legacy): their rows give a day of the weekday the data name, and only the rows
# with a date given are checked. RTCM3EPH01.dat is an NTRIP capture: its HTTP header and chunk
# framing are removed first, in the work folder. Derived inputs: the first 1020 of R20 of
# eph.rtcm (a four-year interval that names 2002) in front of missing-beidou-STR17.rtcm3, and the
# ephemerides alone and the GLONASS messages alone of week-rollover-STR17.rtcm3.
#
# week-rollover-STR17.rtcm3 crosses the end of a GPS week, where convbin follows BeiDou's
# wrapped times of week into later weeks: its records after the week's end are weeks late (the
# GLONASS ones of 2018-07-15 00:15 as 2018-10-21 00:15), so they differ from kavro's there.
#
# Usage: bench/dorvan_nav_dates.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   BASE=path/to/an earlier kavro to show beside it (optional; its rows are shown, not counted)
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

# file | true instant (UTC, inside the log) | "dated" when the data state their date, else "undated"
logs=(
  "GMSD7_20121014.rtcm3|2012/10/14 00:00:00|dated"
  "RTCM3EPH01.dat|2019/02/06 16:55:00|dated"
  "dropped-packets-STR24.rtcm3|2018/07/12 23:40:00|dated"
  "eph.rtcm|2018/08/03 16:00:00|dated"
  "geo++_LEI.rtcm|2018/01/10 17:49:00|dated"
  "javad.rtcm|2018/01/02 19:35:00|undated"
  "missing-beidou-STR17.rtcm3|2018/07/18 03:16:00|dated"
  "mixed-msm-legacy.rtcm|2018/01/04 09:03:00|undated"
  "msm7.rtcm|2018/01/05 09:35:00|undated"
  "piksi-5Hz.rtcm3|2018/01/05 00:00:00|undated"
  "pygpsdata-MIXED-RTCM3.log|2022/02/08 08:42:00|undated"
  "pygpsdata-NTRIP-USCL00CHL0.log|2024/03/13 16:35:00|dated"
  "pygpsdata-RTCM3.log|2022/02/08 08:42:00|undated"
  "sept.rtcm|2018/01/02 19:58:00|dated"
  "switch-legacy-msm-legacy-msm.rtcm|2018/05/23 13:50:00|dated"
  "testglo.rtcm3|2009/12/18 23:05:00|dated"
  "week-rollover-STR17.rtcm3|2018/07/14 23:55:00|dated"
  "R20+missing-beidou-STR17|2018/07/18 03:16:00|dated"
  "ephemerides of week-rollover-STR17|2018/07/14 23:55:00|dated"
  "GLONASS of week-rollover-STR17|2018/07/14 23:55:00|undated"
)

# The helpers: unchunk IN OUT; first1020 IN SAT OUT (the first 1020 frame of the slot); only IN
# TYPES OUT (the frames of the given message numbers); summary TRUE NAV [CONVBIN_NAV] (one line
# per system, then the GLONASS comparison); check INPUT TRUE NAV OBS (the records and epochs
# beside their true times).
py() {
  PYTHONPATH="$root/scripts" python3 - "$@" <<'EOF'
import bisect, collections, datetime, os, sys
from rtcm3_frames import frames

D = datetime.datetime
TD = datetime.timedelta
GPS0, GAL0, BDS0 = D(1980, 1, 6), D(1999, 8, 22), D(2006, 1, 1)
WEEK, DAY, HOUR = TD(weeks=1), TD(days=1), TD(hours=1)

def leap(t):
    """GPS - UTC, s, at UTC time t."""
    for since, s in ((D(2017, 1, 1), 18), (D(2015, 7, 1), 17), (D(2012, 7, 1), 16), (D(2009, 1, 1), 15),
                     (D(2006, 1, 1), 14)):
        if t >= since:
            return s
    return 13

def nearest(into, period, origin, ref):
    """The instant origin + into + k * period nearest ref."""
    t = origin + into
    return t + period * round((ref - t) / period)

def message(f):
    return int.from_bytes(f[3:5], 'big') >> 4

class Bits:
    def __init__(s, b): s.b, s.p = b, 0
    def u(s, n):
        v = 0
        for _ in range(n):
            byte = s.b[s.p // 8] if s.p // 8 < len(s.b) else 0
            v = (v << 1) | ((byte >> (7 - s.p % 8)) & 1)
            s.p += 1
        return v
    def skip(s, n): s.p += n

def truth(path, true):
    """(records: satellite -> true clock times, epochs: sorted true epochs in GPS time)."""
    recs, epochs = collections.defaultdict(list), set()
    gps_true = true + TD(seconds=leap(true))
    for f in frames(open(path, 'rb').read()):
        r = Bits(f[3:-3])
        t = r.u(12)
        if t in (1077, 1087, 1097, 1117, 1127):
            r.u(12)
            if t == 1087:
                day, tod = r.u(3), r.u(27)
                if day == 7:
                    utc = nearest(TD(milliseconds=tod) - 3 * HOUR, DAY, D(2000, 1, 1), true)
                else:
                    utc = nearest(TD(days=day, milliseconds=tod) - 3 * HOUR, WEEK, GPS0, true)
                epochs.add(utc + TD(seconds=leap(utc)))
            else:
                tow = r.u(30)
                if tow >= 604800000:
                    tow -= 1 << 30  # a time of week just before the week's end, written wrapped
                shift = TD(seconds=14) if t == 1127 else TD(0)
                epochs.add(nearest(TD(milliseconds=tow) + shift, WEEK, GPS0, gps_true))
        elif t in (1019, 1044, 1042, 1045, 1046):
            if t == 1019:
                sat = 'G%02d' % r.u(6); r.u(10); r.skip(4 + 2 + 14 + 8); sow = r.u(16) * 16; origin = GPS0
            elif t == 1044:
                sat = 'J%02d' % r.u(4); sow = r.u(16) * 16; origin = GPS0
            elif t == 1042:
                sat = 'C%02d' % r.u(6); r.u(13); r.skip(4 + 14 + 5); sow = r.u(17) * 8; origin = BDS0
            else:
                sat = 'E%02d' % r.u(6); r.u(12); r.skip(10 + 8 + 14); sow = r.u(14) * 60; origin = GAL0
            if sat[1:] == '00':
                continue
            bds = TD(seconds=14) if t == 1042 else TD(0)
            recs[sat].append(nearest(TD(seconds=sow), WEEK, origin, gps_true - bds))
        elif t == 1020:
            slot = r.u(6); r.skip(5 + 1 + 1 + 2 + 12 + 1 + 1); tb = r.u(7)
            if slot:
                recs['R%02d' % slot].append(nearest(TD(seconds=tb * 900) - 3 * HOUR, DAY, D(2000, 1, 1), true))
    return recs, sorted(epochs)

def records(path):
    """(satellite, clock time) of every record of a RINEX 3 or 4 navigation file."""
    out = []
    with open(path, errors='replace') as f:
        for line in f:
            if line[60:].strip() == 'END OF HEADER': break
        for line in f:
            if line[:1].isalpha() and line[1:3].strip().isdigit() and line[3:4] == ' ' and line[4:8].isdigit():
                p = line[4:23].split()
                out.append((line[:3].replace(' ', '0'), D(*map(int, p))))
    return out

def obs_epochs(path):
    out = []
    with open(path, errors='replace') as f:
        for line in f:
            if line.startswith('> '):
                p = line[2:29].split()
                out.append(D(*map(int, p[:5])) + TD(seconds=float(p[5])))
    return out

def check(path, true, nav, obs):
    t = D.strptime(true, '%Y/%m/%d %H:%M:%S')
    want, want_epochs = truth(path, t)
    parts, far = [], 0
    if os.path.exists(nav) and os.path.getsize(nav):
        got = collections.defaultdict(list)
        for s, e in records(nav): got[s].append(e)
        n = sum(len(v) for v in got.values())
        bad = 0
        for s in set(got) | set(want):
            a, b = sorted(got.get(s, [])), sorted(want.get(s, []))
            bad += abs(len(a) - len(b)) + sum(abs(x - y) > HOUR for x, y in zip(a, b))
        parts.append('records %d%s' % (n, ' (%d far)' % bad if bad else ''))
        far += bad
    elif want:
        parts.append('records 0 of %d' % sum(len(v) for v in want.values()))
        far += 1
    if os.path.exists(obs) and os.path.getsize(obs):
        got = obs_epochs(obs)
        bad = 0
        for e in got:
            i = bisect.bisect_left(want_epochs, e)
            near = [abs(e - want_epochs[j]) for j in (i - 1, i) if 0 <= j < len(want_epochs)]
            bad += not near or min(near) > HOUR
        parts.append('epochs %d from %s%s' % (len(got), got[0].strftime('%Y-%m-%d %H:%M') if got else '-',
                                              ' (%d far)' % bad if bad else ''))
        far += bad
    print(('FAR  ' if far else 'ok   ') + (', '.join(parts) if parts else 'no output'))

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
        if message(f) == 1020 and (int.from_bytes(f[4:6], 'big') >> 6) & 0x3F == int(sat):
            open(dst, 'wb').write(f)
            return
    sys.exit('no 1020 of slot %s in %s' % (sat, src))

def only(src, types, dst):
    keep = {int(x) for x in types.split(',')}
    open(dst, 'wb').write(b''.join(f for f in frames(open(src, 'rb').read()) if message(f) in keep))

def summary(true, nav, peer=None):
    t = D.strptime(true, '%Y/%m/%d %H:%M:%S')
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
    if peer and os.path.exists(peer):
        mine = {r for r in recs if r[0][0] == 'R'}
        theirs = {r for r in records(peer) if r[0][0] == 'R'}
        if mine or theirs:
            line += ' | R vs convbin: %d same, %d only kavro, %d only convbin' % (
                len(mine & theirs), len(mine - theirs), len(theirs - mine))
    print(line)

{'unchunk': unchunk, 'first1020': first1020, 'only': only, 'summary': summary, 'check': check}[sys.argv[1]](
    *sys.argv[2:])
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
    "ephemerides of week-rollover-STR17")
      [ -s "$work/week-rollover-eph.rtcm3" ] ||
        py only "$data/week-rollover-STR17.rtcm3" 1019,1020,1042,1044,1045,1046 "$work/week-rollover-eph.rtcm3"
      echo "$work/week-rollover-eph.rtcm3" ;;
    "GLONASS of week-rollover-STR17")
      [ -s "$work/week-rollover-glo.rtcm3" ] ||
        py only "$data/week-rollover-STR17.rtcm3" 1087,1020 "$work/week-rollover-glo.rtcm3"
      echo "$work/week-rollover-glo.rtcm3" ;;
    *) echo "$data/$1" ;;
  esac
}

failed=0
# row LABEL BINARY IN OUTDIR TRUE COUNTED [--aprdate ...]: one kavro run and its lines.
row() {
  local label=$1 bin=$2 in=$3 w=$4 true=$5 counted=$6 verdict
  shift 6
  rm -f "$w/$label.nav" "$w/$label.obs"
  "$bin" dorvan "$@" --outvern 3.04 --outnav "$w/$label.nav" --outobs "$w/$label.obs" "$in" >/dev/null \
    2>"$w/$label.err" || true
  verdict=$(py check "$in" "$true" "$w/$label.nav" "$w/$label.obs")
  [ "$counted" = yes ] || verdict="     ${verdict:5}"
  printf '  %-22s %s\n' "$label" "$verdict"
  if [ -s "$w/$label.nav" ]; then
    printf '  %-22s %s\n' "" "$(py summary "$true" "$w/$label.nav" "$w/convbin.nav")"
  fi
  if [ "$counted" = yes ] && [ "${verdict:0:3}" = FAR ]; then failed=$((failed + 1)); fi
}

day() { date -u -d "${1:0:10} $2 days" +%Y/%m/%d; }

echo "kavro:   $kavro"
[ -n "$base" ] && echo "base:    $base"
echo "convbin: $(dpkg-query -W -f='${Version}' rtklib 2>/dev/null || echo '?') (-tr the true instant)"
echo "work:    $work"
echo "ok/FAR: every record and epoch within an hour of its true time, as many records as the log holds"
echo "records per system: count first..last clock time; 'far' = more than 3 days from the true instant"
for entry in "${logs[@]}"; do
  IFS='|' read -r name true dated <<<"$entry"
  in=$(input "$name")
  [ -f "$in" ] || { echo "missing $in (set KAVRO_TESTDATA)" >&2; exit 1; }
  n=${name// /-}
  w=$work/${n%.*}
  mkdir -p "$w"
  # shellcheck disable=SC2086
  convbin -r rtcm3 -v 3.04 -tr $true "$in" -n "$w/convbin.nav" -o "$w/convbin.obs" >/dev/null 2>&1 || true
  echo
  if [ "$dated" = dated ]; then
    echo "=== $name (true instant $true UTC)"
  else
    echo "=== $name (the data state no date; $true UTC taken as true)"
  fi
  if [ -s "$w/convbin.nav" ]; then printf '  %-22s %s\n' convbin "$(py summary "$true" "$w/convbin.nav")"; fi
  d=${true:0:10}
  if [ "$dated" = dated ]; then
    row "no --aprdate" "$kavro" "$in" "$w" "$true" yes
  else
    row "no --aprdate" "$kavro" "$in" "$w" "$true" no
  fi
  row "--aprdate day" "$kavro" "$in" "$w" "$true" yes --aprdate "$d 00:00:00"
  row "--aprdate day-2" "$kavro" "$in" "$w" "$true" yes --aprdate "$(day "$d" -2) 00:00:00"
  row "--aprdate day+2" "$kavro" "$in" "$w" "$true" yes --aprdate "$(day "$d" 2) 00:00:00"
  row "--aprdate instant" "$kavro" "$in" "$w" "$true" yes --aprdate "$true"
  if [ -n "$base" ]; then
    row "base, no --aprdate" "$base" "$in" "$w" "$true" no
    row "base, --aprdate day" "$base" "$in" "$w" "$true" no --aprdate "$d 00:00:00"
  fi
done
echo
if [ "$failed" -eq 0 ]; then
  echo "every row green"
else
  echo "$failed rows with records or epochs far from their true time"
  exit 1
fi
