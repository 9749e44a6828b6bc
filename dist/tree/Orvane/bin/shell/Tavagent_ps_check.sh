#!/bin/sh
# Prints how many processes run under exactly the program name $1 (the base name of their
# argv[0]; /proc/PID/comm is cut at 15 characters, so it is not used).
name=$1
count=0
if [ -n "$name" ]; then
  for dir in /proc/[0-9]*; do
    arg0=$(tr '\000' '\n' 2>/dev/null < "$dir/cmdline" | head -n 1)
    [ -n "$arg0" ] || continue
    [ "${arg0##*/}" = "$name" ] && count=$((count + 1))
  done
fi
echo "$count"
