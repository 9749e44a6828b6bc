#!/bin/sh
# jobsched_stop.sh HOME_DIR
# Stops the command-file scheduler daemon of HOME_DIR: removing its status files
# "HOME_DIR/jobsched.status.<pid>" makes it end after its current pass. Queued command files
# stay for the next daemon. Exits 0, or 2 on a wrong call.
if [ "$#" -ne 1 ]; then
  echo "usage: jobsched_stop.sh HOME_DIR" >&2
  exit 2
fi
home=$1
case $home in */) ;; *) home=$home/ ;; esac
for status in "$home"jobsched.status.*; do
  [ -f "$status" ] && rm -f -- "$status"
done
exit 0
