#!/bin/sh
# filemonitor.sh PATH
# Prints "count|kilobytes" for what lies below PATH: the number of entries that are not
# directories (names beginning with "." and everything below them left out) and the disk use
# of PATH in kilobytes as du -sk gives it.
if [ "$#" -ne 1 ]; then
  echo "usage: filemonitor.sh PATH" >&2
  exit 2
fi
path=$1
# A relative name must never read as an option or an expression of find.
case $path in
  /*) ;;
  *) path=./$path ;;
esac
count=$(find "$path" -mindepth 1 -name '.*' -prune -o ! -type d -printf '.' 2> /dev/null | wc -c)
size=$(du -sk -- "$path" 2> /dev/null | cut -f1)
echo "${count}|${size:-0}"
