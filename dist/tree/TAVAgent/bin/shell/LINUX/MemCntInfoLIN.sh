#!/bin/sh
# Writes the size in MB of each installed memory module, one a line, to
# ../aproc/shell/MemCntInfo.dat (relative to the agent's bin folder): from the firmware's
# memory-device records (SMBIOS type 17 under /sys/firmware/dmi), or, where those can't be
# read, from the memory controllers' DIMM sizes under /sys/devices/system/edac.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
out=../aproc/shell/MemCntInfo.dat
tmp="$out.$$"
: > "$tmp" || exit 1
found=0
for raw in "$root"/sys/firmware/dmi/entries/17-*/raw; do
  [ -r "$raw" ] || continue
  # Bytes 12-13: the size (0 no module, 0xFFFF unknown, 0x7FFF: the extended size in bytes
  # 28-31 counts MB; bit 15 set: the rest counts KB).
  set -- $(od -An -tu1 -j12 -N2 "$raw")
  [ $# -eq 2 ] || continue
  size=$(( $1 + $2 * 256 ))
  case $size in 0|65535) continue ;; esac
  if [ "$size" -eq 32767 ]; then
    set -- $(od -An -tu1 -j28 -N4 "$raw")
    [ $# -eq 4 ] || continue
    size=$(( ($1 + $2 * 256 + $3 * 65536 + $4 * 16777216) & 2147483647 ))
  elif [ $(( size & 32768 )) -ne 0 ]; then
    size=$(( (size & 32767) / 1024 ))
  fi
  [ "$size" -gt 0 ] || continue
  echo "$size" >> "$tmp"
  found=1
done
if [ "$found" -eq 0 ]; then
  for f in "$root"/sys/devices/system/edac/mc/mc[0-9]*/dimm[0-9]*/size \
           "$root"/sys/devices/system/edac/mc/mc[0-9]*/rank[0-9]*/size; do
    [ -r "$f" ] || continue
    size=$(cat "$f")
    case $size in ''|*[!0-9]*) continue ;; esac
    [ "$size" -gt 0 ] && echo "$size" >> "$tmp"
  done
fi
mv -f "$tmp" "$out"
