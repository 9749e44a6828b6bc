#!/bin/bash
# Stops the monitoring agent through its status file: writes the stop record (0, 0, "") into
# every bin/tavagent_status_<pid> whose process runs and waits, up to 30 seconds, for the
# agent to remove the file. A file whose process is gone is left over from an agent that was
# killed: it is removed. 0 when no agent is left running, 1 when one did not stop in time.
bin=$(cd "$(dirname "$0")" && pwd) || exit 1
wait_seconds=30
pending=()
for f in "$bin"/tavagent_status_*; do
  [ -f "$f" ] || continue
  pid=${f##*/tavagent_status_}
  case "$pid" in
    '' | *[!0-9]*) continue ;;
  esac
  if ! kill -0 "$pid" 2>/dev/null; then
    rm -f -- "$f"
    continue
  fi
  # The record is two 4-byte zeros and 256 zero bytes; it replaces the file whole.
  tmp="$bin/.tavagent_stop.$$"
  head -c 264 /dev/zero > "$tmp" && chmod 600 "$tmp" && mv -f -- "$tmp" "$f"
  pending+=("$f")
done
[ ${#pending[@]} -gt 0 ] || exit 0
for ((i = 0; i < wait_seconds * 5; ++i)); do
  left=0
  for f in "${pending[@]}"; do
    [ -e "$f" ] && left=1
  done
  [ $left -eq 0 ] && exit 0
  sleep 0.2
done
echo "TAVAgent did not stop within $wait_seconds seconds" >&2
exit 1
