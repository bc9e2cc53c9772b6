#!/usr/bin/env bash
# kavro tesmo on input that holds no BINEX record: how time and peak memory grow with its size,
# and whether the kind of bytes matters. Wall time and peak memory by GNU time, in one run.
#
# Input, generated once into WORKDIR (seeded, so every run reads the same bytes):
#   random-<MB>.bin      random bytes, MB from SIZES (default "100 200 400");
#   random-<KB>k.bin     random bytes, KB from CRAFTED_KB (default "256 512");
#   crafted-<KB>k.bin    the five bytes E2 7F 84 80 00 repeated to the same size: a sync byte
#                        every fifth byte, each the head of a record claiming 64 KiB;
#   md5heads-<MB>.bin    the five bytes E2 7F C0 80 00 repeated, MB from MD5_SIZES (default
#                        "100 200"): each the head of a record claiming 1 MiB, checked by its MD5
#                        digest, and nothing but the bytes of other heads after what it claims.
# Measured, every binary once per round, rounds interleaved (RUNS rounds, default 1: the binary
# from before the change needs minutes for the largest sizes): wall seconds as the median, peak
# memory as the largest. Printed per binary and size: seconds, seconds per MB, peak MB, and the
# ratios of seconds per MB and of peak memory to those of the smallest random size; for the
# crafted patterns the ratio of their seconds to those of random bytes of the same size. With
# KAVRO_OLD, the ratios new/old of seconds and peak memory per input follow.
#
# Usage: bench/tesmo_junk_scale.sh [WORKDIR]
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro)
#   KAVRO_OLD=path/to/another/kavro: measured in the same rounds (the "before" of a change)
#   RUNS, SIZES, CRAFTED_KB, MD5_SIZES as above
# Generated files go to WORKDIR (default a fresh folder under /tmp), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
old=${KAVRO_OLD:-}
work=${1:-$(mktemp -d /tmp/kavro-tesmo-junk.XXXXXX)}
runs=${RUNS:-1}
sizes=${SIZES:-100 200 400}
craftedKB=${CRAFTED_KB:-256 512}
md5Sizes=${MD5_SIZES:-100 200}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export HOME=$work

[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (set KAVRO)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "KAVRO_OLD binary not found: $old" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# ---- input ----
gen() {  # gen FILE BYTES random|crafted|md5heads
  [ -f "$1" ] && return 0
  python3 - "$1" "$2" "$3" <<'EOF'
import random, sys
path, n, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    if kind in ("crafted", "md5heads"):
        unit = bytes([0xE2, 0x7F, 0x84 if kind == "crafted" else 0xC0, 0x80, 0x00]) * 65536
        while n > 0:
            f.write(unit[:n]); n -= len(unit)
    else:
        rng = random.Random(n)
        while n > 0:
            k = min(n, 1 << 24); f.write(rng.randbytes(k)); n -= k
EOF
}
labels=()
for mb in $sizes; do gen "$work/random-$mb.bin" $((mb * 1000000)) random; labels+=("random-$mb"); done
for kb in $craftedKB; do
  gen "$work/random-${kb}k.bin" $((kb * 1024)) random
  gen "$work/crafted-${kb}k.bin" $((kb * 1024)) crafted
  labels+=("random-${kb}k" "crafted-${kb}k")
done
for mb in $md5Sizes; do
  gen "$work/md5heads-$mb.bin" $((mb * 1000000)) md5heads
  if [[ " $sizes " != *" $mb "* ]]; then
    gen "$work/random-$mb.bin" $((mb * 1000000)) random
    labels+=("random-$mb")
  fi
  labels+=("md5heads-$mb")
done

# ---- runs ----
sides=(new)
[ -n "$old" ] && sides+=(old)
res=$work/results
rm -rf "$res"
mkdir -p "$res"
for ((i = 0; i < runs; i++)); do
  for l in "${labels[@]}"; do
    for s in "${sides[@]}"; do
      bin=$kavro
      [ "$s" = old ] && bin=$old
      # Nothing is found: the command exits 1 with its warnings, which is what is measured.
      timed "$s $l" /dev/null sh -c "'$bin' tesmo --outobs '$work/out.rnx' '$work/$l.bin' || true" >>"$res/$s-$l"
    done
  done
done
load_stats "$res"

# ---- report ----
first=$(set -- $sizes; echo "$1")
for s in "${sides[@]}"; do
  name=$kavro
  [ "$s" = old ] && name=$old
  echo "== $name"
  printf '%-16s %9s %9s %9s %12s %10s\n' input seconds s/MB peakMB "s/MB ratio" "peak ratio"
  base="$s-random-$first"
  for mb in $sizes; do
    l="$s-random-$mb"
    spm=$(awk -v t="${MED[$l]}" -v m="$mb" 'BEGIN {printf "%.4f", t / m}')
    spm0=$(awk -v t="${MED[$base]}" -v m="$first" 'BEGIN {printf "%.4f", t / m}')
    printf '%-16s %9.3f %9.4f %9.1f %12s %10s\n' "random $mb MB" "${MED[$l]}" "$spm" "${PEAK[$l]}" \
      "$(ratio "$spm" "$spm0")" "$(ratio "${PEAK[$l]}" "${PEAK[$base]}")"
  done
  for kb in $craftedKB; do
    r="$s-random-${kb}k" c="$s-crafted-${kb}k"
    printf '%-16s %9.3f %9s %9.1f\n' "random $kb KiB" "${MED[$r]}" "" "${PEAK[$r]}"
    printf '%-16s %9.3f %9s %9.1f   crafted/random %s\n' "crafted $kb KiB" "${MED[$c]}" "" "${PEAK[$c]}" \
      "$(ratio "${MED[$c]}" "${MED[$r]}")"
  done
  for mb in $md5Sizes; do
    r="$s-random-$mb" c="$s-md5heads-$mb"
    spm=$(awk -v t="${MED[$c]}" -v m="$mb" 'BEGIN {printf "%.4f", t / m}')
    printf '%-16s %9.3f %9s %9.1f   md5heads/random %s\n' "md5heads $mb MB" "${MED[$c]}" "$spm" "${PEAK[$c]}" \
      "$(ratio "${MED[$c]}" "${MED[$r]}")"
  done
done
if [ -n "$old" ]; then
  echo "== new/old"
  printf '%-16s %9s %10s\n' input seconds "peak"
  for l in "${labels[@]}"; do
    printf '%-16s %9s %10s\n' "$l" "$(ratio "${MED[new-$l]}" "${MED[old-$l]}")" "$(ratio "${PEAK[new-$l]}" "${PEAK[old-$l]}")"
  done
fi
