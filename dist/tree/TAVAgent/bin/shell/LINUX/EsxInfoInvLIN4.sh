#!/bin/sh
# Writes the name of the ESX host's first VMFS datastore to ../aproc/shell/EsxInfoInv4.dat
# (relative to the agent's bin folder), whole, as the line path="<name>": the last part of the
# mount point of the first VMFS volume that the hypervisor's `vdf -P` lists. Without vdf on the
# PATH it writes nothing and exits 1 with one line on standard error.
out=../aproc/shell/EsxInfoInv4.dat
if ! command -v vdf > /dev/null 2>&1; then
  echo "EsxInfoInvLIN4.sh: vdf not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
vdf -P 2> /dev/null | awk '
  NR > 1 && $1 ~ /vmfs/ && NF >= 6 {
    name = $6
    sub(/.*\//, "", name)
    printf "path=\"%s\"\n", name
    exit
  }' > "$tmp"
mv -f "$tmp" "$out"
