#!/bin/bash
# Prints, one a line, the process id of every process whose program name (the base name of its
# first command-line argument) is exactly $1. The update tools kill what it prints.
name="$1"
[ -n "$name" ] || exit 0
for dir in /proc/[0-9]*; do
  arg0=""
  IFS= read -r -d '' arg0 < "$dir/cmdline" 2> /dev/null
  [ -n "$arg0" ] || continue
  if [ "${arg0##*/}" = "$name" ]; then
    echo "${dir#/proc/}"
  fi
done
exit 0
