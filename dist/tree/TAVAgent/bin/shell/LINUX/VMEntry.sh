#!/bin/sh
# Writes the ESX host's virtual machines as "identifier name" lines to ../aproc/shell/VMEntry.dat
# (relative to the agent's bin folder), whole: the VMID and VMNAME lines of `hvinfo 3`. Without
# the hypervisor program hvinfo on the PATH it writes nothing and exits 1 with one line on
# standard error.
out=../aproc/shell/VMEntry.dat
if ! command -v hvinfo > /dev/null 2>&1; then
  echo "VMEntry.sh: hvinfo not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
hvinfo 3 2> /dev/null | awk '
  /^VMID:/ { id = substr($0, 6) }
  /^VMNAME:/ { print id, substr($0, 8) }' > "$tmp"
mv -f "$tmp" "$out"
