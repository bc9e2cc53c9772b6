#!/bin/sh
# Builds large RINEX 3 observation input for the rinex benchmarks by repeating one 24-hour day
# with its epochs shifted by whole days.
# Usage: bench/make_big_obs.sh OUT [DAYS]   (default 26 days, about 209 MB)
#   SRC=path   the day to repeat, plain or .gz (default the OB712480 day, 30 s, RINEX 3.04)
#   SPLIT=1    OUT is a folder that receives one file per day (day-00.rnx, day-01.rnx, ...),
#              each with the header and its TIME OF FIRST/LAST OBS moved to its own day;
#              otherwise OUT is one file: the header once, then every day's epochs.
# The output is generated data: write it to /tmp or build/, never into the repository.
set -eu
out=${1:?usage: make_big_obs.sh OUT [DAYS]}
days=${2:-26}
data=${KAVRO_TESTDATA:-$(dirname "$0")/../../shared/data}
src=${SRC:-$data/obs-rinex3/OB712480.23O.gz}
[ -f "$src" ] || { echo "missing $src (set KAVRO_TESTDATA or SRC)" >&2; exit 1; }
split=${SPLIT:-}
[ -n "$split" ] && mkdir -p "$out"
case $src in
  *.gz) gzip -dc "$src" ;;
  *) cat "$src" ;;
esac | awk -v days="$days" -v eachDay="$split" -v out="$out" '
  function shift(y, m, d, n,    mdays) {
    while (n-- > 0) {
      mdays = (m == 2) ? ((y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28) \
              : ((m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31)
      if (++d > mdays) { d = 1; if (++m > 12) { m = 1; y++ } }
    }
    return sprintf("%04d %02d %02d", y, m, d)
  }
  # A TIME OF FIRST/LAST OBS line moved by k days (year, month, day in three 6-column fields).
  function shiftHeaderTime(line, k,    s) {
    s = shift(substr(line, 1, 6) + 0, substr(line, 7, 6) + 0, substr(line, 13, 6) + 0, k)
    return sprintf("%6d%6d%6d", substr(s, 1, 4) + 0, substr(s, 6, 2) + 0, substr(s, 9, 2) + 0) substr(line, 19)
  }
  !inData { head[h++] = $0; if (index($0, "END OF HEADER") > 60) inData = 1; next }
  { body[n++] = $0 }
  END {
    file = out
    for (k = 0; k < days; k++) {
      if (eachDay) {
        if (k > 0) close(file)
        file = sprintf("%s/day-%02d.rnx", out, k)
      }
      if (eachDay || k == 0) {
        for (i = 0; i < h; i++) {
          line = head[i]
          if (index(line, "TIME OF FIRST OBS") == 61 || index(line, "TIME OF LAST OBS") == 61) line = shiftHeaderTime(line, k)
          print line > file
        }
      }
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
        print line > file
      }
    }
  }'
ls -ld "$out"
