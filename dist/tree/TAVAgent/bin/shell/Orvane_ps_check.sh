#!/bin/sh
# Prints the number of running processes whose program name is exactly $1 (the kernel keeps
# the first 15 characters of a name). Prints 0 when no name is given.
name=$1
if [ -z "$name" ]; then
  echo 0
  exit 0
fi
short=$(printf '%.15s' "$name")
n=0
for f in /proc/[0-9]*/comm; do
  { read -r c < "$f"; } 2>/dev/null || continue
  [ "$c" = "$short" ] && n=$((n + 1))
done
echo "$n"
