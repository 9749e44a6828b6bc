#!/bin/sh
# connect_mac_info.sh ADDRESS PORT
# Run from the master agent's bin folder by the configuration tools. Writes
# ../aproc/shell/connect_mac_info.dat with one line "<local address>=<MAC>": the source address
# and the interface of this host's route to ADDRESS (ip route get), and that interface's MAC
# address from /sys/class/net. PORT is part of the callers' command line and not used.
# Exits 0 when the file was written; 1 when no route or MAC was found, the file then removed so
# that no older identity is taken; 2 on a wrong call.
file=../aproc/shell/connect_mac_info.dat
if [ "$#" -ne 2 ]; then
  echo "usage: connect_mac_info.sh ADDRESS PORT" >&2
  exit 2
fi
case $1 in
  '' | *[!0-9.]*)
    echo "connect_mac_info.sh: not a dotted IPv4 address: $1" >&2
    exit 2
    ;;
esac
set -f
route=$(ip route get "$1" 2>/dev/null)
set -- $route
dev=
src=
while [ "$#" -ge 2 ]; do
  case $1 in
    dev) dev=$2; shift ;;
    src) src=$2; shift ;;
  esac
  shift
done
mac=
if [ -n "$dev" ] && [ -r "/sys/class/net/$dev/address" ]; then
  read -r mac < "/sys/class/net/$dev/address"
fi
if [ -z "$src" ] || [ -z "$mac" ]; then
  rm -f "$file"
  exit 1
fi
printf '%s=%s\n' "$src" "$mac" > "$file"
