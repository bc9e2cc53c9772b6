#!/usr/bin/env python3
"""Compares two RINEX 3/4 files value by value: what kavro dorvan and RTKLIB's convbin make of
the same RTCM 3 stream (bench/dorvan_vs_convbin.sh writes both).

  bench/rinex_values_diff.py obs A.obs B.obs   observations keyed by epoch, satellite and code:
                                               equal (within 0.0015), different, only in A,
                                               only in B, and differing loss-of-lock flags
  bench/rinex_values_diff.py nav A.nav B.nav   navigation records keyed by satellite and clock
                                               time: the first record of each key compared
                                               field by field (relative 1e-11)

  bench/rinex_values_diff.py obs-sow A B       as obs, epochs keyed by their time of week only
                                               (where the two place a week differently)

B may name several files joined by '+' (a peer run on the parts of a stream): their values are
taken together.
"""
import collections
import datetime
import sys

KEY_SOW = False  # key epochs by time of week


def epoch_key(t):
    if not KEY_SOW:
        return t
    d = datetime.datetime(*t[:5]) - datetime.datetime(1980, 1, 6)
    return round(d.total_seconds() % 604800 + t[5], 3)


def read_obs(path):
    types, vals, lli = {}, {}, {}
    with open(path) as f:
        sys_ = None
        for line in f:
            label = line[60:].strip()
            if label == 'SYS / # / OBS TYPES':
                if line[0] != ' ':
                    sys_ = line[0]
                    types[sys_] = []
                types[sys_] += line[7:58].split()
            if label == 'END OF HEADER':
                break
        t = None
        for line in f:
            if line.startswith('>'):
                p = line[2:].split()
                t = None if int(p[6]) > 1 else epoch_key(tuple(int(x) for x in p[:5]) + (round(float(p[5]), 3),))
                continue
            sat = line[:3]
            # Event records (site occupations and the like) carry header lines, not satellites.
            if t is None or not sat[1:].strip().isdigit():
                continue
            for i, code in enumerate(types.get(sat[0], [])):
                field = line[3 + 16 * i:17 + 16 * i]
                if field.strip():
                    vals[(t, sat, code)] = float(field)
                    lli[(t, sat, code)] = line[17 + 16 * i:18 + 16 * i].strip()
    return vals, lli


def read_obs_parts(paths):
    vals, lli = {}, {}
    for p in paths.split('+'):
        v, l = read_obs(p)
        vals.update(v)
        lli.update(l)
    return vals, lli


def obs(a_path, b_path):
    a, la = read_obs(a_path)
    b, lb = read_obs_parts(b_path)
    stat = collections.defaultdict(lambda: [0, 0, 0, 0, 0])
    for k, v in a.items():
        s = stat[(k[1][0], k[2])]
        if k not in b:
            s[2] += 1
            continue
        s[0 if abs(v - b[k]) <= 0.0015 else 1] += 1
        if k[2][0] == 'L' and la[k] != lb[k]:
            s[4] += 1
    for k in b:
        if k not in a:
            stat[(k[1][0], k[2])][3] += 1
    print('%-6s %9s %9s %7s %7s %7s' % ('code', 'equal', 'different', 'only A', 'only B', 'LLI'))
    for key in sorted(stat):
        print('%s %-4s %9d %9d %7d %7d %7d' % (key[0], key[1], *stat[key]))
    print('%-6s %9d %9d %7d %7d %7d' % ('total', *[sum(s[i] for s in stat.values()) for i in range(5)]))


NLINES = {'G': 8, 'E': 8, 'J': 8, 'C': 8, 'I': 8, 'R': 4, 'S': 4}


def num(s):
    s = s.strip().replace('D', 'E').replace('d', 'e')
    return float(s) if s else None


def read_nav(path):
    recs = collections.OrderedDict()
    lines = open(path).read().split('\n')
    i = next(k for k, l in enumerate(lines) if 'END OF HEADER' in l) + 1
    while i < len(lines):
        l = lines[i]
        if not l.strip() or l[0] not in NLINES:
            i += 1
            continue
        vals = [num(l[23 + 19 * k:42 + 19 * k]) for k in range(3)]
        for c in lines[i + 1:i + NLINES[l[0]]]:
            vals += [num(c[4 + 19 * k:23 + 19 * k]) for k in range(4)]
        recs.setdefault((l[:3], l[4:23]), []).append(vals)
        i += NLINES[l[0]]
    return recs


def nav(a_path, b_path):
    a, b = read_nav(a_path), collections.OrderedDict()
    for p in b_path.split('+'):
        for k, v in read_nav(p).items():
            b.setdefault(k, []).extend(v)
    common = [k for k in a if k in b]
    print('records: A %d (%d keys), B %d (%d keys), keys in both %d' %
          (sum(map(len, a.values())), len(a), sum(map(len, b.values())), len(b), len(common)))
    print('only A:', [k for k in a if k not in b][:8])
    print('only B:', [k for k in b if k not in a][:8])
    diff, example = collections.Counter(), {}
    for k in common:
        for i, (p, q) in enumerate(zip(a[k][0], b[k][0])):
            if p is not None and q is not None and abs(p - q) > 1e-11 * max(1, abs(p), abs(q)):
                diff[(k[0][0], i)] += 1
                example.setdefault((k[0][0], i), (k, p, q))
    for k in sorted(diff):
        print('system %s field %2d differs in %d records, e.g. %s' % (k[0], k[1], diff[k], example[k]))


if __name__ == '__main__':
    if len(sys.argv) != 4 or sys.argv[1] not in ('obs', 'obs-sow', 'nav'):
        sys.exit(__doc__)
    KEY_SOW = sys.argv[1] == 'obs-sow'
    (nav if sys.argv[1] == 'nav' else obs)(sys.argv[2], sys.argv[3])
