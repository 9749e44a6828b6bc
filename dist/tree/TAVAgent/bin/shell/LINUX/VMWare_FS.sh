#!/bin/sh
# VMWare_FS.sh FILE: writes the ESX host's VMFS volumes to FILE (relative to the agent's bin
# folder), whole, one line per volume as the hypervisor's `vdf -P` lists it without its
# heading: "device total used available use% mount-point", sizes in KB. The file-system
# reader and EsxInfoInvLIN2.sh and EsxInfoFSPerf.sh use it. Without vdf on the PATH it writes
# nothing and exits 1 with one line on standard error.
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: VMWare_FS.sh FILE" >&2
  exit 2
fi
if ! command -v vdf > /dev/null 2>&1; then
  echo "VMWare_FS.sh: vdf not found: not an ESX host" >&2
  exit 1
fi
tmp="$1.$$"
vdf -P 2> /dev/null | awk 'NR > 1 && $1 ~ /vmfs/ && NF >= 6 { print $1, $2, $3, $4, $5, $6 }' > "$tmp"
mv -f "$tmp" "$1"
