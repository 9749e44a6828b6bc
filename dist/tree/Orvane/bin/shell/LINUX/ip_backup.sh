#!/bin/sh
# ip_backup.sh MAC PROTO IP NETMASK GATEWAY DNS1 DNS2
# Keeps the address settings just asked for, for the recovery labor (seen from the master's bin
# folder, where it runs):
#   ./shell/LINUX/recovery/recovery_mac_list.dat  the MAC's line "MAC|PROTO|IP|NETMASK|GATEWAY|
#       DNS1|DNS2" (replacing an earlier line of that MAC; the file is replaced whole);
#   ./shell/LINUX/recovery/ip_recovery_<MAC>.sh   mode 0700, which sets them again through
#       ip_update.sh under the timed runner, the seven values single-quoted.
# Every value is a MAC, a protocol word, an address, "-" or empty, so none holds "|", a quote
# or a line end; anything else is refused.
# Exit status: 0, or 2 on a wrong call or when a file can't be written.
fail() {
  echo "ip_backup.sh: $*" >&2
  exit 2
}
[ "$#" -eq 7 ] || fail "usage: ip_backup.sh MAC PROTO IP NETMASK GATEWAY DNS1 DNS2"
case $1 in
  '' | *[!0-9A-Fa-f:-]*) fail "not a MAC address: $1" ;;
esac
for value in "$@"; do
  case $value in
    *[!0-9A-Za-z.:-]*) fail "value refused: $value" ;;
  esac
done
mac=$1
dir=./shell/LINUX/recovery
mkdir -p -- "$dir" || fail "$dir not made"

list="$dir/recovery_mac_list.dat"
record=$(printf '%s|%s|%s|%s|%s|%s|%s' "$@")
tmp=$(mktemp "$list.XXXXXX") || fail "list copy not made"
{
  [ -f "$list" ] && awk -F'|' -v mac="$mac" '$1 != mac' "$list"
  printf '%s\n' "$record"
} > "$tmp" && chmod 644 "$tmp" && mv -f -- "$tmp" "$list" || {
  rm -f -- "$tmp"
  fail "$list not written"
}

script="$dir/ip_recovery_$mac.sh"
tmp=$(mktemp "$script.XXXXXX") || fail "recovery script copy not made"
{
  printf '#!/bin/sh\n# Sets the address settings of %s again, as they were last asked for.\n' "$mac"
  printf 'exec ../../utils/ETC/Runto 60 ./shell/LINUX/ip_update.sh'
  for value in "$@"; do printf " '%s'" "$value"; done
  printf '\n'
} > "$tmp" && chmod 700 "$tmp" && mv -f -- "$tmp" "$script" || {
  rm -f -- "$tmp"
  fail "$script not written"
}
exit 0
