#!/bin/sh
# nslookup.sh NAME [SERVER]
# Looks up the IPv4 address of NAME and writes it, one line, to ../aproc/shell/nslookup_ip.dat
# (seen from the master's bin folder, where it runs). Without SERVER the host's own resolver
# answers (getent, so /etc/hosts counts); with SERVER that name server is asked (dig).
# NAME and SERVER are data: they reach the lookup programs as single arguments.
# The file is replaced whole, and written (empty) also when no address was found, so that the
# caller stops waiting at once.
# Exit status: 0 an address was found; 1 none was; 2 wrong arguments or the file can't be
# written.
if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || [ -z "$1" ]; then
  echo "Usage : $0 <name> [<name server>]" >&2
  exit 2
fi
name=$1
server=${2-}
out=../aproc/shell/nslookup_ip.dat

# The first line of standard input that is a dotted IPv4 address (a name server may answer
# with the names of an alias chain first).
first_ipv4() {
  awk '/^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/ { print; exit }'
}

if [ -n "$server" ]; then
  address=$(dig "@$server" +short +time=3 +tries=2 -t A -q "$name" 2> /dev/null | first_ipv4)
else
  address=$(getent ahostsv4 -- "$name" 2> /dev/null | awk '{ print $1 }' | first_ipv4)
fi

tmp=$(mktemp "${out}.XXXXXX") || exit 2
if ! printf '%s\n' "$address" > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$out"; then
  rm -f -- "$tmp"
  exit 2
fi
[ -n "$address" ] || exit 1
exit 0
