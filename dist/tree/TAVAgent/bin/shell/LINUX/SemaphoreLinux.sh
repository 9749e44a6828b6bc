#!/bin/sh
# Writes the host's semaphore arrays as `ipcs -s` lists them to ../aproc/shell/SemaphoreLinux.dat
# (relative to the agent's bin folder), whole: under a temporary name, then renamed. When ipcs
# fails the file is left empty, which the labor takes as a failed gather.
out=../aproc/shell/SemaphoreLinux.dat
tmp="$out.$$"
LC_ALL=C ipcs -s > "$tmp" 2>/dev/null || : > "$tmp"
mv -f "$tmp" "$out"
