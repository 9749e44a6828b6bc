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

# Settings the agents need to start, written only where none exist yet: the monitoring
# agent's home and log folder, and the master's key (generated, never a built-in one), its
# listening port (PORT, default 7700) and process id. Files holding keys are 0600.
port="${PORT:-7700}"
(
  umask 077
  tavconf="$root/TAVAgent/conf/TAVAgent.conf"
  [ -f "$tavconf" ] || printf 'TAV_AGENT_HOME_PATH=%s/TAVAgent/\nLOG_PATH=log/\nLOG_MODE=ERROR\n' "$root" > "$tavconf"
  masterconf="$root/Orvane/conf/MasterAgent.conf"
  if [ ! -f "$masterconf" ]; then
    key="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    printf 'MASTER_AGENT_ID=2\nMASTER_AGENT_KEY=%s\nMASTER_AGENT_LISTEN_PORT=%s\n' "$key" "$port" > "$masterconf"
  fi
  [ -f "$root/Orvane/conf/ManagerInfo.conf" ] || : > "$root/Orvane/conf/ManagerInfo.conf"
)

if [ -x "$root/Orvane/bin/ORVANE" ]; then
  (cd "$root/Orvane/bin" && nohup ./ORVANE > /dev/null 2>&1 &)
  echo "master agent started from $root/Orvane/bin"
fi
# The master agent does not start its module agents yet: the monitoring agent is started here.
# It connects to the master agent every 30 seconds until the master listens.
(cd "$root/TAVAgent/bin" && nohup ./TAVAGENT > /dev/null 2>&1 &)
echo "monitoring agent started from $root/TAVAgent/bin"
