#!/bin/sh
# Lists the host's PCI devices (sysfs, through "lspci -mm") into ../aproc/shell/pcilist.dat for
# the PCI labor: the old file is removed first, the new one written whole, one line per device
# "%d::%s::0::%s": the device number from 1, its class ("Ethernet controller") and its vendor
# and device names joined by a blank. A "::" inside a name is written ":" so that it stays one
# field.
PATH=$PATH:/usr/sbin:/usr/bin:/sbin:/bin
out=../aproc/shell/pcilist.dat
rm -f "$out"
tmp=$(mktemp "$out.XXXXXX") || exit 1
# -mm fields: slot "class" "vendor" "device" [-rREV] [-pIF] ["subsystem vendor" "subsystem"]
lspci -mm 2> /dev/null | awk -F'"' '
  NF >= 7 {
    type = $2
    name = $4 " " $6
    while (gsub(/::/, ":", type)) {}
    while (gsub(/::/, ":", name)) {}
    printf "%d::%s::0::%s\n", ++n, type, name
  }' > "$tmp"
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
