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

# Settings the pair needs to start, written only where none exist yet: this tree's paths, the
# master's key (generated, never a built-in one), its listening port (PORT, default 7700) and
# process id, and the monitoring agent as its module agent 4, started and stopped through
# TAVAgent/bin/tavagentctl. Files holding keys are 0600.
port="${PORT:-7700}"
(
  umask 077
  tavconf="$root/TAVAgent/conf/TAVAgent.conf"
  [ -f "$tavconf" ] || printf 'TAV_AGENT_HOME_PATH=%s/TAVAgent/\nLOG_PATH=log/\nLOG_MODE=ERROR\n' "$root" > "$tavconf"
  masterconf="$root/Orvane/conf/MasterAgent.conf"
  if [ ! -f "$masterconf" ]; then
    key="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    cat > "$masterconf" <<CONF
MASTER_AGENT_HOME_PATH=$root/Orvane/
MASTER_AGENT_ID=2
MASTER_AGENT_KEY=$key
MASTER_AGENT_LISTEN_PORT=$port
LOOPBACK_IP=127.0.0.1
LOG_PATH=log/
LOG_MODE=ERROR
CHECK_INTERVAL=3
MODULE1_AGENT_ID=4
MODULE1_AGENT_HOME_PATH=$root/TAVAgent/
MODULE1_AGENT_START_CMD=cd $root/TAVAgent/bin;./tavagentctl -start
MODULE1_AGENT_STOP_CMD=cd $root/TAVAgent/bin;./tavagentctl -stop
MODULE1_AGENT_AUTO_RUN=TRUE
CONF
  fi
  [ -f "$root/Orvane/conf/ManagerInfo.conf" ] || : > "$root/Orvane/conf/ManagerInfo.conf"
)

if [ -x "$root/Orvane/bin/ORVANE" ] && [ -x "$root/TAVAgent/bin/TAVAGENT" ]; then
  # The master agent starts the module agents that its configuration marks for auto-run.
  (cd "$root/Orvane/bin" && ./orvanectl -start < /dev/null > /dev/null 2>&1)
  echo "master agent started from $root/Orvane/bin; it starts TAVAgent (stop both: cd $root/Orvane/bin && ./orvanectl -stop)"
fi
