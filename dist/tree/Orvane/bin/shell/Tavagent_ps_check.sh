#!/bin/sh
# Prints how many processes run under exactly the program name $1 (the base name of their
# argv[0], read up to its first NUL or newline; /proc/PID/comm is cut at 15 characters, so it
# is not used). One awk reads the whole process table.
name=$1
if [ -z "$name" ]; then
  echo 0
  exit 0
fi
# A process that ends while the table is read is passed over (getline fails, nothing is fatal).
# The name reaches awk through the environment: it is compared as plain text (-v would read
# backslashes in it as escapes).
ORV_PS_NAME=$name awk 'BEGIN {
    RS = "\0"
    name = ENVIRON["ORV_PS_NAME"]
    count = 0
    for (i = 1; i < ARGC; i++) {
      arg0 = ""
      if ((getline arg0 < ARGV[i]) > 0) {
        sub(/\n.*/, "", arg0)
        sub(/.*\//, "", arg0)
        if (arg0 != "" && arg0 == name) count++
      }
      close(ARGV[i])
    }
    print count
  }' /proc/[0-9]*/cmdline
