#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (and only what they link), replays each seed corpus,
# then fuzzes each target for a bounded time. The run's fuzzing time is fixed however many
# targets there are: FUZZ_TOTAL_SECONDS (default 210) shared out evenly, with a floor of
# FUZZ_MIN_SECONDS (default 5) a target; FUZZ_SECONDS sets one time for every target instead.
# A crash or sanitizer report fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

build="${ORV_FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON -DORV_WERROR=ON
cmake --build "$build" -j "$(nproc)" --target fuzzers

targets=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] && targets=$((targets + 1))
done
[ "$targets" -gt 0 ] || { echo "no fuzz target was built" >&2; exit 1; }
seconds="${FUZZ_SECONDS:-$(( ${FUZZ_TOTAL_SECONDS:-210} / targets ))}"
[ "$seconds" -ge "${FUZZ_MIN_SECONDS:-5}" ] || seconds="${FUZZ_MIN_SECONDS:-5}"
echo "== $targets fuzz targets, ${seconds}s each"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="tests/fuzz/corpus/${name#fuzz_}"
  echo "== $name: replaying $corpus"
  "$target" -close_fd_mask=1 -runs=0 "$corpus"
  mkdir -p "$work/$name"
  cp -r "$corpus"/. "$work/$name"/
  echo "== $name: fuzzing for ${seconds}s"
  "$target" -close_fd_mask=1 -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    "$work/$name" "$corpus" > "$work/$name.log" 2>&1 || { tail -n 60 "$work/$name.log"; exit 1; }
  tail -n 2 "$work/$name.log"
done
