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
# The last part of a pipeline runs in this shell: no forked copy of it (with the target among
# its arguments) exists while grep reads the processes.
shopt -s lastpipe
status=126
case $target in
  *$'\n'*) ;;  # grep takes its patterns a line each: such a target is compared below
  *)
    # One grep reads every process's arguments as NUL-ended lines and names the processes one
    # of whose arguments is the whole target, as plain text. The target reaches grep on its
    # standard input, not among its arguments.
    grep -lsxzF -f - /proc/[0-9]*/cmdline <<< "$target" 2>/dev/null | while IFS= read -r file; do
      pid=${file#/proc/}
      pid=${pid%/cmdline}
      [ "$pid" = "$self" ] || kill -9 "$pid" 2>/dev/null
    done
    status=${PIPESTATUS[0]}
    ;;
esac
# grep read the processes (0 a match, 1 none, 2 some vanished meanwhile): done. Otherwise (no
# grep, or more processes than one argument list holds) each process is read here.
[ "$status" -le 2 ] && exit 0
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
