#!/bin/sh
# Usage: NICDuplexInfoLinux.sh <interface> <temporary file> <result file>
# Writes "Full", "Half" or "Unknown", the duplex of the interface's link from
# /sys/class/net/<interface>/duplex, into the temporary file, then moves it over the result
# file, so a reader sees the old answer or the new one whole.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
[ $# -eq 3 ] || exit 1
name="$1"
tmp="$2"
out="$3"
duplex=""
case "$name" in
  '' | . | .. | */*) ;;
  *) duplex=$(cat "$root/sys/class/net/$name/duplex" 2>/dev/null) ;;
esac
case "$duplex" in
  full) text=Full ;;
  half) text=Half ;;
  *) text=Unknown ;;
esac
printf '%s\n' "$text" > "$tmp" || exit 1
mv -f "$tmp" "$out"
