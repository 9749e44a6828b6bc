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

# First installation: the configuration files the pair needs, with this tree's paths and a
# fresh master agent key (an existing file is kept as it is).
port="${ORV_PORT:-21001}"
umask 077
master_conf="$root/Orvane/conf/MasterAgent.conf"
if [ ! -s "$master_conf" ]; then
  key="$(openssl rand -hex 16)"
  cat > "$master_conf" <<CONF
MASTER_AGENT_HOME_PATH=$root/Orvane/
MASTER_AGENT_KEY=$key
MASTER_AGENT_LISTEN_PORT=$port
MASTER_AGENT_ID=2
LOOPBACK_IP=127.0.0.1
LOG_PATH=log/
CHECK_INTERVAL=3
MODULE1_AGENT_ID=4
MODULE1_AGENT_HOME_PATH=$root/TAVAgent/
MODULE1_AGENT_START_CMD=$root/TAVAgent/bin/tavagent_start.sh
MODULE1_AGENT_STOP_CMD=$root/TAVAgent/bin/tavagent_stop.sh
MODULE1_AGENT_AUTO_RUN=TRUE
CONF
  echo "wrote $master_conf (listen port $port; add your managers to ManagerInfo.conf)"
fi
[ -e "$root/Orvane/conf/ManagerInfo.conf" ] || printf '# MANAGER1_KEY=... MANAGER1_IP=... MANAGER1_CONNECT_TYPE=2\n' > "$root/Orvane/conf/ManagerInfo.conf"
tav_conf="$root/TAVAgent/conf/TAVAgent.conf"
if [ ! -s "$tav_conf" ]; then
  printf 'TAV_AGENT_HOME_PATH=%s/TAVAgent/\nLOG_PATH=log/\n' "$root" > "$tav_conf"
  echo "wrote $tav_conf"
fi

if [ -x "$root/Orvane/bin/ORVANE" ] && [ -x "$root/TAVAgent/bin/TAVAGENT" ]; then
  # The master agent starts the module agents that its configuration marks for auto-run.
  (cd "$root/Orvane/bin" && setsid ./ORVANE < /dev/null > /dev/null 2>&1 &)
  echo "master agent started from $root/Orvane/bin; it starts TAVAgent (stop both: bash scripts/stop.sh $root)"
else
  echo "not there yet: the monitoring agent program (TAVAgent/bin/TAVAGENT) is not built; nothing was started"
fi
