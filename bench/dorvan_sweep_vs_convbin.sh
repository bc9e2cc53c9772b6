#!/usr/bin/env bash
# Checks the dorvan sweep's generator against a peer: the logs of chosen sweep cases converted by
# RTKLIB's convbin (Debian package rtklib) given the true start via -tr, their epochs and records
# set beside the generator's truth. A case whose convbin output matches its truth shows that
# the log says what the truth says, so a failure of kavro there is kavro's.
#
# convbin dates a log from -tr and then from its MSM7 epochs, nothing else: each session of each
# case chosen is therefore converted alone, from one file, with its own start as -tr. It writes
# every re-sent record once, and judges a Keplerian record's week and a GLONASS record's day
# against the time it is at (the last MSM7 epoch, else -tr): sessions without MSM7 longer than a
# day (GLONASS days) or than two days (Keplerian weeks) drift in convbin and are shown, not
# judged ("drift"). A case with a stray runs as well without it: a false or out-of-range stray
# may lead convbin astray ("stray", shown, not judged); its own satellite is left out.
#
# Usage: bench/dorvan_sweep_vs_convbin.sh [dorvan_sweep selection options, e.g. --slice,
#                                          --match TEXT, --every K, --limit N]
#   SWEEP=path/to/dorvan_sweep (default build/bench/bench/dorvan_sweep)
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro; dorvan_sweep runs it as well)
# Exits 1 when a case's convbin output differs from its truth where convbin can judge it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
sweep=${SWEEP:-$root/build/bench/bench/dorvan_sweep}
command -v convbin >/dev/null || { echo "convbin not found: apt-get install rtklib" >&2; exit 1; }
[ -x "$sweep" ] || { echo "dorvan_sweep not found: $sweep" >&2; exit 1; }
work=$(mktemp -d /tmp/kavro-sweep-convbin.XXXXXX)
"$sweep" --kavro "$kavro" --truth --per-session --quiet --work "$work" "$@" >/dev/null || true

failed=0
for dir in "$work"/case*; do
  [ -f "$dir/truth.txt" ] || continue
  # The inputs in command-line order: in1, in2, ... (at most four).
  cat "$dir"/in[0-9].rtcm3 >"$dir/all.rtcm3"
  start=$(awk 'NR == 1 {print $2, $4}' "$dir/truth.txt")  # "2024-03-17 06:00"
  tr=$(date -u -d "${start}" +'%Y/%m/%d %H:%M:%S')
  # shellcheck disable=SC2086
  convbin -r rtcm3 -v 3.04 -tr $tr -o "$dir/cv.obs" -n "$dir/cv.nav" "$dir/all.rtcm3" >/dev/null 2>&1 || true
  line=$(python3 - "$dir" <<'EOF'
import os, sys
d = sys.argv[1]
name = open(os.path.join(d, 'truth.txt')).readline()[2:].strip()
epochs, recs = set(), set()
for l in open(os.path.join(d, 'truth.txt')):
    p = l.split()
    if p[0] == 'epoch': epochs.add(p[1] + ' ' + p[2])
    elif p[0] == 'record': recs.add((p[1], p[2] + ' ' + p[3]))
def civil(f):  # "2024 03 17 06 00 00.0000000" -> "2024-03-17 06:00:00" (".100" past a whole second)
    y, mo, dd, h, mi, s = f.split()[:6]
    ms = round(float(s) * 1000)
    return '%s-%s-%s %02d:%02d:%02d' % (y, mo.zfill(2), dd.zfill(2), int(h), int(mi), ms // 1000) + (
        '.%03d' % (ms % 1000) if ms % 1000 else '')
got_e, got_r = set(), set()
if os.path.exists(os.path.join(d, 'cv.obs')):
    for l in open(os.path.join(d, 'cv.obs'), errors='replace'):
        if l.startswith('> '): got_e.add(civil(l[2:29]))
if os.path.exists(os.path.join(d, 'cv.nav')):
    body = False
    for l in open(os.path.join(d, 'cv.nav'), errors='replace'):
        if not body:
            body = l[60:].startswith('END OF HEADER')
            continue
        if l[:1].isupper() and l[1:3].strip().isdigit() and l[3:4] == ' ' and l[4:8].isdigit():
            got_r.add((l[:3].replace(' ', '0'), civil(l[4:23])))
stray = name.split('stray=')[1] if 'stray=' in name else ''
own = {'far-week': 'G30 E30 J07 C40', '1020-tb96': 'R24', '1020-tb127': 'R24'}.get(stray, '')
got_r = {r for r in got_r if r[0] not in own.split()}
recs = {r for r in recs if r[0] not in own.split()}
length = name.split(' +')[1].split()[0]  # "6h", "26h", "54h", "8d", "150m"
hours = int(length[:-1]) * (24 if length.endswith('d') else 1 / 60 if length.endswith('m') else 1)
systems = name.split()[6]
drifts = 'no-obs' in name and (hours > 48 or ('R' in systems and hours > 24))
same = got_e == epochs and got_r == recs
# A false or out-of-range stray may lead convbin astray; the same session without it is judged.
misleading = stray not in ('', 'lone-1020', 'lone-epoch')
verdict = 'same ' if same else 'drift' if drifts else 'stray' if misleading else 'DIFF '
print('%s epochs %d/%d, records %d/%d (only convbin %d, only truth %d)  %s' % (
    verdict, len(got_e & epochs), len(epochs), len(got_r & recs), len(recs), len(got_r - recs), len(recs - got_r),
    name))
EOF
)
  echo "$line"
  [ "${line:0:4}" = DIFF ] && failed=$((failed + 1))
done
echo
echo "work: $work"
if [ "$failed" -gt 0 ]; then
  echo "$failed cases where convbin and the truth differ"
  exit 1
fi
echo "convbin agrees with the truth wherever it can judge"
