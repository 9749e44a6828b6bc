#!/bin/sh
# Usage: QodScriptGather_LINUX.sh <instance> <chains>
# Prints, for the web monitor's report:
#   FILE_SYSTEMS:<mount point>,<use %>   one line per local file system of `df -P -l`
#   HTTP_CNT:<n>                         the number of processes named exactly <instance>
# No CHAIN_S lines: no application-server chain product is installed with this agent, so the
# chains argument names nothing to look at.
df -P -l 2>/dev/null | awk 'NR > 1 && NF >= 6 {
    name = $6; for (i = 7; i <= NF; i++) name = name " " $i
    rate = $5; sub(/%$/, "", rate)
    print "FILE_SYSTEMS:" name "," rate
  }'
count=0
if [ -n "$1" ]; then
  # The name is matched as plain text: pattern characters in it are escaped.
  name=$(printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
  count=$(pgrep -c -x -- "$name" 2>/dev/null) || count=0
fi
echo "HTTP_CNT:${count:-0}"
