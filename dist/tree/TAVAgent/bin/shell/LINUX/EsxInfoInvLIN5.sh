#!/bin/sh
# EsxInfoInvLIN5.sh VMX: writes the MAC address of the first virtual NIC of a virtual machine,
# the line ethernet0.generatedAddress="<address>" of its .vmx file (blanks around the "="
# dropped), to ../aproc/shell/EsxInfoInv5.dat (relative to the agent's bin folder), whole. VMX
# comes with a backslash before each "(" and ")", which are taken away. ORV_HOST_ROOT, when
# set, is prefixed to the path (tests point it at a fixture tree). Without the hypervisor's
# vmware command, or when the file cannot be read, it writes nothing and exits 1 with one line
# on standard error.
out=../aproc/shell/EsxInfoInv5.dat
if ! command -v vmware > /dev/null 2>&1; then
  echo "EsxInfoInvLIN5.sh: vmware command not found: not an ESX host" >&2
  exit 1
fi
vmx=$(printf '%s\n' "$1" | sed -e 's/\\(/(/g' -e 's/\\)/)/g')
vmx="${ORV_HOST_ROOT:-}$vmx"
if [ ! -r "$vmx" ]; then
  echo "EsxInfoInvLIN5.sh: cannot read $vmx" >&2
  exit 1
fi
tmp="$out.$$"
grep '^[[:space:]]*ethernet0\.generatedAddress[[:space:]]*=' "$vmx" | head -n 1 |
  sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*=[[:space:]]*/=/' > "$tmp"
mv -f "$tmp" "$out"
