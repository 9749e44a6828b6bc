#!/usr/bin/env bash
# Installs the packages, builds the programs, lays out the run-time tree under ROOT
# (default /opt/orvane) and starts the agents in it. Runs as root; started by another user it
# runs itself again through sudo.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-/opt/orvane}"
port="${PORT:-7700}"
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup.sh: run it as root (sudo is not installed)" >&2; exit 1; }
  exec sudo -- env PORT="$port" bash "$0" "$@"
fi
cd "$top"

bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCH=OFF
cmake --build build-release -j "$(nproc)"
cmake --install build-release --prefix "$root"
echo "run-time tree installed under $root"

# Settings the pair needs to start, written only where none exist yet: this tree's paths, the
# text-log monitor's threads, event save files and new-file check (LOGTHREAD,
# LOGMONITOR_RESTART_EVENT_SAVE_FLAG, LOGMONITOR_CHECK_NEWFILE at 1), the master's key (generated, never a built-in one), its listening port (PORT, default 7700) and
# process id, the monitoring agent as its module agent 4, started and stopped through
# TAVAgent/bin/tavagentctl, and one manager: the local check manager of scripts/check.sh (slot
# 50, which events never go to; it connects in from 127.0.0.1 with a generated key). Files
# holding keys are 0600.
(
  umask 077
  tavconf="$root/TAVAgent/conf/TAVAgent.conf"
  [ -f "$tavconf" ] || printf '%s\n' "TAV_AGENT_HOME_PATH=$root/TAVAgent/" LOG_PATH=log/ LOG_MODE=ERROR LOGTHREAD=1 \
    LOGMONITOR_RESTART_EVENT_SAVE_FLAG=1 LOGMONITOR_CHECK_NEWFILE=1 > "$tavconf"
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
  managers="$root/Orvane/conf/ManagerInfo.conf"
  if [ ! -f "$managers" ]; then
    check="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    cat > "$managers" <<CONF
MANAGER50_KEY=$check
MANAGER50_IP=127.0.0.1
MANAGER50_ID=1
MANAGER50_CONNECT_TYPE=2
MANAGER50_EVENT_FLAG=0
CONF
  fi
)

if [ -x "$root/Orvane/bin/ORVANE" ] && [ -x "$root/TAVAgent/bin/TAVAGENT" ]; then
  # The master agent starts the module agents that its configuration marks for auto-run.
  (cd "$root/Orvane/bin" && ./orvanectl -start < /dev/null > /dev/null 2>&1)
  echo "master agent started from $root/Orvane/bin; it starts TAVAgent"
  echo "check: bash scripts/check.sh $root    stop both: cd $root/Orvane/bin && ./orvanectl -stop"
fi
