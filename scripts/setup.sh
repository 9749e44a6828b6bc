#!/usr/bin/env bash
# Installs the packages, builds the programs, lays out the run-time tree under ROOT
# (default /opt/orvane) and starts the agents in it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-/opt/orvane}"
cd "$top"

bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCH=OFF
cmake --build build-release -j "$(nproc)"
cmake --install build-release --prefix "$root"
echo "run-time tree installed under $root"

if [ -x "$root/Orvane/bin/ORVANE" ] && [ -x "$root/TAVAgent/bin/TAVAGENT" ]; then
  # The master agent starts the module agents that its configuration marks for auto-run.
  (cd "$root/Orvane/bin" && nohup ./ORVANE > /dev/null 2>&1 &)
  echo "master agent started from $root/Orvane/bin"
else
  echo "not there yet: the monitoring agent program (TAVAgent/bin/TAVAGENT) and the master" \
       "agent's main loop are not finished in this version; nothing was started"
fi
