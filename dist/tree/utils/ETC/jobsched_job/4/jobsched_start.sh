#!/bin/sh
# jobsched_start.sh HOME_DIR
# Starts the command-file scheduler daemon for HOME_DIR (a scheduler home, ending with "/")
# unless one already runs for it. A running daemon keeps the status file
# "HOME_DIR/jobsched.status.<pid>"; a status file whose process is gone is removed here. The
# daemon is the program "jobsched" in utils/ETC, two levels above the home; it puts itself in
# the background. Exits 0 when a daemon runs or was started, 1 when it can't be, 2 on a wrong
# call.
if [ "$#" -ne 1 ]; then
  echo "usage: jobsched_start.sh HOME_DIR" >&2
  exit 2
fi
home=$1
case $home in */) ;; *) home=$home/ ;; esac
if [ ! -d "$home" ]; then
  echo "jobsched_start.sh: not a directory: $home" >&2
  exit 1
fi
for status in "$home"jobsched.status.*; do
  [ -f "$status" ] || continue
  pid=${status##*.}
  case $pid in '' | *[!0-9]*) continue ;; esac
  if kill -0 "$pid" 2>/dev/null; then
    exit 0
  fi
  rm -f -- "$status"
done
daemon=${home}../../jobsched
if [ ! -x "$daemon" ]; then
  echo "jobsched_start.sh: no scheduler daemon at $daemon" >&2
  exit 1
fi
"$daemon" "$home" </dev/null >/dev/null 2>&1
