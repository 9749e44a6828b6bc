#!/bin/sh
# n_icmp_ping.sh ADDRESS [WAIT]
# Sends one echo request to ADDRESS, waiting at most WAIT seconds (5 when not a number) for the
# answer, and prints one line "ZARV|<ms>": the round-trip time in whole milliseconds, or -1 when
# no answer came. The address always follows "--", so it is never taken as an option.
PATH=/usr/bin:/bin:/usr/sbin:/sbin
addr=$1
wait=${2:-5}
case $wait in
  '' | *[!0-9]*) wait=5 ;;
esac
if [ -z "$addr" ]; then
  echo "ZARV|-1"
  exit 0
fi
ms=$(LC_ALL=C ping -n -c 1 -W "$wait" -- "$addr" 2> /dev/null | sed -n 's/.* time[=<]\([0-9][0-9]*\).*/\1/p' | head -n 1)
echo "ZARV|${ms:--1}"
