#!/bin/bash
# ProcCheck.sh STEM_OR_PATH
# Ends (SIGKILL) the processes left running by a job's script. Given a script path (beginning
# with "/"), the processes one of whose arguments is exactly that path; given a wrapper's stem
# ("zv_cmd_3_123456_all"), those one of whose arguments is exactly "./<stem>.sh". Arguments are
# compared as plain text, never as a pattern. The script never ends itself nor its caller (the
# timed runner holds the wrapper's name among its own arguments and still has to end its
# group), and it starts no subshell that could carry its own arguments. Exits 0, or 2 on a wrong call.
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: ProcCheck.sh STEM_OR_PATH" >&2
  exit 2
fi
case $1 in
  /*) target=$1 ;;
  *) target=./$1.sh ;;
esac
self=$$
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ "$pid" = "$self" ] && continue
  [ "$pid" = "$PPID" ] && continue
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
