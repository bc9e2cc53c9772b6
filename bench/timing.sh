# Shared by the bench scripts: one timed run and the summary of several. Needs $work (a folder
# for GNU time's report and the command's standard error).

# timed LABEL OUT CMD...: runs CMD with its standard output into OUT and prints "wall_s peak_MB".
# GNU time gives the peak memory; the wall time is taken in ns around it (its own figure has
# 10 ms steps), the same way for every side.
timed() {
  local label=$1 out=$2
  shift 2
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$out" 2>"$work/stderr.txt" || {
    echo "$label failed:" >&2
    tail -5 "$work/stderr.txt" >&2
    return 1
  }
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" -F': ' '/Maximum resident set size/ {printf "%.4f %.1f\n", (b - a) / 1e9, $2 * 1024 / 1e6}' \
    "$work/time.txt"
}

# stats FILE [COLUMN]: lines whose COLUMN (default 1) is a wall time and the next one a peak
# -> "fastest median largest-peak".
stats() {
  local c=${2:-1}
  sort -k"$c,$c"n "$1" | awk -v c="$c" '{w[NR] = $c; if ($(c + 1) > m) m = $(c + 1)} END {
    printf "%.4f %.4f %.1f\n", w[1], (NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2), m }'
}

# load_stats DIR: the stats of every file DIR/LABEL into the arrays MIN, MED and PEAK, by label.
load_stats() {
  declare -gA MIN MED PEAK
  local f l
  for f in "$1"/*; do
    l=$(basename "$f")
    read -r "MIN[$l]" "MED[$l]" "PEAK[$l]" <<<"$(stats "$f")"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1e6}'; }  # decimal MB

# same OLD_DIR NEW_DIR: whether both builds wrote the same o.rnx and n.rnx (those present),
# header dates and comments aside.
same() {
  local f
  for f in o.rnx n.rnx; do
    [ -f "$1/$f" ] || [ -f "$2/$f" ] || continue
    cmp -s <(grep -v 'PGM / RUN BY / DATE\|COMMENT' "$1/$f" 2>/dev/null) \
      <(grep -v 'PGM / RUN BY / DATE\|COMMENT' "$2/$f" 2>/dev/null) || { echo differ; return; }
  done
  echo same
}
