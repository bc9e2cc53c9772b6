# Shared by the fuzz/<name>_seeds scripts: where the seeds come from, and how a file becomes one.
# The real files are read from KAVRO_TESTDATA (default: shared/data beside the project); a file
# that is missing is left out.
set -euo pipefail
seed_dir=$1
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${KAVRO_TESTDATA:-$(cd "$project/.." && pwd)/shared/data}

# missing FILE: true when a real-data file is absent, saying so as the data tests do.
missing() {
  [ -f "$1" ] && return 1
  echo "real data not found (set KAVRO_TESTDATA): $1"
}

# seed BYTE FILE [NAME]: the mode byte (two hex digits), then the file as it is.
seed() {
  missing "$2" && return 0
  { printf "\\x$1"; cat "$2"; } > "$seed_dir/seed-${3:-$(basename "$2")}"
}

# seed_text BYTE NAME: the mode byte, then standard input.
seed_text() {
  { printf "\\x$1"; cat; } > "$seed_dir/seed-$2"
}

# seed_head BYTE FILE LINES: the mode byte, then the first lines of a file (gzip read as text).
seed_head() {
  missing "$2" && return 0
  { printf "\\x$1"; gzip -dcf "$2" | head -n "$3" || true; } > "$seed_dir/seed-$(basename "$2")-head"
}
