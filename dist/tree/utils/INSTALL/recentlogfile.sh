#!/bin/sh
# recentlogfile.sh YYYYMMDD
# Run from a program's bin folder: writes the bare name of the newest log file of that day in
# ../log (by modification time) to ../aproc/shell/recentlogfile.dat, or empties that file when
# the day has none.
out=../aproc/shell/recentlogfile.dat
case $1 in
  [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]) ;;
  *) echo "usage: recentlogfile.sh YYYYMMDD" >&2; exit 2 ;;
esac
newest=$(ls -t ../log/"$1"_*.log 2>/dev/null | head -n 1)
if [ -n "$newest" ]; then
  basename "$newest" > "$out"
else
  : > "$out"
fi
