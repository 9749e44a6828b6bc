#!/bin/sh
# Usage: OSTable.sh
# Prints one line "ZARVZARV|" followed by thirteen integers separated by "|": process table
# use % and overflows, inode table use % and overflows, file table use % and overflows, file
# lock table use %, processes and their maximum, inodes in use and their maximum, open files
# and their maximum. On Linux the process table is the tasks (the total of /proc/loadavg, as
# `sar -q` plist-sz) against min(threads-max, pid_max); the file table is file-nr's allocated
# less free handles (as `sar -v` file-nr) against file-max; inodes in use are inode-nr's count
# less its free ones (as `sar -v` inode-nr). Linux has no fixed inode or lock table and no
# overflow counters: those maxima, rates and overflows are 0. Prints nothing when a count
# can't be read.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
for f in loadavg sys/kernel/threads-max sys/kernel/pid_max sys/fs/file-nr sys/fs/file-max sys/fs/inode-nr; do
  [ -r "$root/proc/$f" ] || exit 0
done
cat "$root/proc/loadavg" "$root/proc/sys/kernel/threads-max" "$root/proc/sys/kernel/pid_max" \
    "$root/proc/sys/fs/file-nr" "$root/proc/sys/fs/file-max" "$root/proc/sys/fs/inode-nr" | awk '
NR == 1 { split($4, t, "/"); procs = t[2] + 0 }
NR == 2 { threads = $1 + 0 }
NR == 3 { pids = $1 + 0 }
NR == 4 { files = $1 - $2 }
NR == 5 { filemax = $1 + 0 }
NR == 6 { inodes = $1 - $2 }
function rate(cur, max) { return max > 0 ? int(100 * cur / max) : 0 }
END {
  if (NR < 6) exit
  procmax = threads < pids ? threads : pids
  # The items are 32-bit: a file-max of "no limit" (2^63-1) reads as the largest such value.
  if (filemax > 2147483647) filemax = 2147483647
  printf "ZARVZARV|%d|0|0|0|%d|0|0|%d|%d|%d|0|%d|%d\n", rate(procs, procmax), rate(files, filemax), procs, procmax,
         inodes, files, filemax
}'
exit 0
