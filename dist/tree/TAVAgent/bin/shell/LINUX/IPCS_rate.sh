#!/bin/sh
# Usage: IPCS_rate.sh
# Prints one line of System V IPC use, ten fields separated by "|": message queue, shared
# memory segment and semaphore array use in percent, the queues, segments and semaphore arrays
# in use (/proc/sysvipc), their maxima (msgmni, shmmni, semmni) and the semaphores allocated
# in all arrays (as `ipcs -u` counts them). Prints nothing when the counts can't be read.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
ipc="$root/proc/sysvipc"
kernel="$root/proc/sys/kernel"
for f in "$ipc/msg" "$ipc/shm" "$ipc/sem" "$kernel/msgmni" "$kernel/shmmni" "$kernel/sem"; do
  [ -r "$f" ] || exit 0
done
msgmax=$(cat "$kernel/msgmni")
shmmax=$(cat "$kernel/shmmni")
semmax=$(awk '{ print $4 }' "$kernel/sem")
awk -v msgmax="$msgmax" -v shmmax="$shmmax" -v semmax="$semmax" '
function rate(cur, max) {
  if (cur <= 0) return 0
  if (max <= 0) return 100
  return 100 * cur / max
}
FILENAME ~ /msg$/ && FNR > 1 && NF > 0 { msg++ }
FILENAME ~ /shm$/ && FNR > 1 && NF > 0 { shm++ }
FILENAME ~ /sem$/ && FNR > 1 && NF > 0 { sem++; used += $4 }
END {
  printf "%.2f|%.2f|%.2f|%d|%d|%d|%d|%d|%d|%d\n", rate(msg, msgmax), rate(shm, shmmax), rate(sem, semmax),
         msg, shm, sem, msgmax, shmmax, semmax, used
}' "$ipc/msg" "$ipc/shm" "$ipc/sem"
exit 0
