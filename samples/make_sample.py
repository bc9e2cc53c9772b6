#!/usr/bin/env python3
# Generates the synthetic samples of this folder: a made-up station and made-up satellites, all
# values computed here. Run from anywhere:
#
#     samples/make_sample.py [path of the kavro binary]
#
# What it writes (samples/README.md says what each file is for):
# - the four-epoch mixed observation file of the README's first command;
# - a GPS constellation of 24 satellites on Keplerian orbits (broadcast-ephemeris parameters at
#   the resolution of RTCM 3 message 1019, so that every format below carries the same values),
#   its navigation file, and a ten-minute observation file computed from those orbits (with an
#   ionospheric delay taken from the IONEX map below, a one-millisecond pseudorange jump of the
#   receiver clock and one undetected cycle slip);
# - a day of observations every 30 minutes, which the kavro binary then cuts into hourly files;
# - the RINEX 2.11 form of the first file, written by the kavro binary;
# - an RTCM 3 stream (1019 ephemerides, 1077 MSM7 observations) and a BINEX file (0x01-01
#   ephemerides, 0x7f-05 observations) of the first three epochs of the ten-minute file, built
#   from the record layouts of the two formats;
# - a regional IONEX file of two vertical TEC maps.
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from rtcm3_frames import frame  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KAVRO = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "release", "src", "cmd", "kavro")


def hl(body, label): return f"{body:<60.60}{label}\n"


def write(name, data):
    with open(os.path.join(HERE, name), "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# The four-epoch mixed sample (values made up, no geometry behind them).

def mixed_sample():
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
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# Constellation, orbits and observables. Times are GPS time, in seconds from 2026-01-01 00:00.

C = 299792458.0
MU = 3.986005e14            # IS-GPS-200 value of GM, m^3/s^2
OMEGA_E = 7.2921151467e-5   # Earth rotation, rad/s
F1, F2 = 1575.42e6, 1227.60e6
WEEK = 2399                 # GPS week of 2026-01-01, a Thursday
SOW0 = 4 * 86400            # seconds of week at 2026-01-01 00:00
TOE = 12 * 3600             # ephemeris reference time: 12:00 of the day
STATION = (4027893.0, 307045.0, 4919475.0)


def q(v, scale):
    """The integer of v at the resolution scale (as sent in a 1019 message)."""
    return int(round(v / scale))


P31, P33, P43, P29, P19, P55 = 2.0 ** -31, 2.0 ** -33, 2.0 ** -43, 2.0 ** -29, 2.0 ** -19, 2.0 ** -55


def constellation():
    """24 satellites in six planes of four, each as the integer fields of a 1019 message."""
    sats = {}
    for p in range(6):
        for s in range(4):
            prn = 4 * p + s + 1
            deg = math.pi / 180
            sats[prn] = dict(
                prn=prn, iode=40 + prn, iodc=40 + prn, ura=0, health=0, codeL2=1, l2p=0, fit=0,
                toc=(SOW0 + TOE) // 16, toe=(SOW0 + TOE) // 16,
                af0=q(1.5e-5 + 1e-6 * prn, P31), af1=q(1e-12 * (1 + s), P43), af2=0, tgd=q(-1.1e-8, P31),
                crs=q(20.5 + prn, 2.0 ** -5), crc=q(230.25 - prn, 2.0 ** -5),
                cuc=q(1.2e-6, P29), cus=q(6.5e-6, P29), cic=q(-5.6e-8, P29), cis=q(9.3e-8, P29),
                dn=q(4.5e-9 / math.pi, P43), idot=q(1.0e-10 / math.pi, P43), omgdot=q(-8.0e-9 / math.pi, P43),
                m0=q(((90 * s + 15 * p + 180) % 360 - 180) / 180, P31),
                omega0=q(((60 * p + 180) % 360 - 180) / 180, P31),
                omega=q((30 * s - 90) / 180, P31),
                i0=q((55 + 0.3 * s) * deg / math.pi, P31),
                e=q(0.004 + 0.001 * s, P33), sqrta=q(5153.6 + 0.01 * p, P19))
    return sats


def elements(m):
    """The 1019 integers in the units of a RINEX navigation record (rad, s, m); toe in seconds
    from the start of the day, like the times here."""
    return dict(af0=m["af0"] * P31, af1=m["af1"] * P43, af2=m["af2"] * P55, tgd=m["tgd"] * P31,
                crs=m["crs"] * 2.0 ** -5, crc=m["crc"] * 2.0 ** -5, cuc=m["cuc"] * P29, cus=m["cus"] * P29,
                cic=m["cic"] * P29, cis=m["cis"] * P29, dn=m["dn"] * P43 * math.pi,
                idot=m["idot"] * P43 * math.pi, omgdot=m["omgdot"] * P43 * math.pi,
                m0=m["m0"] * P31 * math.pi, omega0=m["omega0"] * P31 * math.pi, omega=m["omega"] * P31 * math.pi,
                i0=m["i0"] * P31 * math.pi, e=m["e"] * P33, sqrta=m["sqrta"] * P19, toe=m["toe"] * 16.0 - SOW0)


def sat_pos(el, t):
    """Earth-fixed position (m) of a satellite at GPS time t by the broadcast-orbit equations."""
    a = el["sqrta"] ** 2
    tk = t - el["toe"]
    n = math.sqrt(MU / a ** 3) + el["dn"]
    mk = el["m0"] + n * tk
    ek = mk
    for _ in range(30):
        ek = mk + el["e"] * math.sin(ek)
    vk = math.atan2(math.sqrt(1 - el["e"] ** 2) * math.sin(ek), math.cos(ek) - el["e"])
    phi = vk + el["omega"]
    s2, c2 = math.sin(2 * phi), math.cos(2 * phi)
    u = phi + el["cus"] * s2 + el["cuc"] * c2
    r = a * (1 - el["e"] * math.cos(ek)) + el["crs"] * s2 + el["crc"] * c2
    i = el["i0"] + el["idot"] * tk + el["cis"] * s2 + el["cic"] * c2
    x1, y1 = r * math.cos(u), r * math.sin(u)
    om = el["omega0"] + (el["omgdot"] - OMEGA_E) * tk - OMEGA_E * (SOW0 + el["toe"])
    return (x1 * math.cos(om) - y1 * math.cos(i) * math.sin(om),
            x1 * math.sin(om) + y1 * math.cos(i) * math.cos(om), y1 * math.sin(i))


def geodetic(x, y, z):
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    lon = math.atan2(y, x)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - e2))
    for _ in range(10):
        n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        lat = math.atan2(z + e2 * n * math.sin(lat), p)
    return lat, lon


def look(sat, rcv=STATION):
    """Azimuth and elevation (rad) of a satellite position seen from the receiver."""
    lat, lon = geodetic(*rcv)
    d = [s - r for s, r in zip(sat, rcv)]
    e = -math.sin(lon) * d[0] + math.cos(lon) * d[1]
    n = -math.sin(lat) * math.cos(lon) * d[0] - math.sin(lat) * math.sin(lon) * d[1] + math.cos(lat) * d[2]
    u = math.cos(lat) * math.cos(lon) * d[0] + math.cos(lat) * math.sin(lon) * d[1] + math.sin(lat) * d[2]
    return math.atan2(e, n) % (2 * math.pi), math.atan2(u, math.hypot(e, n))


def geometric_range(el, t):
    """Range from the satellite at transmission to the receiver at t, Earth rotation included."""
    tau = 0.075
    for _ in range(5):
        x, y, z = sat_pos(el, t - tau)
        th = OMEGA_E * tau
        xs, ys = x * math.cos(th) + y * math.sin(th), -x * math.sin(th) + y * math.cos(th)
        rho = math.dist((xs, ys, z), STATION)
        tau = rho / C
    return rho


# The ionosphere: one thin shell 450 km up, vertical TEC (TECU) smooth in latitude, longitude and
# time. The IONEX file holds this function on its grid, so ioncorr takes out what was put in.
IONO_H, RE = 450e3, 6371e3


def vtec(lat_deg, lon_deg, hours):
    return 12.0 + 0.15 * (lon_deg - 4.0) - 0.2 * (lat_deg - 50.0) + 1.5 * (hours - 12.0)


def slant_delay_l1(el, t):
    """First-order ionospheric delay on L1 (m) along the line of sight."""
    x, y, z = sat_pos(el, t)
    az, elev = look((x, y, z))
    lat, lon = geodetic(*STATION)
    zp = math.asin(RE / (RE + IONO_H) * math.cos(elev))
    psi = math.pi / 2 - elev - zp
    latp = math.asin(math.sin(lat) * math.cos(psi) + math.cos(lat) * math.sin(psi) * math.cos(az))
    lonp = lon + math.asin(math.sin(psi) * math.sin(az) / math.cos(latp))
    stec = vtec(math.degrees(latp), math.degrees(lonp), t / 3600) / math.cos(zp)
    return 40.3e16 * stec / F1 ** 2


def sat_clock(el, t):
    dt = t - el["toe"]
    return el["af0"] + el["af1"] * dt + el["af2"] * dt * dt


def observables(m, t, rng, clock_jump=0.0, slip_l1=0):
    """C1, L1 (cycles), C2, L2 (cycles), S1, S2 of one satellite at GPS time t."""
    el = elements(m)
    rho = geometric_range(el, t)
    _, elev = look(sat_pos(el, t))
    trop = 2.4 / math.sin(elev)
    i1 = slant_delay_l1(el, t)
    i2 = i1 * (F1 / F2) ** 2
    base = rho - C * sat_clock(el, t) + trop
    lam1, lam2 = C / F1, C / F2
    n1, n2 = 1000 * m["prn"] + 17, 800 * m["prn"] - 5        # made-up integer ambiguities
    c1 = base + i1 + C * clock_jump + rng.gauss(0, 0.15)
    c2 = base + i2 + C * clock_jump + rng.gauss(0, 0.2)
    l1 = (base - i1 + rng.gauss(0, 0.002)) / lam1 + n1 + slip_l1
    l2 = (base - i2 + rng.gauss(0, 0.002)) / lam2 + n2
    s1 = 35 + 15 * math.sin(elev)
    return c1, l1, c2, l2, s1, s1 - 6


def obs_header(system_line, codes, first, last, interval, comments):
    def ep(t):
        h, r = divmod(t, 3600)
        mi, se = divmod(r, 60)
        return f"  2026     1     1    {int(h):2d}    {int(mi):2d}   {se:10.7f}     GPS"
    out = [hl("     3.04           OBSERVATION DATA    " + system_line, "RINEX VERSION / TYPE"),
           hl("sample generator    kavro project       20260101 010000 UTC ", "PGM / RUN BY / DATE")]
    out += [hl(c, "COMMENT") for c in comments]
    out += [hl("KAVR", "MARKER NAME"), hl("99999X999", "MARKER NUMBER"), hl("GEODETIC", "MARKER TYPE"),
            hl("kavro               kavro project", "OBSERVER / AGENCY"),
            hl("0001                SAMPLE RECEIVER     1.0", "REC # / TYPE / VERS"),
            hl("0001                SAMPLE ANTENNA  NONE", "ANT # / TYPE"),
            hl("  4027893.0000   307045.0000  4919475.0000", "APPROX POSITION XYZ"),
            hl("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"),
            hl(f"G  {len(codes):3d}" + "".join(f" {c}" for c in codes), "SYS / # / OBS TYPES"),
            hl(f"{interval:10.3f}", "INTERVAL"),
            hl(ep(first), "TIME OF FIRST OBS"), hl(ep(last), "TIME OF LAST OBS"),
            hl("    18", "LEAP SECONDS"), hl("", "END OF HEADER")]
    return out


def epoch_line(t, n):
    h, r = divmod(t, 3600)
    mi, se = divmod(r, 60)
    return f"> 2026 01 01 {int(h):02d} {int(mi):02d}{se:11.7f}  0{n:3d}\n"


def obs_field(v, ss="", lli=" "):
    return f"{v:14.3f}{lli}{ss if ss else ' '}"


def ssi(s): return str(min(9, max(1, int(s // 6))))


# The ten-minute file: 30 s from 12:00, the six satellites highest over the window.
QC_T0, QC_N, QC_DT = 12 * 3600, 20, 30
JUMP_EPOCH = 12          # from 12:06:00 the pseudoranges carry a 1 ms clock jump
SLIP = (14, 20)          # from epoch 14 the L1 phase of the third satellite is 20 cycles off


def qc_satellites(sats):
    def low(m):
        el = elements(m)
        return min(look(sat_pos(el, QC_T0 + k * QC_DT))[1] for k in range(QC_N))
    best = sorted(sats.values(), key=low, reverse=True)[:6]
    return sorted(best, key=lambda m: m["prn"])


def qc_epochs(sats):
    """(t, [(prn, c1, l1, c2, l2, s1, s2, range rate)]) of every epoch of the ten-minute file."""
    rng = random.Random(2026)
    chosen = qc_satellites(sats)
    out = []
    for k in range(QC_N):
        t = QC_T0 + k * QC_DT
        rows = []
        for j, m in enumerate(chosen):
            jump = 1e-3 if k >= JUMP_EPOCH else 0.0
            slip = SLIP[1] if (j == 2 and k >= SLIP[0]) else 0
            el = elements(m)
            rate = geometric_range(el, t + 0.5) - geometric_range(el, t - 0.5) - C * el["af1"]
            rows.append((m["prn"],) + observables(m, t, rng, jump, slip) + (rate,))
        out.append((t, rows))
    return chosen, out


def qc_obs_file(epochs):
    codes = ["C1C", "L1C", "C2W", "L2W", "S1C", "S2W"]
    out = obs_header("G: GPS", codes, epochs[0][0], epochs[-1][0], QC_DT,
                     ["Synthetic sample: orbits of the sample navigation file,",
                      "made-up ionosphere (the sample IONEX map), a 1 ms jump of",
                      "the pseudoranges at 12:06:00 and one undetected slip."])
    for t, rows in epochs:
        out.append(epoch_line(t, len(rows)))
        for prn, c1, l1, c2, l2, s1, s2, _ in rows:
            out.append(f"G{prn:02d}" + obs_field(c1, ssi(s1)) + obs_field(l1, ssi(s1)) + obs_field(c2, ssi(s2))
                       + obs_field(l2, ssi(s2)) + obs_field(s1) + obs_field(s2) + "\n")
    return "".join(x.rstrip() + "\n" for x in "".join(out).splitlines())


def day_obs_file(sats):
    """A whole day every 30 minutes: every satellite above 10 degrees, L1 only."""
    rng = random.Random(1)
    codes = ["C1C", "L1C", "S1C"]
    out = obs_header("G: GPS", codes, 0, 86400 - 1800, 1800, ["Synthetic sample: a day every 30 minutes, cut into hours."])
    for k in range(48):
        t = 1800 * k
        rows = []
        for m in sats.values():
            if look(sat_pos(elements(m), t))[1] > math.radians(10):
                c1, l1, _, _, s1, _ = observables(m, t, rng)
                rows.append(f"G{m['prn']:02d}" + obs_field(c1, ssi(s1)) + obs_field(l1, ssi(s1)) + obs_field(s1))
        out.append(epoch_line(t, len(rows)))
        out += [r.rstrip() + "\n" for r in rows]
    return "".join(out)


def d19(v):
    s = f"{v:.12E}".replace("E", "D")
    return f"{s:>19}"


def nav_file(chosen):
    out = [hl("     3.04           N: GNSS NAV DATA    G: GPS", "RINEX VERSION / TYPE"),
           hl("sample generator    kavro project       20260101 010000 UTC ", "PGM / RUN BY / DATE"),
           hl("Synthetic sample: made-up broadcast orbits.", "COMMENT"),
           hl("    18", "LEAP SECONDS"), hl("", "END OF HEADER")]
    for m in chosen:
        el = elements(m)
        rows = [[m["iode"], el["crs"], el["dn"], el["m0"]], [el["cuc"], el["e"], el["cus"], el["sqrta"]],
                [el["toe"] + SOW0, el["cic"], el["omega0"], el["cis"]], [el["i0"], el["crc"], el["omega"], el["omgdot"]],
                [el["idot"], m["codeL2"], WEEK, m["l2p"]], [2.0, m["health"], el["tgd"], m["iodc"]],
                [SOW0 + TOE - 7200, 4.0]]
        out.append(f"G{m['prn']:02d} 2026 01 01 12 00 00" + d19(el["af0"]) + d19(el["af1"]) + d19(el["af2"]) + "\n")
        out += ["    " + "".join(d19(v) for v in r) + "\n" for r in rows]
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# RTCM 3: frames of 1019 and 1077 (MSM7) messages.

class Bits:
    def __init__(self): self.v, self.n = 0, 0

    def put(self, value, width):
        self.v = (self.v << width) | (value & ((1 << width) - 1))
        self.n += width
        return self

    def bytes(self):
        pad = (-self.n) % 8
        return (self.v << pad).to_bytes((self.n + pad) // 8, "big")


def msg1019(m):
    b = Bits().put(1019, 12).put(m["prn"], 6).put(WEEK % 1024, 10).put(m["ura"], 4).put(m["codeL2"], 2)
    b.put(m["idot"], 14).put(m["iode"], 8).put(m["toc"], 16).put(m["af2"], 8).put(m["af1"], 16).put(m["af0"], 22)
    b.put(m["iodc"], 10).put(m["crs"], 16).put(m["dn"], 16).put(m["m0"], 32).put(m["cuc"], 16).put(m["e"], 32)
    b.put(m["cus"], 16).put(m["sqrta"], 32).put(m["toe"], 16).put(m["cic"], 16).put(m["omega0"], 32)
    b.put(m["cis"], 16).put(m["i0"], 32).put(m["crc"], 16).put(m["omega"], 32).put(m["omgdot"], 24)
    b.put(m["tgd"], 8).put(m["health"], 6).put(m["l2p"], 1).put(m["fit"], 1)
    return b.bytes()


def msg1077(t, rows):
    """One MSM7 of GPS for signals 1C (ID 2) and 2W (ID 10), every cell present."""
    prns = [r[0] for r in rows]
    sigs = [2, 10]
    b = Bits().put(1077, 12).put(1, 12).put(int(round((SOW0 + t) * 1000)), 30).put(0, 1).put(0, 3).put(0, 7)
    b.put(0, 2).put(0, 2).put(0, 1).put(0, 3)
    b.put(sum(1 << (64 - p) for p in prns), 64).put(sum(1 << (32 - s) for s in sigs), 32)
    b.put((1 << (len(prns) * len(sigs))) - 1, len(prns) * len(sigs))
    ms = [r[1] / C * 1000 for r in rows]                 # L1 pseudorange in ms of light travel
    rough = [round(x * 1024) / 1024 for x in ms]
    for x in rough: b.put(int(x), 8)
    for _ in rows: b.put(0, 4)
    for x in rough: b.put(int(round((x - int(x)) * 1024)), 10)
    for r in rows: b.put(int(round(r[7])), 14)
    cells = []
    for r, x in zip(rows, rough):
        prn, c1, l1, c2, l2, s1, s2, rate = r
        fine_rate = int(round((rate - round(rate)) * 10000))
        cells.append((c1, l1 * C / F1, s1, x, fine_rate))
        cells.append((c2, l2 * C / F2, s2, x, fine_rate))
    # A phase range far from the pseudorange does not fit the 24-bit fine phase: the ambiguity is
    # taken out in whole cycles, as a receiver does when it starts tracking.
    def fine_phase(p, c, f, x):
        lam = C / f
        p -= round((p - c) / lam) * lam
        return int(round((p / C * 1000 - x) * 2 ** 31))
    for c, _, _, x, _ in cells: b.put(int(round((c / C * 1000 - x) * 2 ** 29)), 20)
    for k, (c, p, _, x, _) in enumerate(cells): b.put(fine_phase(p, c, F1 if k % 2 == 0 else F2, x), 24)
    for _ in cells: b.put(600, 10)
    for _ in cells: b.put(0, 1)
    for _, _, s, _, _ in cells: b.put(int(round(s * 16)), 10)
    for *_, fr in cells: b.put(fr, 15)
    return b.bytes()


def rtcm3_stream(chosen, epochs):
    out = b"".join(frame(msg1019(m)) for m in chosen)
    for t, rows in epochs:
        out += frame(msg1077(t, rows))
    return out


# ---------------------------------------------------------------------------------------------
# BINEX: big-endian records with the 1-byte checksum (messages under 128 bytes) or CRC-16.

def ubnxi(v):
    if v < 1 << 7: return bytes([v])
    if v < 1 << 14: return bytes([0x80 | (v >> 7), v & 0x7F])
    return bytes([0x80 | (v >> 14), 0x80 | ((v >> 7) & 0x7F), v & 0x7F])


def crc16(b):
    crc = 0
    for x in b:
        crc ^= x << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def binex_record(rec_id, msg):
    covered = ubnxi(rec_id) + ubnxi(len(msg)) + msg
    if len(covered) < 128:
        x = 0
        for c in covered: x ^= c
        return b"\xE2" + covered + bytes([x])
    return b"\xE2" + covered + crc16(covered).to_bytes(2, "big")


def binex_0101(m):
    el = elements(m)
    semi = 1 / math.pi
    return ubnxi(0x01) + struct.pack(
        ">BHiififffifdddffffffdddfffHH", m["prn"] - 1, WEEK, SOW0 + TOE - 7200, SOW0 + TOE, el["tgd"], m["iodc"],
        el["af2"], el["af1"], el["af0"], m["iode"], el["dn"] * semi, el["m0"], el["e"], el["sqrta"],
        el["cic"], el["crc"], el["cis"], el["crs"], el["cuc"], el["cus"], el["omega0"], el["omega"], el["i0"],
        el["omgdot"] * semi, el["idot"] * semi, 20.0, m["health"], (m["codeL2"] << 9) | (m["l2p"] << 8) | 4)


def binex_7f05(t, rows):
    minutes, ms = divmod(int(round((WEEK * 604800 + SOW0 + t) * 1000)), 60000)
    out = bytes([0x05]) + struct.pack(">IHB", minutes, ms, len(rows) - 1)
    for prn, c1, l1, c2, l2, s1, s2, _ in rows:
        out += bytes([prn, 0x20])                        # GPS (system 0), two observable blocks
        # L1 C/A (code 1): the whole range in mm, the phase as an offset from it in 0.02 mm
        # (whole cycles taken out so that it fits 22 bits).
        p1 = l1 * C / F1
        p1 -= round((p1 - c1) / (C / F1)) * (C / F1)
        out += bytes([1, int(round(s1 / 0.4))]) + (int(round(c1 * 1000)) & ((1 << 38) - 1)).to_bytes(5, "big")
        out += (int(round((p1 - c1) / 2e-5)) & 0x3FFFFF).to_bytes(3, "big")
        # L2 P(Y) semi-codeless (code 17): range offset from L1 in mm, phase as above.
        p2 = l2 * C / F2
        p2 -= round((p2 - c2) / (C / F2)) * (C / F2)
        out += bytes([17, int(round(s2 / 0.4))]) + (int(round((c2 - c1) * 1000)) & 0xFFFF).to_bytes(2, "big")
        out += (int(round((p2 - c2) / 2e-5)) & 0x3FFFFF).to_bytes(3, "big")
    return out


def binex_file(chosen, epochs):
    out = b"".join(binex_record(0x01, binex_0101(m)) for m in chosen)
    for t, rows in epochs:
        out += binex_record(0x7F, binex_7f05(t, rows))
    return out


# ---------------------------------------------------------------------------------------------
# IONEX: two maps, 12:00 and 13:00, on a 10-degree grid around the station; TEC in 0.1 TECU.
# The grid reaches 20 degrees past the station in latitude and 35 in longitude, wider than
# any pierce point of the sample's satellites, and no farther: the made-up TEC falls with
# latitude and west of the station, and a grid as wide as a continent would hold negative
# values in its north-west corner, which a reader rightly warns about.

def ionex_file():
    lats = [70 - 10 * i for i in range(5)]
    lons = [-30 + 10 * j for j in range(8)]
    out = [hl("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE"),
           hl("sample generator    kavro project       01-JAN-26 01:00", "PGM / RUN BY / DATE"),
           hl("Synthetic sample: made-up vertical TEC around the station.", "COMMENT"),
           hl("  2026     1     1    12     0     0", "EPOCH OF FIRST MAP"),
           hl("  2026     1     1    13     0     0", "EPOCH OF LAST MAP"),
           hl("  3600", "INTERVAL"), hl("     2", "# OF MAPS IN FILE"), hl("  COSZ", "MAPPING FUNCTION"),
           hl("     0.0", "ELEVATION CUTOFF"), hl("", "OBSERVABLES USED"), hl("  6371.0", "BASE RADIUS"),
           hl("     2", "MAP DIMENSION"), hl("   450.0 450.0   0.0", "HGT1 / HGT2 / DHGT"),
           hl(f"  {lats[0]:6.1f}{lats[-1]:6.1f} -10.0", "LAT1 / LAT2 / DLAT"),
           hl(f"  {lons[0]:6.1f}{lons[-1]:6.1f}  10.0", "LON1 / LON2 / DLON"),
           hl("    -1", "EXPONENT"), hl("", "END OF HEADER")]
    for k, hour in enumerate((12, 13)):
        out.append(hl(f"{k + 1:6d}", "START OF TEC MAP"))
        out.append(hl(f"  2026     1     1    {hour:2d}     0     0", "EPOCH OF CURRENT MAP"))
        for lat in lats:
            out.append(hl(f"  {lat:6.1f}{lons[0]:6.1f}{lons[-1]:6.1f}{10:6.1f}{450:6.1f}", "LAT/LON1/LON2/DLON/H"))
            out.append("".join(f"{int(round(10 * vtec(lat, lon, hour))):5d}" for lon in lons) + "\n")
        out.append(hl(f"{k + 1:6d}", "END OF TEC MAP"))
    out.append(hl("", "END OF FILE"))
    return "".join(out)


def kavro(*args):
    subprocess.run([KAVRO, *args], check=True, stdout=subprocess.DEVNULL)


def main():
    write("KAVR00TST_R_20260010000_02M_30S_MO.rnx", mixed_sample())
    sats = constellation()
    chosen, epochs = qc_epochs(sats)
    write("KAVR00TST_R_20260011200_01H_GN.rnx", nav_file(chosen))
    write("KAVR00TST_R_20260011200_10M_30S_GO.rnx", qc_obs_file(epochs))
    write("KAVR00TST_R_20260011200_01M_GO.rtcm3", rtcm3_stream(chosen, epochs[:3]))
    write("KAVR00TST_R_20260011200_01M_GO.bnx", binex_file(chosen, epochs[:3]))
    write("kavr0010.26i", ionex_file())
    # The hourly files and the RINEX 2.11 file are written by kavro itself, from a day file and
    # from the mixed sample; the input-file comment would name a temporary folder, so it is left out.
    with tempfile.TemporaryDirectory() as tmp:
        day = os.path.join(tmp, "KAVR00TST_R_20260010000_01D_30M_GO.rnx")
        with open(day, "w") as f:
            f.write(day_obs_file(sats))
        os.makedirs(os.path.join(HERE, "hourly"), exist_ok=True)
        for h in range(24):
            kavro("merge", "--h.no-inpfiles", day, "-s", f"2026/01/01 {h:02d}:00:00", "-e", f"2026/01/01 {h:02d}:59:59",
                  "-o", os.path.join(HERE, "hourly", f"KAVR00TST_R_2026001{h:02d}00_01H_30M_GO.rnx"))
    subprocess.run([os.path.abspath(KAVRO), "merge", "--h.no-inpfiles", "--outver", "2.11",
                    "hourly/KAVR00TST_R_20260010000_01H_30M_GO.rnx", "-o", "kavr001a.26o"],
                   check=True, cwd=HERE, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
