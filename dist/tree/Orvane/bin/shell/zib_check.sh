#!/bin/sh
# zib_check.sh FOLDER PROTOCOL IP PORT AGENT_ID
# Says whether the status sender's scheduled entry for FOLDER is installed: prints
# ZARV_FILECHECK_SUCCESS when /etc/cron.d/orvane_zib_status holds exactly the line zib_add.sh
# writes for FOLDER, nothing otherwise. The other settings live in zib_status.conf, which the
# master writes itself. Runs from the master's bin folder; ORV_HOST_ROOT, when set, is
# prefixed to /etc (tests).
# Exit status: 0, or 2 on a wrong call.
if [ "$#" -lt 1 ] || [ -z "$1" ]; then
  echo "usage: zib_check.sh FOLDER PROTOCOL IP PORT AGENT_ID" >&2
  exit 2
fi
sender="$(cd ../../utils/zib_status.d 2>/dev/null && pwd)/zib_status_sender"
entry="* * * * * root $sender $1"
file="${ORV_HOST_ROOT:-}/etc/cron.d/orvane_zib_status"
if [ -f "$file" ] && [ "$(cat -- "$file")" = "$entry" ]; then
  echo ZARV_FILECHECK_SUCCESS
fi
exit 0
