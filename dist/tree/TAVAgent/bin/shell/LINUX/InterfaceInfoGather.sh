#!/bin/sh
# The bandwidth and duplex of each network interface for gathrix, one line each:
#   name|speed|duplex
# speed in Mbit/s from /sys/class/net/<name>/speed ("0" where the link reports none: down or
# virtual), duplex "full", "half" or "unknown" from its duplex file.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
for d in "$root"/sys/class/net/*; do
  [ -e "$d" ] || continue
  name=${d##*/}
  speed=$(cat "$d/speed" 2>/dev/null)
  case "$speed" in
    '' | *[!0-9]* | 65535 | 4294967295) speed=0 ;;
  esac
  duplex=$(cat "$d/duplex" 2>/dev/null)
  case "$duplex" in
    full|half) ;;
    *) duplex=unknown ;;
  esac
  printf '%s|%s|%s\n' "$name" "$speed" "$duplex"
done
exit 0
