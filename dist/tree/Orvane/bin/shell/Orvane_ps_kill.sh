#!/bin/sh
# Kills with SIGKILL every process whose program name (the base name of argv[0], read up to its
# first NUL or newline) is exactly $1, never this script itself. One awk reads the whole process
# table, so the cost does not grow by a program start per process.
# Installed as Orvane/bin/shell/Orvane_ps_kill.sh and TAVAgent/bin/shell/TAVAgent_ps_kill.sh.
name=$1
[ -n "$name" ] || exit 0
# A process that ends while the table is read is passed over (getline fails, nothing is fatal).
# The name reaches awk through the environment: it is compared as plain text (-v would read
# backslashes in it as escapes).
pids=$(ORV_PS_NAME=$name ORV_PS_SELF=$$ awk 'BEGIN {
    RS = "\0"
    name = ENVIRON["ORV_PS_NAME"]
    self = ENVIRON["ORV_PS_SELF"]
    for (i = 1; i < ARGC; i++) {
      f = ARGV[i]
      arg0 = ""
      if ((getline arg0 < f) > 0) {
        sub(/\n.*/, "", arg0)
        sub(/.*\//, "", arg0)
        split(f, part, "/")
        if (arg0 != "" && arg0 == name && part[3] != self) print part[3]
      }
      close(f)
    }
  }' /proc/[0-9]*/cmdline)
[ -n "$pids" ] && kill -9 $pids 2>/dev/null
exit 0
