#!/usr/bin/env bash
# The whole tesmo sweep of generated BINEX logs (tests/cmd/tesmo_sweep.h): every week (an
# ordinary one and the GPS week rollover), every start (every 3 h from Saturday 00:00 to Monday
# 00:00, and a Wednesday) and every length (6 h, 26 h, 54 h, 8 days), each with a covering of
# every pair of values of the other dimensions (ephemerides hourly or half-hourly, re-sent every
# minute, every 5 minutes or once; each system alone and all together; with and without
# observation epochs; one file, ephemerides and observations apart in either order, a log cut in
# two; pauses of 2, 5, 7 and 9 days; one stray record of each kind). Every epoch, ephemeris and
# ancillary record written is checked against the generator's truth, and so are the warnings
# naming the records left out. Prints one block per case that differs, then the counts; exits 1
# when any case differs.
#
# Usage: bench/tesmo_sweep.sh [ARGS...]   (ARGS passed to the sweep: --slice, -j N, --filter TEXT)
#   KAVRO=path/to/kavro (default build/release/src/cmd/kavro): the binary swept
#   SWEEP=path/to/tesmo_sweep (default build/release/tests/cmd/tesmo_sweep, built by the release
#   preset: cmake --build --preset release --target tesmo_sweep)
# The binary is copied first, so that a build running meanwhile does not change it under the
# sweep. The cases are built under a fresh folder in /tmp and removed as they pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kavro=${KAVRO:-$root/build/release/src/cmd/kavro}
sweep=${SWEEP:-$root/build/release/tests/cmd/tesmo_sweep}
[ -x "$kavro" ] || { echo "kavro binary not found: $kavro (set KAVRO)" >&2; exit 1; }
[ -x "$sweep" ] || { echo "sweep not found: $sweep (build the target tesmo_sweep, or set SWEEP)" >&2; exit 1; }
work=$(mktemp -d /tmp/kavro-tesmo-sweep.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$kavro" "$work/kavro"
KAVRO_BIN=$work/kavro "$sweep" --out "$work/cases" "$@"
