#!/bin/sh
# Prints one line "ZARV|<summary>" while the host's time service reports synchronisation, and
# nothing otherwise, for the OS labor's time-synchronisation items:
#   chrony: "chrony <reference> stratum <n>" from "chronyc -n tracking" (through
#     ntpq_chronyc.sh beside this script) unless its leap status is "Not synchronised";
#   ntpd: "ntp <peer> <refid> stratum <n>" from the peer that "ntpq -pn" marks as selected
#     ("*").
# chronyc and ntpq run under "timeout 5", so a hung service never holds the caller long.
PATH=$PATH:/usr/sbin:/usr/bin:/sbin:/bin
here=$(dirname "$0")

if command -v chronyc > /dev/null 2>&1; then
  line=$("$here/ntpq_chronyc.sh" 2> /dev/null | awk '
    # "Name   : value": split at the first colon only (values hold colons).
    {
      i = index($0, ":")
      if (i == 0) next
      key = substr($0, 1, i - 1)
      value = substr($0, i + 1)
      sub(/ +$/, "", key)
      sub(/^ +/, "", value)
    }
    key == "Reference ID" { ref = value }
    key == "Stratum" { stratum = value }
    key == "Leap status" { leap = value }
    END {
      if (leap == "" || leap == "Not synchronised" || ref == "" || ref ~ /^00000000/) exit
      # "7F7F0101 ()" or "C0A80101 (192.168.1.1)": the address when there is one.
      name = ref
      if (match(ref, /\([^)]+\)/)) name = substr(ref, RSTART + 1, RLENGTH - 2)
      else sub(/ .*/, "", name)
      printf "ZARV|chrony %s stratum %s\n", name, stratum
    }')
  if [ -n "$line" ]; then
    printf '%s\n' "$line"
    exit 0
  fi
fi

if command -v ntpq > /dev/null 2>&1; then
  timeout 5 ntpq -pn 2> /dev/null | awk '
    /^\*/ { sub(/^\*/, ""); printf "ZARV|ntp %s %s stratum %s\n", $1, $2, $3; exit }'
fi
exit 0
