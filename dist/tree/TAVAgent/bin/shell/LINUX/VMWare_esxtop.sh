#!/bin/sh
# Takes an esxtop sample of the ESX host (batch mode, two samples two seconds apart) into
# ../aproc/shell/vmware_esx.dat (relative to the agent's bin folder), whole, for the per-machine
# probe vmprocperf. Without the hypervisor's esxtop on the PATH it writes nothing and exits 1
# with one line on standard error.
out=../aproc/shell/vmware_esx.dat
if ! command -v esxtop > /dev/null 2>&1; then
  echo "VMWare_esxtop.sh: esxtop not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
esxtop -b -n 2 -d 2 > "$tmp" 2> /dev/null
mv -f "$tmp" "$out"
