#!/bin/bash
# Usage: QodWebAliveCheck.sh <slot> <port>
# Writes 1 to ../aproc/shell/WebAliveStatus_<slot>.out when a TCP connection to 127.0.0.1 on
# the port succeeds within 5 seconds, else 0. A port that is not a number from 1 to 65535
# writes 0 without connecting.
case "$1" in ''|*[!0-9]*) echo "QodWebAliveCheck.sh: slot must be a number" >&2; exit 2 ;; esac
out="../aproc/shell/WebAliveStatus_$1.out"
port="$2"
status=0
case "$port" in
  ''|*[!0-9]*) ;;
  *)
    if [ "${#port}" -le 5 ] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] &&
       timeout 5 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' _ "$port" 2>/dev/null; then
      status=1
    fi
    ;;
esac
echo "$status" > "$out"
