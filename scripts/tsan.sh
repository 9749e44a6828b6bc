#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs only the thread-heavy tests: every test whose name
# contains "Concurrent" or "Stress" (name a test suite or test that way to have it run here).
# A data race or lock-order report fails the test that raised it, and so the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

jobs="${ORV_JOBS:-$(nproc)}"
build="${ORV_TSAN_BUILD:-build-tsan}"
# -O1 and line tables only: the checks see the same faults and name file and line, and the
# build is far quicker than at -O2 with full debug information.
opt="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DORV_TSAN=ON -DORV_WERROR=ON -DORV_BENCH=OFF
cmake --build "$build" -j "$jobs"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -R 'Concurrent|Stress' --no-tests=error
