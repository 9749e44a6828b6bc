#!/bin/sh
# The disk inventory for gathrix, one line per whole disk of /sys/block (loop, ram, zram and
# device-mapper devices are left out), in the order of their names:
#   DiskInfoGather.sh 2: "ZARVDSK|name|vendor model|type|-|bytes"
#   DiskInfoGather.sh 1: "ZARVDSK|name" and "name|major|minor|KB|type"
# (the name gather reads the first kind of line, the name check the second). vendor and model
# come from the device's vendor and model files (blanks squeezed, "-" when both are missing or
# empty), type is "rom" for a CD/DVD (SCSI type 5) and "disk" otherwise; sizes from
# /sys/block/<name>/size (512-byte sectors). All attribute files are read by one grep.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
mode="$1"
case "$mode" in
  1|2) ;;
  *) echo "usage: DiskInfoGather.sh 1|2" >&2; exit 2 ;;
esac
cd "$root/sys/block" 2> /dev/null || exit 0
# Lines "name/attribute:value".
grep -H '' ./*/size ./*/dev ./*/device/type ./*/device/vendor ./*/device/model 2> /dev/null |
  awk -v mode="$mode" '
  {
    i = index($0, ":"); key = substr($0, 3, i - 3); val = substr($0, i + 1)
    j = index(key, "/"); name = substr(key, 1, j - 1); attr = substr(key, j + 1)
    if (name ~ /^(loop|ram|zram|dm-)/) next
    if (attr == "size") { order[++n] = name; size[name] = val }
    else if (attr == "dev") dev[name] = val
    else if (attr == "device/type") type[name] = val
    else if (attr == "device/vendor") vendor[name] = val
    else if (attr == "device/model") model[name] = val
  }
  END {
    for (k = 1; k <= n; k++) {
      d = order[k]
      s = size[d]; if (s !~ /^[0-9]+$/) s = 0
      t = (type[d] == "5") ? "rom" : "disk"
      if (mode == 2) {
        vm = vendor[d] " " model[d]
        gsub(/[ \t|]+/, " ", vm); sub(/^ /, "", vm); sub(/ $/, "", vm)
        if (vm == "") vm = "-"
        printf "ZARVDSK|%s|%s|%s|-|%.0f\n", d, vm, t, s * 512
      } else {
        split(dev[d], mm, ":")
        printf "ZARVDSK|%s\n%s|%s|%s|%.0f|%s\n", d, d, mm[1], mm[2], int(s / 2), t
      }
    }
  }'
exit 0
