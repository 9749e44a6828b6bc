#!/bin/sh
# Prints the name of every network interface of /sys/class/net, one a line.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
for d in "$root"/sys/class/net/* "$root"/sys/class/net/.[!.]*; do
  [ -e "$d" ] || continue
  printf '%s\n' "${d##*/}"
done
exit 0
