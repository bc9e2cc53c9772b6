#!/usr/bin/env python3
"""Makes nav_rtklib_esbc.csv: satellite positions and clocks computed by RTKLIB (rnx2rtkp
2.4.3 b34, Debian package rtklib) from the ESBC00DNK navigation file of 2020-06-25.

One broadcast record per satellite is kept (the healthy record whose epoch is nearest to
12:00, Galileo I/NAV), so that RTKLIB and kavro evaluate the same record. A synthetic
observation file with one pseudorange per satellite at five epochs makes rnx2rtkp compute
the positions; its trace (level 4) lists each satellite's position and clock at the signal
transmission time it used. Run from the project root:

    python3 tests/testdata/rinex/make_rtklib_reference.py ../shared/data
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta

data = sys.argv[1] if len(sys.argv) > 1 else "../shared/data"
nav_path = os.path.join(data, "nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz")
out_csv = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nav_rtklib_esbc.csv")

lines = gzip.open(nav_path, "rt").read().splitlines()
hend = next(i for i, l in enumerate(lines) if l[60:].startswith("END OF HEADER"))
header = lines[: hend + 1]
recs = []
i = hend + 1
while i < len(lines):
    l = lines[i]
    if not l.strip():
        i += 1
        continue
    n = {"R": 4, "S": 4}.get(l[0], 8)
    if l[0] == "R" and i + 4 < len(lines) and lines[i + 4].startswith("    "):
        n = 5
    recs.append(lines[i : i + n])
    i += n


def fnum(s):
    s = s.strip().replace("D", "E")
    return float(s) if s else 0.0


noon = datetime(2020, 6, 25, 12, 0, 0)
best = {}
for r in recs:
    sat = r[0][:3]
    if sat[0] not in "GRECJ":
        continue
    toc = datetime.strptime(r[0][4:23], "%Y %m %d %H %M %S")
    if sat[0] == "R":
        health = fnum(r[1][61:80])
        target = noon + timedelta(minutes=15) - timedelta(seconds=18)
    else:
        health = fnum(r[6][23:42])
        target = noon
        if sat[0] == "E" and not (int(fnum(r[5][23:42])) & 1):
            continue
    if health != 0:
        continue
    d = abs((toc - target).total_seconds())
    if d > (900 if sat[0] == "R" else 7200):
        continue  # outside kavro's selection windows at the epochs below
    if sat not in best or d < best[sat][0]:
        best[sat] = (d, r, toc)

sats = sorted(best, key=lambda s: ("GRECJ".index(s[0]), s))
# This RTKLIB build numbers G, R, E and C01-C27 only (no QZSS). QZSS orbits are evaluated with
# the GPS model there, so J01 is handed to RTKLIB under the unused GPS number G23.
assert "G23" not in best
alias = {"J01": "G23"}
sats = [s for s in sats if s[0] != "J" or s in alias]
rtk_name = {s: alias.get(s, s) for s in sats}
# RTKLIB reads at most 96 observations per epoch: list the satellites it knows first.
sats.sort(key=lambda s: ("GREC".index(rtk_name[s][0]), rtk_name[s]))
sats = sats[:96]
tmp = tempfile.mkdtemp()
nav_out = os.path.join(tmp, "esbc.nav")
with open(nav_out, "w") as f:
    f.write("\n".join(header) + "\n")
    for s in sats:
        rec = list(best[s][1])
        rec[0] = rtk_name[s] + rec[0][3:]
        f.write("\n".join(rec) + "\n")

obs_out = os.path.join(tmp, "esbc.obs")
codes = {"G": "C1C", "R": "C1C", "E": "C1C", "C": "C2I", "J": "C1C"}
with open(obs_out, "w") as f:
    def h(text, label):
        f.write(f"{text:<60}{label}\n")
    h("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE")
    h("ESBC00DNK", "MARKER NAME")
    h("  3582105.2910   532589.7313  5232754.8054", "APPROX POSITION XYZ")
    for s in "GRECJ":
        h(f"{s}    1 {codes[s]}", "SYS / # / OBS TYPES")
    h("  2020     6    25    11    30    0.0000000     GPS", "TIME OF FIRST OBS")
    h("", "END OF HEADER")
    for m in (11 * 60 + 30, 11 * 60 + 50, 12 * 60 + 10, 12 * 60 + 30, 12 * 60 + 50):
        f.write(f"> 2020 06 25 {m // 60:02d} {m % 60:02d}  0.0000000  0{len(sats):3d}\n")
        for s in sats:
            f.write(f"{rtk_name[s]}{22000000.0:14.3f}  \n")

pos = os.path.join(tmp, "out.pos")
subprocess.run(["rnx2rtkp", "-p", "0", "-sys", "G,R,E,C", "-x", "4", "-o", pos, obs_out, nav_out],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
trace = open(pos + ".trace").read().splitlines()

# RTKLIB's satellite numbers: G 1-32, R 33-59, E 60-95, (QZSS 96-105), C 106-.
base = {"G": 0, "R": 32, "E": 59, "C": 105}
id_of = {base[rtk_name[s][0]] + int(rtk_name[s][1:]): s for s in sats if rtk_name[s][0] in base}

rows = []
pat = re.compile(r"4 (\S+ \S+) sat=\s*(\d+) rs=\s*(\S+)\s+(\S+)\s+(\S+) dts=\s*(\S+) var=\s*\S+ svh=(\S+)")
for l in trace:
    m = pat.match(l)
    if not m:
        continue
    sat = id_of.get(int(m.group(2)))
    if sat is None:
        continue
    x, y, z = (float(m.group(k)) for k in (3, 4, 5))
    if x == 0 and y == 0 and z == 0:
        continue
    dts = float(m.group(6)) * 1e-9
    toc = best[sat][2].strftime("%Y-%m-%d %H:%M:%S")
    rows.append(f"{sat},{toc},{m.group(1)},{x:.3f},{y:.3f},{z:.3f},{dts:.12e}")

with open(out_csv, "w") as f:
    f.write("sat,record_toc,gpst,x_m,y_m,z_m,clk_s\n")
    f.write("\n".join(rows) + "\n")
print(f"{len(rows)} rows for {len(sats)} satellites -> {out_csv}")
