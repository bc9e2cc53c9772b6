#!/usr/bin/env python3
"""Builds a BINEX log of a given size for the tesmo memory and time benchmarks.

Usage: bench/make_binex_log.py OUT SHAPE MB [SRC]
  SHAPE obsnav: 1-Hz observation epochs (0x7f-05 records) with the broadcast ephemerides of
        their satellites among them (0x01 records), each re-sent every 5 minutes;
  SHAPE nav:    ephemerides only, as a caster logger writes them: 134 satellites of GPS,
        GLONASS, Galileo, BeiDou and QZSS, each one's current record re-sent every minute.
  MB    the size to reach, in decimal megabytes: days follow one another until it is reached.
  SRC   (obsnav) a RINEX 3 observation file whose epochs are encoded and repeated, as
        make_binex_day.py does.
Ephemerides are issued every 2 hours (GPS, QZSS), 30 minutes (GLONASS, at 15 and 45 minutes
past the hour), 10 minutes (Galileo) and an hour (BeiDou). Every record is big-endian with a
regular checksum. The output is generated data: write it to /tmp or build/, never into the
repository.
"""
import datetime
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_binex_day as day  # noqa: E402

GPS0 = datetime.datetime(1980, 1, 6)
BDS0 = datetime.datetime(2006, 1, 1)
LEAP = 18  # GPS - UTC, seconds, from 2017 on

SATS = {"G": range(1, 33), "R": range(1, 25), "E": range(1, 29), "C": range(1, 47), "J": range(1, 5)}
ISSUE = {"G": 7200, "J": 7200, "R": 1800, "E": 600, "C": 3600}


def orbit(prn, k):
    """Keplerian values that differ per satellite and issue."""
    return dict(m0=0.1 * prn + 1e-3 * k, e=0.001 + 1e-4 * (prn % 7), sqrta=5153.7 + 0.01 * prn,
                omega0=-0.5 + 0.05 * prn, omega=0.3 + 0.01 * k, i0=0.96 + 1e-3 * prn)


def gps_like(sub, num, t, k):
    s = int((t - GPS0).total_seconds())
    week, toc = divmod(s, 604800)
    o = orbit(num, k)
    body = struct.pack(">BHiififffi", num, week, toc - 30, toc, -1.1e-8, k % 1024, 0.0, -2.3e-12, 1.5e-4 * num,
                       k % 256)
    body += struct.pack(">fddd6fdddfffHH", 4.5e-9, o["m0"], o["e"], o["sqrta"], 1e-7, 250.0, -2e-8, 30.0, 1e-6,
                        5e-6, o["omega0"], o["omega"], o["i0"], -8e-9, 1e-10, 20.0, 0, 4)
    return day.ubnxi(sub) + body


def galileo(num, t, k):
    s = int((t - GPS0).total_seconds())
    week, toc = divmod(s, 604800)
    o = orbit(num, k)
    body = struct.pack(">BHiiiffiffdf", num - 1, week, toc - 30, toc, toc, 1e-9, 1.2e-9, k % 1024, 0.0, 1e-12,
                       -3e-4, 3e-9)
    body += struct.pack(">ddd6fdddfffHH", o["m0"], o["e"], o["sqrta"] + 300, 1e-7, 200.0, 2e-8, 40.0, 2e-6, 4e-6,
                        o["omega0"], o["omega"], o["i0"], -5e-9, 2e-10, 3.0, 0, 517)
    return day.ubnxi(0x14) + body


def beidou(num, t, k):
    s = int((t - BDS0).total_seconds()) - 14
    week, toc = divmod(s, 604800)
    o = orbit(num, k)
    flags1 = 1 << 11 if num > 5 else 2 << 11
    body = struct.pack(">BHiiiffffddd6fdddffHI", num, week, toc - 30, toc, toc, 0.0, 1e-11, 2e-4, 4e-9,
                       o["m0"], o["e"], o["sqrta"] + 1300, 1e-7, 100.0, 2e-8, 50.0, 2e-6, 4e-6, o["omega0"],
                       o["omega"], o["i0"], -6e-9, 1e-10, flags1, 2)
    return day.ubnxi(0x05) + body


def glonass(num, t, k):
    """t: the record's time of clock in UTC."""
    moscow = t + datetime.timedelta(hours=3)
    first = datetime.datetime(moscow.year - moscow.year % 4, 1, 1)
    daynum = (moscow.date() - first.date()).days + 1
    tod = moscow.hour * 3600 + moscow.minute * 60 + moscow.second
    fcn = ((num * 5) % 14) - 7
    body = struct.pack(">BHIddI9dBbBBdd", num - 1, daynum, tod, 1e-5 * num, 1e-12, tod - 30 if tod >= 30 else 0,
                       1e4 + num, 1.0, 1e-9, 2e4 - num, -2.0, 2e-9, 5e3, 3.0, -1e-9, 0, fcn, k % 30, LEAP, 0.0, 0.0)
    return day.ubnxi(0x02) + body


def ephemeris(sys_, num, t):
    """The message of the current record of a satellite at GPS time t."""
    issue = ISSUE[sys_]
    gps_s = int((t - GPS0).total_seconds())
    if sys_ == "R":
        utc = t - datetime.timedelta(seconds=LEAP)
        u = int((utc - GPS0).total_seconds())
        toc_u = (u - 900) // issue * issue + 900
        return glonass(num, GPS0 + datetime.timedelta(seconds=toc_u), toc_u // issue)
    toc = gps_s // issue * issue
    k = toc // issue
    when = GPS0 + datetime.timedelta(seconds=toc)
    if sys_ == "G":
        return gps_like(0x01, num - 1, when, k)
    if sys_ == "J":
        return gps_like(0x06, 192 + num, when, k)
    if sys_ == "E":
        return galileo(num, when, k)
    return beidou(num, when, k)


def main():
    out_path, shape, mb = sys.argv[1], sys.argv[2], float(sys.argv[3])
    target = int(mb * 1e6)
    if shape not in ("obsnav", "nav"):
        sys.exit("SHAPE is obsnav or nav")
    bodies = []
    if shape == "obsnav":
        if len(sys.argv) < 5:
            sys.exit("obsnav needs SRC, a RINEX 3 observation file")
        with open(sys.argv[4], "rb") as f:
            enc = day.RinexEncoder(f.read().decode("ascii", "replace").splitlines())
        start = None
        for t, body in enc.epochs():
            start = start or t
            bodies.append(body)
        start = datetime.datetime(start.year, start.month, start.day)
        resend = 300
    else:
        start = datetime.datetime(2024, 3, 16)
        resend = 60
    written = 0
    with open(out_path, "wb") as out:
        k = 0
        while written < target:
            t = start + datetime.timedelta(seconds=k)
            if k % resend == 0:
                for sys_, nums in SATS.items():
                    for num in nums:
                        rec = day.record(0x01, ephemeris(sys_, num, t))
                        out.write(rec)
                        written += len(rec)
            if bodies:
                minutes = int((t - GPS0).total_seconds()) // 60
                msg = b"\x05" + struct.pack(">IH", minutes, (k % 60) * 1000) + bodies[k % len(bodies)]
                rec = day.record(0x7F, msg)
                out.write(rec)
                written += len(rec)
                k += 1
            else:
                k += resend


if __name__ == "__main__":
    main()
