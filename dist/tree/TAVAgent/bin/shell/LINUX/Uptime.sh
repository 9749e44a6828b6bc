#!/bin/sh
# Prints the host's uptime as one line "days|hours|minutes" from /proc/uptime, for the server
# labor; nothing when the file can't be read.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
[ -r "$root/proc/uptime" ] || exit 1
awk 'NR == 1 {
  s = int($1)
  printf "%d|%d|%d\n", int(s / 86400), int((s % 86400) / 3600), int((s % 3600) / 60)
  exit
}' "$root/proc/uptime"
