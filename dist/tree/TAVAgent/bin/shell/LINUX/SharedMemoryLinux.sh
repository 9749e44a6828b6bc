#!/bin/sh
# Writes the host's shared memory segments as `ipcs -m` lists them to ../aproc/shell/SharedMemoryLinux.dat
# (relative to the agent's bin folder), whole: under a temporary name, then renamed. When ipcs
# fails the file is left empty, which the labor takes as a failed gather.
out=../aproc/shell/SharedMemoryLinux.dat
tmp="$out.$$"
LC_ALL=C ipcs -m > "$tmp" 2>/dev/null || : > "$tmp"
mv -f "$tmp" "$out"
