#!/bin/sh
# vmnicinfobw.sh INTERFACE [FILE]: writes the interface's link speed as "<n>Mb/s" (from
# /sys/class/net/INTERFACE/speed) into FILE (replaced whole) or on standard output; "Unknown!"
# when the link reports no speed. Exits 2 for a name that is no interface name.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
name="$1"
out="$2"
case "$name" in
  '' | . | .. | */*)
    echo "vmnicinfobw.sh: not an interface name: $name" >&2
    exit 2
    ;;
esac
speed=$(cat "$root/sys/class/net/$name/speed" 2>/dev/null)
case "$speed" in
  '' | *[!0-9]* | 65535 | 4294967295) line="Unknown!" ;;
  *) line="${speed}Mb/s" ;;
esac
if [ -z "$out" ]; then
  echo "$line"
  exit 0
fi
tmp=$(mktemp "$out.XXXXXX") || exit 1
echo "$line" > "$tmp"
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
