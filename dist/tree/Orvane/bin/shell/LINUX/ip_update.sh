#!/bin/sh
# ip_update.sh MAC PROTO IP NETMASK GATEWAY DNS1 DNS2
# Sets the address settings of the interface whose MAC address is MAC (found in `ip -o link`):
#   STATIC  its addresses flushed, IP/NETMASK added, a default route through GATEWAY, the
#           name servers DNS1 and DNS2 written into /etc/resolv.conf (its other lines kept);
#   DHCP    its addresses flushed and one lease asked for (`dhclient -1`);
#   NONE    its addresses flushed.
# "-" or an empty word stands for a value left unset. Where /etc/network/interfaces.d exists,
# the interface's stanza is saved there as <interface>, so the setting outlives a restart.
# The master runs it from its bin folder through the timed runner, the seven values as seven
# words of their own. ORV_HOST_ROOT, when set, is prefixed to /etc (tests).
# On success it writes "0" to ../aproc/shell/ip_update.exit; on failure it leaves no such file,
# which the master reads as a failed change. Exit status: 0 done, 1 a step failed, 2 a wrong
# call.
root="${ORV_HOST_ROOT:-}"
result=../aproc/shell/ip_update.exit
rm -f -- "$result"

fail() {
  echo "ip_update.sh: $*" >&2
  exit "${code:-1}"
}
code=2
[ "$#" -eq 7 ] || fail "usage: ip_update.sh MAC PROTO IP NETMASK GATEWAY DNS1 DNS2"
mac=$1 proto=$2 addr=$3 mask=$4 gw=$5 dns1=$6 dns2=$7

unset_value() { [ -z "$1" ] || [ "$1" = - ]; }
# A dotted IPv4 address: four decimal parts 0-255.
dotted() {
  case $1 in
    *[!0-9.]* | .* | *. | *..*) return 1 ;;
  esac
  old_ifs=$IFS
  IFS=.
  # shellcheck disable=SC2086
  set -- $1
  IFS=$old_ifs
  [ "$#" -eq 4 ] || return 1
  for part in "$@"; do
    [ "${#part}" -le 3 ] && [ "$part" -le 255 ] || return 1
  done
}
# The prefix length of a dotted netmask whose bits are contiguous; fails for any other.
prefix_of() {
  old_ifs=$IFS
  IFS=.
  # shellcheck disable=SC2086
  set -- $1
  IFS=$old_ifs
  bits=0
  ended=0
  for part in "$@"; do
    case $part in
      255) [ "$ended" -eq 0 ] || return 1; bits=$((bits + 8)) ;;
      254 | 252 | 248 | 240 | 224 | 192 | 128 | 0)
        if [ "$part" -ne 0 ]; then
          [ "$ended" -eq 0 ] || return 1
          n=$part
          while [ "$n" -gt 0 ]; do
            bits=$((bits + 1))
            n=$(((n << 1) & 255))
          done
        fi
        ended=1
        ;;
      *) return 1 ;;
    esac
  done
  echo "$bits"
}

case $mac in
  [0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f]) ;;
  [0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f]-[0-9A-Fa-f][0-9A-Fa-f]) ;;
  *) fail "not a MAC address: $mac" ;;
esac
case $proto in
  STATIC | DHCP | NONE) ;;
  *) fail "protocol is not STATIC, DHCP or NONE: $proto" ;;
esac
for value in "$addr" "$mask" "$gw" "$dns1" "$dns2"; do
  unset_value "$value" || dotted "$value" || fail "not a dotted IPv4 address: $value"
done

code=1
want=$(printf '%s' "$mac" | tr 'A-F-' 'a-f:')
# "2: eth0@if3: <...> ... link/ether 52:54:00:12:34:56 brd ...": the name of the line whose
# hardware address is the MAC, without the peer after "@".
ifname=$(ip -o link | awk -v want="$want" '{
  for (i = 1; i < NF; i++) if ($i == "link/ether" && tolower($(i + 1)) == want) {
    name = $2; sub(/:$/, "", name); sub(/@.*/, "", name); print name; exit
  }
}')
[ -n "$ifname" ] || fail "no interface has the MAC address $mac"

stanza=""
case $proto in
  STATIC)
    unset_value "$addr" && fail "STATIC needs an address"
    unset_value "$mask" && fail "STATIC needs a netmask"
    bits=$(prefix_of "$mask") || fail "netmask bits are not contiguous: $mask"
    ip addr flush dev "$ifname" || fail "addresses of $ifname not flushed"
    ip addr add "$addr/$bits" dev "$ifname" || fail "address $addr/$bits not added to $ifname"
    ip link set "$ifname" up || fail "$ifname not up"
    if ! unset_value "$gw"; then
      ip route replace default via "$gw" dev "$ifname" || fail "default route through $gw not set"
    fi
    servers=""
    unset_value "$dns1" || servers="$dns1"
    unset_value "$dns2" || servers="$servers $dns2"
    if [ -n "$servers" ]; then
      conf="$root/etc/resolv.conf"
      tmp=$(mktemp "$root/etc/.resolv.conf.XXXXXX") || fail "resolv.conf copy not made"
      {
        [ -f "$conf" ] && grep -v '^[[:space:]]*nameserver[[:space:]]' "$conf"
        for s in $servers; do printf 'nameserver %s\n' "$s"; done
      } > "$tmp" && chmod 644 "$tmp" || {
        rm -f -- "$tmp"
        fail "resolv.conf copy not written"
      }
      # A bind-mounted resolv.conf (containers) can't be renamed over: rewrite it in place.
      if mountpoint -q "$conf" 2> /dev/null; then
        cat "$tmp" > "$conf" && rm -f -- "$tmp" || fail "resolv.conf not rewritten"
      else
        mv -f -- "$tmp" "$conf" || fail "resolv.conf not replaced"
      fi
    fi
    stanza="auto $ifname
iface $ifname inet static
    address $addr
    netmask $mask"
    unset_value "$gw" || stanza="$stanza
    gateway $gw"
    [ -z "$servers" ] || stanza="$stanza
    dns-nameservers$(for s in $servers; do printf ' %s' "$s"; done)"
    ;;
  DHCP)
    ip addr flush dev "$ifname" || fail "addresses of $ifname not flushed"
    ip link set "$ifname" up || fail "$ifname not up"
    dhclient -1 "$ifname" || fail "no DHCP lease on $ifname"
    stanza="auto $ifname
iface $ifname inet dhcp"
    ;;
  NONE)
    ip addr flush dev "$ifname" || fail "addresses of $ifname not flushed"
    stanza="iface $ifname inet manual"
    ;;
esac

dir="$root/etc/network/interfaces.d"
if [ -d "$dir" ]; then
  tmp=$(mktemp "$dir/.$ifname.XXXXXX") || fail "stanza copy not made"
  if ! printf '%s\n' "$stanza" > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$dir/$ifname"; then
    rm -f -- "$tmp"
    fail "stanza of $ifname not saved"
  fi
fi
printf '0\n' > "$result" || fail "result not written"
exit 0
