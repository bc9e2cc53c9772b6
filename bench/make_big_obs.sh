#!/bin/sh
# Builds a large RINEX 3 observation file for the rinex benchmarks by repeating the 24-hour
# OB712480 day (30 s, RINEX 3.04) with its epochs shifted by whole days.
# Usage: bench/make_big_obs.sh OUT [DAYS]   (default 26 days, about 209 MB)
# The output is generated data: write it to /tmp or build/, never into the repository.
set -eu
out=${1:?usage: make_big_obs.sh OUT [DAYS]}
days=${2:-26}
data=${KAVRO_TESTDATA:-$(dirname "$0")/../../shared/data}
src=$data/obs-rinex3/OB712480.23O.gz
[ -f "$src" ] || { echo "missing $src (set KAVRO_TESTDATA)" >&2; exit 1; }
gzip -dc "$src" | awk -v days="$days" '
  function shift(y, m, d, n,    mdays) {
    while (n-- > 0) {
      mdays = (m == 2) ? ((y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28) \
              : ((m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31)
      if (++d > mdays) { d = 1; if (++m > 12) { m = 1; y++ } }
    }
    return sprintf("%04d %02d %02d", y, m, d)
  }
  !inData { print; if (index($0, "END OF HEADER") > 60) inData = 1; next }
  { body[n++] = $0 }
  END {
    for (k = 0; k < days; k++) {
      cache = ""
      for (i = 0; i < n; i++) {
        line = body[i]
        if (substr(line, 1, 1) == ">") {
          key = substr(line, 3, 10)
          if (!(key in date) || dk[key] != k) {
            date[key] = shift(substr(line, 3, 4) + 0, substr(line, 8, 2) + 0, substr(line, 11, 2) + 0, k)
            dk[key] = k
          }
          line = "> " date[key] substr(line, 13)
        }
        print line
      }
    }
  }' > "$out"
ls -l "$out"
