#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each seed corpus, then fuzzes each target
# for a bounded time (FUZZ_SECONDS, default 30). A crash or sanitizer report fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

seconds="${FUZZ_SECONDS:-30}"
build="${ORV_FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON -DORV_WERROR=ON
cmake --build "$build" -j "$(nproc)"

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
