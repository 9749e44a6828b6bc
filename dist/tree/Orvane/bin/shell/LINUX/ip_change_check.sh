#!/bin/sh
# ip_change_check.sh MAC
# Compares the IPv4 addresses of the interface with MAC (found by `ip -o link`) with its saved
# record, the rest of MAC's line "MAC|record" in ./shell/LINUX/recovery/recovery_mac_list.dat
# (seen from the master's bin folder, where it runs). The record holds the address values that
# were set, separated by "|": PROTO|IP|NETMASK|... . When they differ (a STATIC interface
# without its address, a DHCP one without any IPv4 address, a NONE one with one, or no
# interface with the MAC) it leaves ../aproc/shell/ip_change_check_MAC.result.false.
# Exit status: 0; 2 on a wrong call; 1 when the marker can't be written.
if [ "$#" -ne 1 ]; then
  echo "usage: ip_change_check.sh MAC" >&2
  exit 2
fi
mac=$1
case $mac in
  [0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]) ;;
  *)
    echo "ip_change_check.sh: not a MAC address" >&2
    exit 2
    ;;
esac
list=./shell/LINUX/recovery/recovery_mac_list.dat
marker="../aproc/shell/ip_change_check_$mac.result.false"
[ -f "$list" ] || exit 0
record=$(tr -d '\r' < "$list" | awk -v m="$mac" 'BEGIN { m = tolower(m) }
  { i = index($0, "|"); if (i > 0 && tolower(substr($0, 1, i - 1)) == m) r = substr($0, i + 1) }
  END { print r }')
[ -n "$record" ] || exit 0
proto=$(printf '%s\n' "$record" | cut -d'|' -f1)
addr=$(printf '%s\n' "$record" | cut -d'|' -f2)
lower=$(printf '%s\n' "$mac" | tr 'A-F' 'a-f')
dev=$(ip -o link 2> /dev/null | awk -v m="$lower" '{ for (i = 1; i < NF; i++) if ($i == "link/ether" && tolower($(i + 1)) == m) { d = $2; sub(/:$/, "", d); sub(/@.*/, "", d); print d; exit } }')
changed=0
if [ -z "$dev" ]; then
  changed=1
else
  have=$(ip -o -4 addr show dev "$dev" 2> /dev/null | awk '{ for (i = 1; i < NF; i++) if ($i == "inet") { split($(i + 1), a, "/"); print a[1] } }')
  case $proto in
    STATIC) printf '%s\n' "$have" | grep -qxF -- "$addr" || changed=1 ;;
    DHCP) [ -n "$have" ] || changed=1 ;;
    NONE) [ -z "$have" ] || changed=1 ;;
  esac
fi
if [ "$changed" = 1 ]; then
  : > "$marker" || exit 1
fi
exit 0
