#!/bin/sh
# hostname_change_check.sh
# Compares this host's name with the saved one, the last non-empty line of
# ./shell/LINUX/recovery/hostname_old.dat (seen from the master's bin folder, where it runs).
# When both are known and differ it leaves the marker
# ../aproc/shell/hostname_change_check.result.false, which starts the host-name recovery.
# Exit status: 0; 1 when the marker can't be written.
saved_file=./shell/LINUX/recovery/hostname_old.dat
marker=../aproc/shell/hostname_change_check.result.false
[ -f "$saved_file" ] || exit 0
saved=$(tr -d '\r' < "$saved_file" | awk 'NF { last = $0 } END { print last }')
[ -n "$saved" ] || exit 0
current=$(hostname 2> /dev/null) || exit 0
if [ "$current" != "$saved" ]; then
  : > "$marker" || exit 1
fi
exit 0
