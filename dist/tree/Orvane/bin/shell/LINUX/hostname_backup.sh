#!/bin/sh
# hostname_backup.sh NAME
# Keeps NAME, the host name just set, in ./shell/LINUX/recovery/hostname_old.dat (seen from the
# master's bin folder, where it runs), the file the recovery labor reads back. The file is
# replaced whole.
# Exit status: 0, or 2 on a wrong call or when the file can't be written.
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: hostname_backup.sh NAME" >&2
  exit 2
fi
dir=./shell/LINUX/recovery
mkdir -p -- "$dir" || exit 2
file="$dir/hostname_old.dat"
tmp=$(mktemp "$file.XXXXXX") || exit 2
if ! printf '%s\n' "$1" > "$tmp" || ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$file"; then
  rm -f -- "$tmp"
  exit 2
fi
exit 0
