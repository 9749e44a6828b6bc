#!/bin/sh
# hostname_recovery.sh
# Puts back the saved host name, the last non-empty line of
# ./shell/LINUX/recovery/hostname_old.dat (seen from the master's bin folder, where it runs),
# through hostname_update.sh, which sets it now and in /etc/hostname and refuses anything that
# is not a host name.
# Exit status: that of hostname_update.sh; 2 without a saved name.
saved_file=./shell/LINUX/recovery/hostname_old.dat
[ -f "$saved_file" ] || exit 2
saved=$(tr -d '\r' < "$saved_file" | awk 'NF { last = $0 } END { print last }')
[ -n "$saved" ] || exit 2
exec ./shell/LINUX/hostname_update.sh "$saved"
