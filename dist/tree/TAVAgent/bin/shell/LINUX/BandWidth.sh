#!/bin/sh
# Usage: BandWidth.sh <interface> <result file>
# Writes the interface's link speed in Mbit/s, the number followed by "Mb" ("10000Mb"), as the
# first line of the result file; the file stays empty when the speed is unknown (link down,
# virtual interface, no such interface).
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
[ $# -eq 2 ] || exit 1
name="$1"
out="$2"
: > "$out" || exit 1
case "$name" in
  '' | . | .. | */*) exit 1 ;;
esac
speed=$(cat "$root/sys/class/net/$name/speed" 2>/dev/null)
case "$speed" in
  '' | *[!0-9]* | 0 | 65535) exit 0 ;;
esac
printf '%sMb\n' "$speed" > "$out"
exit 0
