# Generates a small synthetic RINEX 3.04 observation file: made-up station, made-up values.
import math
def hl(body, label): return f"{body:<60.60}{label}\n"
sats = {"G": [3, 7, 12, 19, 25], "R": [4, 14], "E": [2, 11, 30]}
codes = {"G": ["C1C", "L1C", "D1C", "S1C", "C2W", "L2W"], "R": ["C1C", "L1C", "S1C"], "E": ["C1C", "L1C", "C5Q", "L5Q"]}
out = []
out.append(hl("     3.04           OBSERVATION DATA    M                   ", "RINEX VERSION / TYPE"))
out.append(hl("sample generator    kavro project       20260101 010000 UTC ", "PGM / RUN BY / DATE"))
out.append(hl("Synthetic sample for the README: values are made up.", "COMMENT"))
out.append(hl("KAVR", "MARKER NAME"))
out.append(hl("99999X999", "MARKER NUMBER"))
out.append(hl("GEODETIC", "MARKER TYPE"))
out.append(hl("kavro               kavro project", "OBSERVER / AGENCY"))
out.append(hl("0001                SAMPLE RECEIVER     1.0", "REC # / TYPE / VERS"))
out.append(hl("0001                SAMPLE ANTENNA  NONE", "ANT # / TYPE"))
out.append(hl("  4027893.0000   307045.0000  4919475.0000", "APPROX POSITION XYZ"))
out.append(hl("        0.1000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"))
for s in ["G", "R", "E"]:
    cl = codes[s]
    body = f"{s}  {len(cl):3d}" + "".join(f" {c}" for c in cl)
    out.append(hl(body, "SYS / # / OBS TYPES"))
out.append(hl("    30.000", "INTERVAL"))
out.append(hl("  2026     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS"))
out.append(hl("  2026     1     1     0     1   30.0000000     GPS", "TIME OF LAST OBS"))
out.append(hl("  2 R04  6 R14 -7", "GLONASS SLOT / FRQ #"))
out.append(hl(" C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000", "GLONASS COD/PHS/BIS"))
out.append(hl("    18", "LEAP SECONDS"))
out.append(hl("", "END OF HEADER"))
for k in range(4):
    sec = 30 * k
    mi, se = divmod(sec, 60)
    n = sum(len(v) for v in sats.values())
    out.append(f"> 2026 01 01 00 {mi:02d}{se:11.7f}  0{n:3d}\n")
    for s in ["G", "R", "E"]:
        for prn in sats[s]:
            line = f"{s}{prn:02d}"
            base = 20000000 + 150000 * prn + 731.25 * k + (s == "R") * 1000000 + (s == "E") * 3000000
            for c in codes[s]:
                t = c[0]
                if t == "C": v = base + (3.5 if c[1] != "1" else 0)
                elif t == "L": v = base / (0.19029367 if c[1] == "1" else 0.24421021)
                elif t == "D": v = -731.25 / 0.19029367 / 30
                else: v = 40 + (prn % 9)
                lli = "1" if (t == "L" and k == 2 and prn == 12) else " "
                ss = str(min(9, max(1, int(v // 6)))) if t == "S" else ("7" if t in "CL" else " ")
                line += f"{v:14.3f}{lli}{ss}"
            out.append(line.rstrip() + "\n")
open("KAVR00TST_R_20260010000_02M_30S_MO.rnx", "w").write("".join(out))
