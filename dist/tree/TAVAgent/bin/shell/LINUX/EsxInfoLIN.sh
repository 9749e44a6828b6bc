#!/bin/sh
# Writes the ESX product version, the first line `vmware -v` prints ("VMware ESX Server 3.5.0
# build-64607"), to ../aproc/shell/EsxInfo.dat (relative to the agent's bin folder), whole.
# Without the hypervisor's vmware command it writes nothing and exits 1 with one line on
# standard error.
out=../aproc/shell/EsxInfo.dat
if ! command -v vmware > /dev/null 2>&1; then
  echo "EsxInfoLIN.sh: vmware command not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
vmware -v 2> /dev/null | head -n 1 > "$tmp"
mv -f "$tmp" "$out"
