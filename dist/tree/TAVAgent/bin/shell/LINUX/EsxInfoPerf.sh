#!/bin/sh
# EsxInfoPerf.sh CPUS: writes the ESX host's performance counters, as the console probe
# `./hvperf CPUS` prints them from an esxtop sample ("name:value" and "counter|value" lines),
# to ../aproc/shell/EsxInfoPerf.dat_ (relative to the agent's bin folder), whole, for the
# VMware labor's thread to copy. Without the hypervisor's esxtop on the PATH, or without the
# probe, it writes nothing and exits 1 with one line on standard error.
out=../aproc/shell/EsxInfoPerf.dat_
case $1 in
  '' | *[!0-9]*)
    echo "usage: EsxInfoPerf.sh CPUS" >&2
    exit 2
    ;;
esac
if ! command -v esxtop > /dev/null 2>&1; then
  echo "EsxInfoPerf.sh: esxtop not found: not an ESX host" >&2
  exit 1
fi
if [ ! -x ./hvperf ]; then
  echo "EsxInfoPerf.sh: ./hvperf not found" >&2
  exit 1
fi
tmp="$out.$$"
./hvperf "$1" > "$tmp" 2> /dev/null
mv -f "$tmp" "$out"
