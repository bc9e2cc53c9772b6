#!/usr/bin/env python3
"""Builds a BINEX day of 1-Hz observation epochs (0x7f-05 records) for the tesmo benchmarks.

Usage: bench/make_binex_day.py OUT SRC [EPOCHS]
  SRC a BINEX file: its 0x7f-05 records are repeated in their order, each with its time tag
      moved to the next second of the day (its other records are copied once, at the start);
  SRC a RINEX 3 observation file (plain): each epoch is encoded as a 0x7f-05 record (every
      signal with a pseudorange, its phase, Doppler and C/No; GLONASS channels from the header)
      and the epochs are repeated the same way.
  EPOCHS the number of epochs written, one second apart from the first one's day start
      (default 86400, a whole day).
The output is generated data: write it to /tmp or build/, never into the repository.
"""
import binascii
import datetime
import hashlib
import math
import struct
import sys

C = 299792458.0

# RINEX signal -> BINEX observation code, per BINEX satellite-system ID (the observation-code
# tables of the 0x7f-05 record).
SYSTEMS = {"G": 0, "R": 1, "S": 2, "E": 3, "C": 4, "J": 5, "I": 6}
CODES = {
    "G": "1C 1P 1W 1Y 1M 1L 1N 1S 1X - 2C 2D 2S 2L 2X 2P 2W 2Y 2M 2N - - - 5I 5Q 5X",
    "R": "1C 1P - - 4A 4B 4X - - - 2C 2P - 3I 3Q 3X - - - 6A 6B 6X",
    "S": "1C - - - - - 5I 5Q 5X",
    "E": "1A 1B 1C 1X 1Z - 5I 5Q 5X - 7I 7Q 7X - 8I 8Q 8X - 6A 6B 6C 6X 6Z",
    "C": "2I 2Q 2X - 7I 7Q 7X - 6I 6Q 6X - 1D 1P 1X - 5D 5P 5X 1S 1L 1Z 7D 7P 7Z 8D 8P 8Z 6D 6P 6Z",
    "J": "1C 1S 1L 1X 1E - - 2S 2L 2X - - - 5I 5Q 5X - - - 6S 6L 6X 6E 6Z 5D 5P 5Z - - 1Z 1B",
    "I": "5A 5B 5C 5X - 9A 9B 9C 9X",
}
BINEX_CODE = {s: {sig: i + 1 for i, sig in enumerate(t.split()) if sig != "-"} for s, t in CODES.items()}
FREQ_MHZ = {
    "G": {"1": 1575.42, "2": 1227.60, "5": 1176.45},
    "J": {"1": 1575.42, "2": 1227.60, "5": 1176.45, "6": 1278.75},
    "S": {"1": 1575.42, "5": 1176.45},
    "E": {"1": 1575.42, "5": 1176.45, "6": 1278.75, "7": 1207.14, "8": 1191.795},
    "C": {"1": 1575.42, "2": 1561.098, "5": 1176.45, "6": 1268.52, "7": 1207.14, "8": 1191.795},
    "I": {"5": 1176.45, "9": 2492.028},
}
GPS0 = datetime.datetime(1980, 1, 6)


def ubnxi(v):
    if v < 1 << 7:
        return bytes([v])
    if v < 1 << 14:
        return bytes([0x80 | v >> 7, v & 0x7F])
    if v < 1 << 21:
        return bytes([0x80 | v >> 14, 0x80 | (v >> 7) & 0x7F, v & 0x7F])
    return bytes([0x80 | v >> 22, 0x80 | (v >> 15) & 0x7F, 0x80 | (v >> 8) & 0x7F, v & 0xFF])


def cksum(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = (crc << 1 ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    n = len(data)
    while n:
        crc ^= (n & 0xFF) << 24
        for _ in range(8):
            crc = (crc << 1 ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
        n >>= 8
    return ~crc & 0xFFFFFFFF


def record(rec_id, msg):
    """A big-endian record with a regular checksum."""
    covered = ubnxi(rec_id) + ubnxi(len(msg)) + msg
    n = len(covered)
    if n < 128:
        x = 0
        for b in covered:
            x ^= b
        tail = bytes([x])
    elif n < 4096:
        tail = struct.pack(">H", binascii.crc_hqx(covered, 0))
    elif n < 1 << 20:
        tail = struct.pack(">I", cksum(covered))
    else:
        tail = hashlib.md5(covered).digest()
    return b"\xe2" + covered + tail


def signed(v, bits):
    return v & ((1 << bits) - 1)


def be(v, n):
    return v.to_bytes(n, "big")


class RinexEncoder:
    """RINEX 3 observation epochs as 0x7f-05 messages without their 6-byte time tag."""

    def __init__(self, lines):
        self.types = {}
        self.fcn = {}
        self.ambiguity = {}
        i = 0
        pending = None
        while True:
            line = lines[i]
            i += 1
            label = line[60:].strip()
            if label == "SYS / # / OBS TYPES":
                if line[0] != " ":
                    pending = line[0]
                    self.types[pending] = []
                self.types[pending] += line[7:58].split()
            elif label == "GLONASS SLOT / FRQ #":
                f = line[4:60].split()
                for k in range(0, len(f) - 1, 2):
                    self.fcn[f[k]] = int(f[k + 1])
            elif label == "END OF HEADER":
                break
        self.body = lines[i:]

    def epochs(self):
        i = 0
        while i < len(self.body):
            head = self.body[i]
            i += 1
            if not head.startswith(">"):
                continue
            y, mo, d, h, mi = (int(x) for x in head[2:30].split()[:5])
            sec = float(head[19:29])
            n = int(head[32:35])
            t = datetime.datetime(y, mo, d, h, mi) + datetime.timedelta(seconds=sec)
            sats = self.body[i:i + n]
            i += n
            if head[31] in "01":
                yield t, self.encode(sats)

    def encode(self, sats):
        blocks = []
        for line in sats:
            sys_ = line[0]
            if sys_ not in SYSTEMS or sys_ not in self.types:
                continue
            num = int(line[1:3])
            num = num + 100 if sys_ == "S" else num + 192 if sys_ == "J" else num
            vals = {}
            for k, code in enumerate(self.types[sys_]):
                f = line[3 + 16 * k:3 + 16 * k + 14].strip()
                vals[code] = float(f) if f else None
            sigs = []
            for code in self.types[sys_]:
                sig = code[1:]
                if code[0] == "C" and vals[code] and sig in BINEX_CODE[sys_] and sig not in [s for s, _ in sigs]:
                    sigs.append((sig, vals[code]))
            if not sigs:
                continue
            sigs = sigs[:7]
            out = bytearray([num & 0xFF, len(sigs) << 4 | SYSTEMS[sys_]])
            r0 = sigs[0][1]
            for k, (sig, rng) in enumerate(sigs):
                out.append(BINEX_CODE[sys_][sig] | (0x80 if k == 0 else 0))
                if k == 0:
                    # Doppler present, reduced accuracy, expanded delta; GLONASS: the channel.
                    fcn = self.fcn.get(line[:3])
                    if sys_ == "R":
                        out += bytes([0x80 | 0x04 | 0x20 | 0x40, 2 | (signed(fcn or 0, 4) << 2)])
                    else:
                        out.append(0x04 | 0x20 | 0x40)
                snr = vals.get("S" + sig)
                out.append(min(255, int(round((snr or 0) / 0.4))))
                if k == 0:
                    out += be(int(round(rng * 1000)) & ((1 << 38) - 1), 5)
                else:
                    d = int(round((rng - r0) * 1000))
                    if abs(d) >= 1 << 19:
                        d = 0
                    out += be(signed(d, 20), 3)
                ph = vals.get("L" + sig)
                if sys_ == "R":
                    mhz = {"1": 1602 + 0.5625 * (fcn or 0), "2": 1246 + 0.4375 * (fcn or 0)}.get(sig[0], 1202.025)
                else:
                    mhz = FREQ_MHZ.get(sys_, {}).get(sig[0], 1575.42)
                units = 0
                if ph:
                    lam = C / (mhz * 1e6)
                    off = ph * lam - rng
                    key = (line[:3], sig)
                    amb = self.ambiguity.get(key)
                    if amb is None or abs(off - amb) > 800:
                        amb = round(off / lam) * lam
                        self.ambiguity[key] = amb
                    units = int(round((off - amb) / 0.0001)) or 1
                out += be(signed(units, 24), 3)
                dop = vals.get("D" + sig) or 0.0
                out += be(signed(int(round(dop * 256)), 24), 3)
            blocks.append(bytes(out))
        blocks = blocks[:64]
        return bytes([(len(blocks) - 1) & 0x3F]) + b"".join(blocks)


def binex_records(data):
    """(record ID, message) of each record of a clean BINEX file, and the record bytes."""
    i = 0
    while i < len(data):
        if data[i] not in (0xC2, 0xE2, 0xC8, 0xE8):
            i += 1
            continue
        j = i + 1
        vals = []
        for _ in range(2):
            v = 0
            for k in range(4):
                b = data[j]
                j += 1
                if k == 3:
                    v = v << 8 | b
                    break
                v = v << 7 | b & 0x7F
                if not b & 0x80:
                    break
            vals.append(v)
        rec_id, n = vals
        covered = j - i - 1 + n
        big = data[i] in (0xE2, 0xE8)
        enhanced = data[i] in (0xC8, 0xE8)
        if enhanced:
            size = 2 if covered < 128 else 4 if covered < 1 << 20 else 16
        else:
            size = 1 if covered < 128 else 2 if covered < 4096 else 4 if covered < 1 << 20 else 16
        yield rec_id, data[j:j + n], big, data[i:j + n + size]
        i = j + n + size


def main():
    out_path, src = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 86400
    with open(src, "rb") as f:
        data = f.read()
    prefix = b""
    bodies = []  # messages of 0x7f-05 records after their time tag
    if data[:1] in (b"\xc2", b"\xe2", b"\xc8", b"\xe8"):
        for rec_id, msg, big, raw in binex_records(data):
            if rec_id == 0x7F and msg[:1] == b"\x05" and big:
                bodies.append(msg[7:])
            elif rec_id != 0x7F:
                prefix += raw
        first_minutes = None
        for rec_id, msg, big, raw in binex_records(data):
            if rec_id == 0x7F and msg[:1] == b"\x05" and big:
                first_minutes = struct.unpack(">I", msg[1:5])[0]
                break
        start = GPS0 + datetime.timedelta(minutes=first_minutes)
    else:
        enc = RinexEncoder(data.decode("ascii", "replace").splitlines())
        start = None
        for t, body in enc.epochs():
            start = start or t
            bodies.append(body)
    if not bodies:
        sys.exit("no observation epoch in " + src)
    day = datetime.datetime(start.year, start.month, start.day)
    minutes0 = int((day - GPS0).total_seconds()) // 60
    with open(out_path, "wb") as out:
        out.write(prefix)
        for k in range(count):
            minutes, sec = minutes0 + k // 60, k % 60
            msg = b"\x05" + struct.pack(">IH", minutes, sec * 1000) + bodies[k % len(bodies)]
            out.write(record(0x7F, msg))


if __name__ == "__main__":
    main()
