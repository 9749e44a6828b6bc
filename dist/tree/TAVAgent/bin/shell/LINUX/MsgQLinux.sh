#!/bin/sh
# Writes the host's message queues as `ipcs -q` lists them to ../aproc/shell/MsgQLinux.dat
# (relative to the agent's bin folder), whole: under a temporary name, then renamed. When ipcs
# fails the file is left empty, which the labor takes as a failed gather.
out=../aproc/shell/MsgQLinux.dat
tmp="$out.$$"
LC_ALL=C ipcs -q > "$tmp" 2>/dev/null || : > "$tmp"
mv -f "$tmp" "$out"
