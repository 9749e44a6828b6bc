#!/usr/bin/env bash
# Stops the agent pair in the run-time tree ROOT (default /opt/orvane): writes the stop record
# (0, 0, "") into the master agent's status file; the master runs TAVAgent's stop command and
# ends. Waits up to 60 seconds for the master's status file to go. A status file whose
# process is gone is left over from a master that was killed: it is removed. Runs as root;
# started by another user it runs itself again through sudo.
set -euo pipefail
root="${1:-/opt/orvane}"
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "stop.sh: run it as root (sudo is not installed)" >&2; exit 1; }
  exec sudo -- bash "$0" "$@"
fi
shopt -s nullglob
pending=()
for f in "$root"/Orvane/bin/orvane_status_*; do
  pid=${f##*/orvane_status_}
  if ! [[ "$pid" =~ ^[0-9]+$ ]] || ! kill -0 "$pid" 2>/dev/null; then
    rm -f -- "$f"
    continue
  fi
  tmp="$root/Orvane/bin/.orvane_stop.$$"
  head -c 264 /dev/zero > "$tmp" && chmod 600 "$tmp" && mv -f "$tmp" "$f"
  pending+=("$f")
done
if [ ${#pending[@]} -eq 0 ]; then
  echo "no master agent runs in $root"
  exit 0
fi
for ((i = 0; i < 300; ++i)); do
  left=0
  for f in "${pending[@]}"; do
    [ -e "$f" ] && left=1
  done
  if [ $left -eq 0 ]; then
    echo "stopped"
    exit 0
  fi
  sleep 0.2
done
echo "the master agent did not stop within 60 seconds" >&2
exit 1
