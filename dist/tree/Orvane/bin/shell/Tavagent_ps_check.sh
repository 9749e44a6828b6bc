#!/bin/sh
# Prints how many processes run under exactly the program name $1 (the base name of their
# argv[0], read up to its first NUL or newline; /proc/PID/comm is cut at 15 characters, so it
# is not used). grep and awk read the whole process table.
name=$1
if [ -z "$name" ]; then
  echo 0
  exit 0
fi
# grep prints each process's arguments up to the first NUL ("/proc/PID/cmdline:argv0"); a
# process that ends while the table is read is passed over (-s: no message). The name reaches
# awk through the environment: it is compared as plain text (-v would read backslashes in it as
# escapes).
LC_ALL=C grep -a -s -z -m 1 -H '' /proc/[0-9]*/cmdline |
  ORV_PS_NAME=$name awk 'BEGIN {
      RS = "\0"
      name = ENVIRON["ORV_PS_NAME"]
      count = 0
    }
    {
      arg0 = substr($0, index($0, ":") + 1)
      sub(/\n.*/, "", arg0)
      sub(/.*\//, "", arg0)
      if (arg0 != "" && arg0 == name) count++
    }
    END { print count }'
