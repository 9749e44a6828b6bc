#!/bin/sh
# static_route_add.sh IP NETMASK GATEWAY MAC
# Adds the static route to IP, or replaces the one there is:
#   ip route replace IP/PREFIX [via GATEWAY] [dev DEVICE]
# NETMASK is a dotted mask or a prefix length 0-32 (empty: a route to the one address, /32);
# GATEWAY may be empty (a route on the link); MAC names the device, the interface that has
# that address (letter case does not matter), or is empty (no device given).
# Every value is checked for its shape first and reaches ip as a single argument.
# Exit status: 0 the route stands; 1 wrong arguments (a value of another shape, a mask that is
# not contiguous, no interface with the MAC); otherwise the status of ip.
if [ "$#" -ne 4 ]; then
  echo "Usage : $0 <ip> <netmask> <gateway> <mac>" >&2
  exit 1
fi
ip_addr=$1
mask=$2
gateway=$3
mac=$4

is_ipv4() {
  printf '%s\n' "$1" | awk -F. 'NF == 4 && /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/ {
      for (i = 1; i <= 4; i++) if (length($i) > 3 || $i + 0 > 255) exit 1
      exit 0 }
    { exit 1 }'
}
fail() {
  echo "static_route_add: $1" >&2
  exit 1
}

is_ipv4 "$ip_addr" || fail "route address is not a dotted IPv4 address: $ip_addr"
if [ -z "$mask" ]; then
  prefix=32
else
  case $mask in
    *[!0-9]*)
      is_ipv4 "$mask" || fail "netmask is not a dotted mask or a prefix length: $mask"
      # The prefix length of a contiguous dotted mask, or nothing.
      prefix=$(printf '%s\n' "$mask" | awk -F. '{
          n = 0; ended = 0
          for (i = 1; i <= 4; i++) {
            v = $i + 0
            for (b = 128; b >= 1; b /= 2) {
              if (v >= b) { if (ended) exit 1; v -= b; n++ } else ended = 1
            }
          }
          print n }')
      [ -n "$prefix" ] || fail "netmask is not contiguous: $mask"
      ;;
    *)
      [ "${#mask}" -le 2 ] && [ "$mask" -le 32 ] || fail "prefix length is not 0-32: $mask"
      prefix=$((mask + 0))
      ;;
  esac
fi
if [ -n "$gateway" ]; then
  is_ipv4 "$gateway" || fail "gateway is not a dotted IPv4 address: $gateway"
fi
device=""
if [ -n "$mac" ]; then
  printf '%s\n' "$mac" | grep -Eq '^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$' || fail "MAC is not six hex pairs: $mac"
  device=$(ip -o link show | awk -v mac="$mac" '{
      for (i = 1; i < NF; i++) if ($i == "link/ether" && tolower($(i + 1)) == tolower(mac)) {
        name = $2; sub(/:$/, "", name); sub(/@.*/, "", name); print name; exit } }')
  [ -n "$device" ] || fail "no interface has the MAC $mac"
fi

set -- route replace "$ip_addr/$prefix"
[ -n "$gateway" ] && set -- "$@" via "$gateway"
[ -n "$device" ] && set -- "$@" dev "$device"
exec ip "$@"
