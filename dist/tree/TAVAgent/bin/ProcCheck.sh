#!/bin/bash
# ProcCheck.sh SCRIPT
# Ends (SIGKILL) the processes left running by a remote command job: those one of whose
# arguments is exactly SCRIPT (the job's script name, as "./run.sh" or "run.sh"). Arguments are
# compared as plain text, never as a pattern. The script never ends itself, and it starts no
# subshell that could carry its own arguments. Exits 0, or 2 on a wrong call.
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: ProcCheck.sh SCRIPT" >&2
  exit 2
fi
target=$1
self=$$
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ "$pid" = "$self" ] && continue
  hit=0
  arg=
  # The arguments end with a NUL each; a process that rewrote them may leave the last open.
  {
    while IFS= read -r -d '' arg || [ -n "$arg" ]; do
      if [ "$arg" = "$target" ]; then
        hit=1
        break
      fi
      arg=
    done < "$dir/cmdline"
  } 2>/dev/null
  [ $hit -eq 1 ] && kill -9 "$pid" 2>/dev/null
done
exit 0
