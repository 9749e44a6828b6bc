#!/bin/sh
# The interface name gather against ip in a network namespace with 1,000 IPv4 addresses: runs
# `gathrix 3 1` (which runs no script) and `ip -o -4 addr show` RUNS times each, side by side,
# and prints both wall times. Run by hand as root from the source tree:
#   tests/support/nsrun.sh bench/gathrix_ns.sh build/src/tools/gathrix [RUNS]
set -e
gathrix=$(readlink -f "$1")
runs=${2:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/TAVAgent/bin" "$work/TAVAgent/conf" "$work/TAVAgent/aproc/shell" "$work/TAVAgent/log"
printf 'TAV_AGENT_HOME_PATH=%s/TAVAgent/\nLOG_PATH=log/\n' "$work" > "$work/TAVAgent/conf/TAVAgent.conf"
i=0
while [ $i -lt 1000 ]; do
  echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev orvt0 label orvt0:$i"
  i=$((i + 1))
done > "$work/batch"
ip -batch "$work/batch"
cd "$work/TAVAgent/bin"
now() { date +%s%N; }
t0=$(now)
i=0; while [ $i -lt "$runs" ]; do "$gathrix" 3 1 > /dev/null; i=$((i + 1)); done
t1=$(now)
i=0; while [ $i -lt "$runs" ]; do ip -o -4 addr show > /dev/null; i=$((i + 1)); done
t2=$(now)
rows=$(grep -o "$(printf '\003\037|')" ../aproc/shell/InterfaceINVStrInfo.dat | wc -l)
echo "addresses: $(ip -o -4 addr show | wc -l), rows of the name gather: $rows"
echo "gathrix 3 1: $(( (t1 - t0) / runs / 1000 )) us per run"
echo "ip -o -4 addr show: $(( (t2 - t1) / runs / 1000 )) us per run"
