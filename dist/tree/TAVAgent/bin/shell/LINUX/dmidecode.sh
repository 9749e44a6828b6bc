#!/bin/sh
# Writes the system records of the firmware's hardware table ("dmidecode -t system": the
# "System Information" record with manufacturer, product name and serial number) to
# ../aproc/shell/dmidecode.dat, replaced whole, for the server labor. Without a table (or
# without dmidecode) the file holds what dmidecode printed, or nothing.
PATH=$PATH:/usr/sbin:/usr/bin:/sbin:/bin
out=../aproc/shell/dmidecode.dat
tmp=$(mktemp "$out.XXXXXX") || exit 1
if command -v dmidecode > /dev/null 2>&1; then
  dmidecode -t system > "$tmp" 2> /dev/null
fi
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
