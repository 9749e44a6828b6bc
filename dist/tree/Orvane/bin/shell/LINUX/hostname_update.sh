#!/bin/sh
# hostname_update.sh NAME
# Makes NAME this host's name: now (`hostname NAME`) and at the next start (/etc/hostname,
# replaced whole). The master runs it through the timed runner with the name as an argument of
# its own, after checking that it is a host name; a name that is empty or begins with "-" is
# refused here too. ORV_HOST_ROOT, when set, is prefixed to /etc (tests).
# Exit status: 0; 1 when `hostname` failed; 2 on a wrong call or when /etc/hostname can't be
# written.
root="${ORV_HOST_ROOT:-}"
if [ "$#" -ne 1 ]; then
  echo "usage: hostname_update.sh NAME" >&2
  exit 2
fi
name=$1
case $name in
  '' | -* | *[!A-Za-z0-9._-]*)
    echo "hostname_update.sh: not a host name" >&2
    exit 2
    ;;
esac
status=0
hostname "$name" || status=1
file="$root/etc/hostname"
tmp=$(mktemp "$file.XXXXXX") || exit 2
if ! printf '%s\n' "$name" > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$file"; then
  rm -f -- "$tmp"
  exit 2
fi
exit $status
