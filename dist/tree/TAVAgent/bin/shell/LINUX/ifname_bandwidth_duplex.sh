#!/bin/sh
# Prints one line per network interface, "ZARVSC|<name>|<speed in kbit/s>|<duplex code>",
# from /sys/class/net/<name>/speed (Mbit/s) and duplex: code 2 for a half-duplex link, 1 for
# full duplex and for an unknown one; speed 0 where the link reports none (down, virtual).
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
for d in "$root"/sys/class/net/* "$root"/sys/class/net/.[!.]*; do
  [ -e "$d" ] || continue
  name=${d##*/}
  speed=$(cat "$d/speed" 2>/dev/null)
  case "$speed" in
    '' | *[!0-9]* | 65535) speed=0 ;;
  esac
  case "$(cat "$d/duplex" 2>/dev/null)" in
    half) code=2 ;;
    *) code=1 ;;
  esac
  printf 'ZARVSC|%s|%s|%s\n' "$name" "$((speed * 1000))" "$code"
done
exit 0
