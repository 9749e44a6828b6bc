#!/bin/bash
# Chk_connect.sh ADDRESS PORT
# Opens a TCP connection to ADDRESS:PORT and writes one line to ../aproc/shell/Chk_connect.dat
# (relative to the agent's working directory): the time the connection took in microseconds,
# or -1 when it failed, did not succeed within 4 seconds (one below the timed runner's default
# limit, so the line is written before the runner stops this script), or PORT is not a number
# from 1 to 65535 (then nothing is connected).
export LC_ALL=C PATH=/usr/bin:/bin
out=../aproc/shell/Chk_connect.dat
addr=$1
port=$2
result=-1
case $port in
  '' | *[!0-9]*) port=0 ;;
esac
if [ -n "$addr" ] && [ "${#port}" -le 5 ] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; then
  # The inner shell measures only the connection itself.
  t=$(timeout -k 1 4 bash -c 'a=$EPOCHREALTIME; exec 3<> "/dev/tcp/$1/$2" || exit 1; b=$EPOCHREALTIME
      echo $(( 10#${b/./} - 10#${a/./} ))' _ "$addr" "$((10#$port))" 2> /dev/null) && result=$t
fi
case $result in
  '' | *[!0-9-]*) result=-1 ;;
esac
printf '%s\n' "$result" > "$out"
