#!/usr/bin/env python3
"""Makes nav_rtklib_azel.csv: azimuth and elevation of the satellites that RTKLIB (rnx2rtkp
2.4.3 b34, Debian package rtklib) used in its single-point solutions, for the station
observation files of the shared data that have a navigation file of their own. The values
are those of rnx2rtkp's solution status output ($SAT lines, -y 2). Run from the project root:

    python3 tests/testdata/rinex/make_rtklib_azel.py ../shared/data
"""
import os
import subprocess
import sys
import tempfile

data = sys.argv[1] if len(sys.argv) > 1 else "../shared/data"
out_csv = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nav_rtklib_azel.csv")
pairs = [
    ("obs-rinex2/07590920.05o", "nav-rinex2/07590920.05n", 600),
    ("obs-rinex2/30400920.05o", "nav-rinex2/30400920.05n", 600),
    ("obs-rinex2/arlm200a.15o", "nav-rinex2/arlm200a.15n", 600),
    ("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "nav-rinex3/rref001a00.25p", 300),
    ("obs-rinex3/ROSR01TUW_R_20250010015_15M_05S_AA.rnx", "nav-rinex3/rref001a15.25p", 300),
]
rows = []
tmp = tempfile.mkdtemp()
for obs, nav, ti in pairs:
    pos = os.path.join(tmp, "out.pos")
    subprocess.run(["rnx2rtkp", "-p", "0", "-sys", "G,R,E,C", "-y", "2", "-ti", str(ti), "-o", pos,
                    os.path.join(data, obs), os.path.join(data, nav)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    for l in open(pos + ".stat"):
        if not l.startswith("$SAT,"):
            continue
        f = l.strip().split(",")
        week, tow, sat, az, el = int(f[1]), float(f[2]), f[3], float(f[5]), float(f[6])
        rows.append(f"{obs},{nav},{week},{tow:.3f},{sat},{az:.1f},{el:.1f}")
with open(out_csv, "w") as f:
    f.write("obs,nav,gps_week,gps_tow,sat,az_deg,el_deg\n")
    f.write("\n".join(rows) + "\n")
print(f"{len(rows)} rows -> {out_csv}")
