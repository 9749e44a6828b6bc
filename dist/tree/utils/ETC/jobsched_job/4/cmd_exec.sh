#!/bin/sh
# cmd_exec.sh COMMAND_FILE
# Runs the command text of COMMAND_FILE (a file the scheduler daemon took from its home) with
# /bin/sh, in the daemon's working directory (the agent's bin), and exits with the command's
# status: 2 on a wrong call, 1 when the file can't be read.
if [ "$#" -ne 1 ]; then
  echo "usage: cmd_exec.sh COMMAND_FILE" >&2
  exit 2
fi
if [ ! -f "$1" ] || [ ! -r "$1" ]; then
  echo "cmd_exec.sh: no command file: $1" >&2
  exit 1
fi
exec /bin/sh -- "$1"
