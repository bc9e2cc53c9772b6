#!/usr/bin/env python3
"""Seeds for the RTCM 3 fuzz targets, cut from the project's fixtures and, where present, the
shared real streams (station messages are also made here): python3 fuzz/rtcm3_seeds.py TARGET DIR."""
import glob, os, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
from rtcm3_frames import frames  # noqa: E402

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
data = os.environ.get('KAVRO_TESTDATA', os.path.join(root, '..', 'shared', 'data'))
target, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)

def payloads(stream):
    for f in frames(stream):
        yield f[3:-3]

streams = [open(p, 'rb').read() for p in sorted(glob.glob(os.path.join(root, 'tests/testdata/rtcm3/*.rtcm3')))]
streams += [open(p, 'rb').read()[:20000] for p in sorted(glob.glob(os.path.join(data, 'rtcm3/*')))]
msgs = [p for s in streams for p in payloads(s)]
number = lambda p: (p[0] << 4) | (p[1] >> 4)
written = 0
def put(name, b):
    global written
    open(os.path.join(out, name), 'wb').write(b)
    written += 1

if target in ('rtcm3_frames', 'rtcm3_stream'):
    for k, s in enumerate(streams):
        put('stream-%d' % k, (b'\x07' if target == 'rtcm3_frames' else b'') + s[:8000])
elif target == 'rtcm3_run':
    # One stream on the clock; two with a date given; three with a date given and fixed.
    for k, s in enumerate(streams):
        for mode in (0x00, 0x15, 0x2e):
            put('run-%d-%02x' % (k, mode), bytes([mode]) + s[:8000])
elif target == 'rtcm3_msm7':
    systems = {1077: 0, 1087: 1, 1097: 2, 1117: 3, 1127: 4}
    msm = [p for p in msgs if number(p) in systems]
    for k in range(0, min(len(msm), 200), 10):
        put('msm-%d' % k, b''.join(bytes([systems[number(p)]]) + struct.pack('>H', len(p)) + p for p in msm[k:k + 10]))
elif target == 'rtcm3_ephemeris':
    selector = {1019: 0, 1020: 1, 1042: 2, 1044: 3, 1045: 4, 1046: 5}
    ref = struct.pack('>Q', 1216000000)  # 2018-07-20 in seconds from 1980
    seen = {}
    for p in msgs:
        t = number(p)
        if t in selector and seen.get(t, 0) < 5:
            seen[t] = seen.get(t, 0) + 1
            put('eph-%d-%d' % (t, seen[t]), bytes([selector[t]]) + ref + p)
elif target == 'rtcm3_station':
    selector = {1005: 0, 1006: 1, 1013: 2}
    for k, p in enumerate(p for p in msgs if number(p) in selector):
        if k < 20: put('station-%d' % k, bytes([selector[number(p)]]) + p)
    # Messages made here, so that the target has seeds without the shared streams too: fields
    # (value, bits) in message order, two's complement where signed.
    def pack(fields):
        v, n = 0, 0
        for x, bits in fields:
            v = (v << bits) | (x & ((1 << bits) - 1))
            n += bits
        v <<= -n % 8
        return v.to_bytes((n + 7) // 8, 'big')
    xyz = [(0, 6), (1, 1), (1, 1), (1, 1), (0, 1), (40221234567, 38), (0, 1), (0, 1), (-1232345678, 38), (0, 2),
           (49235678901, 38)]
    put('made-1005', bytes([0]) + pack([(1005, 12), (2003, 12)] + xyz))
    put('made-1006', bytes([1]) + pack([(1006, 12), (2003, 12)] + xyz + [(15000, 16)]))
    put('made-1013', bytes([2]) + pack([(1013, 12), (2003, 12), (59215, 16), (43200, 17), (2, 5), (18, 8),
                                        (1077, 12), (1, 1), (10, 16), (1019, 12), (0, 1), (600, 16)]))
elif target == 'utils_bit_reader':
    for k, p in enumerate(msgs[:40:4]):
        put('payload-%d' % k, p)
print('%s: %d seeds' % (target, written))
