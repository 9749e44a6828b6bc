#!/bin/sh
# server_info.sh
# Writes this host's name and the offset of its local time from UTC as one line
# "ZARV|<host name>|GMT+hh:mm|" into ../aproc/shell/server_info.dat (seen from the master's bin
# folder, where it runs), which the server labor reads. The file is replaced whole.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
# Exit status: 0, or 2 when the file can't be written.
root="${ORV_HOST_ROOT:-}"
out=../aproc/shell/server_info.dat

host=$(uname -n 2> /dev/null)
[ -n "$host" ] || host=$(head -n 1 "$root/etc/hostname" 2> /dev/null)
# date +%z gives +hhmm or -hhmm.
zone=$(date +%z 2> /dev/null)
case $zone in
  [+-][0-9][0-9][0-9][0-9]) zone="GMT${zone%??}:${zone#???}" ;;
  *) zone="" ;;
esac

tmp=$(mktemp "$out.XXXXXX") || exit 2
if ! printf 'ZARV|%s|%s|\n' "$host" "$zone" > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$out"; then
  rm -f -- "$tmp"
  exit 2
fi
exit 0
