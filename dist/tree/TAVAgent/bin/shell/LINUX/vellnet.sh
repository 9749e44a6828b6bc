#!/bin/sh
# Usage: vellnet.sh (run from the agent's bin directory)
# Writes the host's TCP and UDP sockets, as `netstat -antu` lists them, to
# ../aproc/shell/vellnet.txt. The file is replaced whole when netstat has finished, so the
# socket table never reads half a list; it is left empty when netstat can't run.
out="../aproc/shell/vellnet.txt"
tmp="$out.$$"
if netstat -antu > "$tmp" 2>/dev/null; then
  mv -f "$tmp" "$out"
else
  rm -f "$tmp"
  : > "$out"
fi
exit 0
