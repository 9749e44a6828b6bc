#!/bin/sh
# Writes the ESX host's virtual machines to ../aproc/shell/EsxInfoInv3.dat (relative to the
# agent's bin folder), whole, as the hypervisor program `hvinfo 3` prints them: for each
# machine the lines VMID, POWER (poweredOn or poweredOff), BOOTTIME, VMNAME, PATH ("[datastore]
# folder/name.vmx"), MEMALLOC (MB), CPUALLOC (vCPUs) and GUESTNAME, each "KEYWORD:value".
# Without hvinfo on the PATH it writes nothing and exits 1 with one line on standard error.
out=../aproc/shell/EsxInfoInv3.dat
if ! command -v hvinfo > /dev/null 2>&1; then
  echo "EsxInfoInvLIN3.sh: hvinfo not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
hvinfo 3 > "$tmp" 2> /dev/null
mv -f "$tmp" "$out"
