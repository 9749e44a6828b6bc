#!/bin/sh
# VMWare_Proc.sh FILE: writes the ESX host's virtual machines as process-table rows, as the
# probe ./vmprocperf prints them from the last esxtop sample, to FILE (relative to the agent's
# bin folder), whole, for the process reader. Without the hypervisor's esxtop on the PATH, or
# without the probe, it writes nothing and exits 1 with one line on standard error.
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: VMWare_Proc.sh FILE" >&2
  exit 2
fi
if ! command -v esxtop > /dev/null 2>&1; then
  echo "VMWare_Proc.sh: esxtop not found: not an ESX host" >&2
  exit 1
fi
if [ ! -x ./vmprocperf ]; then
  echo "VMWare_Proc.sh: ./vmprocperf not found" >&2
  exit 1
fi
tmp="$1.$$"
./vmprocperf > "$tmp" 2> /dev/null
mv -f "$tmp" "$1"
