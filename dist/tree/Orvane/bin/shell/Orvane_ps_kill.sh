#!/bin/sh
# Kills with SIGKILL every process whose program name (the base name of argv[0]) is exactly $1.
# Installed as Orvane/bin/shell/Orvane_ps_kill.sh and TAVAgent/bin/shell/TAVAgent_ps_kill.sh.
name=$1
[ -n "$name" ] || exit 0
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ "$pid" = "$$" ] && continue
  arg0=$(tr '\000' '\n' < "$dir/cmdline" 2>/dev/null | head -n 1)
  [ -n "$arg0" ] || continue
  [ "${arg0##*/}" = "$name" ] && kill -9 "$pid" 2>/dev/null
done
exit 0
