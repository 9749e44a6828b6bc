#!/bin/sh
# dmidecode.sh
# Writes the machine's system record (manufacturer, product name, serial number) as a hardware
# listing into ../aproc/shell/dmidecode.dat (seen from the master's bin folder, where it runs),
# which the server labor reads: the listing of `dmidecode -t system` where dmidecode is
# installed and the firmware tables exist, else the same record built from /sys/class/dmi/id,
# else an empty file. The file is replaced whole.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree;
# dmidecode itself reads only the real tables, so it runs only without a root).
# Exit status: 0, or 2 when the file can't be written.
root="${ORV_HOST_ROOT:-}"
out=../aproc/shell/dmidecode.dat
ids="$root/sys/class/dmi/id"

# One value of the kernel's DMI folder, its line end removed; nothing when unreadable.
id() {
  [ -r "$ids/$1" ] && head -n 1 "$ids/$1" 2> /dev/null
}

listing() {
  if [ -z "$root" ] && [ -d /sys/firmware/dmi/tables ] && command -v dmidecode > /dev/null 2>&1; then
    dmidecode -t system 2> /dev/null && return 0
  fi
  [ -d "$ids" ] || return 0
  echo "# built from $ids"
  echo "Handle 0x0001, DMI type 1, 27 bytes"
  echo "System Information"
  printf '\tManufacturer: %s\n' "$(id sys_vendor)"
  printf '\tProduct Name: %s\n' "$(id product_name)"
  printf '\tVersion: %s\n' "$(id product_version)"
  printf '\tSerial Number: %s\n' "$(id product_serial)"
  printf '\tUUID: %s\n' "$(id product_uuid)"
}

tmp=$(mktemp "$out.XXXXXX") || exit 2
if ! listing > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$out"; then
  rm -f -- "$tmp"
  exit 2
fi
exit 0
