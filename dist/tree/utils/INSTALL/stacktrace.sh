#!/bin/sh
# Prints the stacks of every thread of process $1, one line each, for the crash log of an
# agent. Uses gdb when it is installed (within the 30 seconds the agent gives the dump),
# else the kernel's view of each thread.
pid=$1
case "$pid" in
  ''|*[!0-9]*) echo "usage: stacktrace.sh PID"; exit 1 ;;
esac
if command -v gdb >/dev/null 2>&1; then
  timeout 25 gdb -p "$pid" -batch -nx -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)'
  exit 0
fi
for t in /proc/"$pid"/task/*; do
  [ -d "$t" ] || continue
  echo "Thread ${t##*/} $(cat "$t/comm" 2>/dev/null)"
  cat "$t/stack" 2>/dev/null
done
exit 0
