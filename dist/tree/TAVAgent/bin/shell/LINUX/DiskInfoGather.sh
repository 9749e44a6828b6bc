#!/bin/sh
# The disk inventory for gathrix, one line per whole disk of /sys/block (partitions, loop,
# ram and device-mapper devices are not whole disks here):
#   DiskInfoGather.sh 2: "ZARVDSK|name|vendor model|type|-|bytes"
#   DiskInfoGather.sh 1: "ZARVDSK|name" and "name|major|minor|KB|type"
# (the name gather reads the first kind, the name check the second). vendor and model come from
# the device's vendor and model files (blanks squeezed, "-" when both are missing), type is
# "disk", or "rom" for a CD/DVD; sizes from /sys/block/<name>/size (512-byte sectors).
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
mode="$1"
case "$mode" in
  1|2) ;;
  *) echo "usage: DiskInfoGather.sh 1|2" >&2; exit 2 ;;
esac
for d in "$root"/sys/block/*; do
  [ -e "$d/size" ] || continue
  name=${d##*/}
  case "$name" in
    loop*|ram*|dm-*|zram*) continue ;;
  esac
  read -r sectors < "$d/size" 2>/dev/null || sectors=0
  case "$sectors" in ''|*[!0-9]*) sectors=0 ;; esac
  dev=$(cat "$d/dev" 2>/dev/null)
  type=disk
  case "$(cat "$d/device/type" 2>/dev/null)" in 5) type=rom ;; esac
  if [ "$mode" = 2 ]; then
    vm=$(printf '%s %s' "$(cat "$d/device/vendor" 2>/dev/null)" "$(cat "$d/device/model" 2>/dev/null)" |
      tr -s ' \t|' ' ' | sed 's/^ //; s/ $//')
    [ -n "$vm" ] || vm=-
    printf 'ZARVDSK|%s|%s|%s|-|%s\n' "$name" "$vm" "$type" "$((sectors * 512))"
  else
    printf 'ZARVDSK|%s\n' "$name"
    printf '%s|%s|%s|%s|%s\n' "$name" "${dev%%:*}" "${dev##*:}" "$((sectors / 2))" "$type"
  fi
done
exit 0
