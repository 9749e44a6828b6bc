#!/bin/sh
# Prints the CPU share (percent of one CPU) of the process whose id is the first argument on
# one line: from the snapshot that top_info left in ../aproc/shell/top_info.dat when it lists
# the process, else from ps; 0 when the process is unknown. Runs from the agent's bin folder.
pid="$1"
case "$pid" in
  '' | *[!0-9]*) echo 0; exit 1 ;;
esac
v=""
if [ -r ../aproc/shell/top_info.dat ]; then
  v=$(awk -v p="$pid" '$1 == p { print $2; exit }' ../aproc/shell/top_info.dat)
fi
[ -n "$v" ] || v=$(ps -o pcpu= -p "$pid" 2>/dev/null | tr -d ' ')
echo "${v:-0}"
