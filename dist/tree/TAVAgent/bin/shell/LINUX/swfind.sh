#!/bin/sh
# Finds the install folders of the known middleware and database products (./swfind, one
# "TAG|path" line per product account) and writes them to ../aproc/shell/swfind.dat whole for
# the software labor: the list is written beside it and renamed over it, so a reader never sees
# half a list. When the password file cannot be read the old list stays.
out=../aproc/shell/swfind.dat
tmp=$(mktemp "$out.XXXXXX") || exit 1
trap 'rm -f "$tmp"; exit 1' HUP INT TERM
./swfind > "$tmp"
if [ $? -ne 1 ]; then
  rm -f "$tmp"
  exit 1
fi
chmod 644 "$tmp"
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
