#!/usr/bin/env bash
# Installs the packages, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. A sanitizer report fails the test that raised it, and so the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

jobs="$(nproc)"
build="${ORV_TEST_BUILD:-build-test}"
# The benchmarks are run by hand: the test build leaves them out.
# -O1 and line tables only: the checks see the same faults and name file and line, and the
# build is far quicker than at -O2 with full debug information.
opt="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DORV_SANITIZE=ON -DORV_WERROR=ON -DORV_BENCH=OFF
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Twice as many tests as processors: many of them wait on agents, peers and clocks, and every
# test holds on a loaded machine. The end-to-end tests carry costs, so they start first.
ctest --test-dir "$build" -j "$((2 * jobs))" --output-on-failure --timeout 600
