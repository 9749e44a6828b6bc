#!/bin/sh
# Lists the host's PCI network controllers (class 02xx, through "lspci -mm -nn") into
# ../aproc/shell/networkcard.dat for the network interface labor, one line per card
# "<slot>|<vendor> <device>". The file is written whole: a temporary file renamed into place.
PATH=$PATH:/usr/sbin:/usr/bin:/sbin:/bin
out=../aproc/shell/networkcard.dat
tmp=$(mktemp "$out.XXXXXX") || exit 1
# -mm -nn fields: slot "class [code]" "vendor [id]" "device [id]" ...; the codes are dropped
# from the names.
lspci -mm -nn 2> /dev/null | awk -F'"' '
  NF >= 7 && $2 ~ /\[02[0-9a-fA-F][0-9a-fA-F]\]$/ {
    slot = $1
    sub(/[ \t]+$/, "", slot)
    vendor = $4
    device = $6
    sub(/ \[[0-9a-fA-F]+\]$/, "", vendor)
    sub(/ \[[0-9a-fA-F]+\]$/, "", device)
    printf "%s|%s %s\n", slot, vendor, device
  }' > "$tmp"
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
