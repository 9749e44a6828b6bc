#!/bin/sh
# Runs the inventory tool's disk gather: "libinvdiskexe.sh 2 <type>" runs "./gathrix 2 <type>"
# from the agent's bin directory (through the timed runner when it is there), which writes
# ../aproc/shell/DiskINVStrInfo.dat. Without the tool, or with a type that is not a number,
# it runs nothing.
cd "$(dirname "$0")/.." || exit 1
option="$1"
type="$2"
[ "$option" = "2" ] || exit 2
case "$type" in
  ''|*[!0-9]*) exit 2 ;;
esac
[ -x ./gathrix ] || exit 0
if [ -x ../../utils/ETC/Runto ]; then
  exec ../../utils/ETC/Runto 1200 ./gathrix 2 "$type"
fi
exec ./gathrix 2 "$type"
