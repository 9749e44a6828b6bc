#!/bin/sh
# Kills with SIGKILL every process whose program name (the base name of argv[0], read up to its
# first NUL or newline) is exactly $1, never this script itself. grep and awk read the whole
# process table, so the cost does not grow by a program start per process.
# Installed as Orvane/bin/shell/Orvane_ps_kill.sh and TAVAgent/bin/shell/TAVAgent_ps_kill.sh.
name=$1
[ -n "$name" ] || exit 0
# grep prints each process's arguments up to the first NUL ("/proc/PID/cmdline:argv0"); a
# process that ends while the table is read is passed over (-s: no message). The name reaches
# awk through the environment: it is compared as plain text (-v would read backslashes in it as
# escapes).
pids=$(LC_ALL=C grep -a -s -z -m 1 -H '' /proc/[0-9]*/cmdline |
  ORV_PS_NAME=$name ORV_PS_SELF=$$ awk 'BEGIN {
      RS = "\0"
      name = ENVIRON["ORV_PS_NAME"]
      self = ENVIRON["ORV_PS_SELF"]
    }
    {
      i = index($0, ":")
      split(substr($0, 1, i - 1), part, "/")
      arg0 = substr($0, i + 1)
      sub(/\n.*/, "", arg0)
      sub(/.*\//, "", arg0)
      if (arg0 != "" && arg0 == name && part[3] != self) print part[3]
    }')
[ -n "$pids" ] && kill -9 $pids 2>/dev/null
exit 0
