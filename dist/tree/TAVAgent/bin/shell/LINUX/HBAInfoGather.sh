#!/bin/sh
# The Fibre Channel HBA inventory for gathrix. Prints one card line per FC host of
# /sys/class/fc_host:
#   ZARVCARD|hostN|model|model description|vendor id|serial number|port count|wwn,wwn,...
# (model, description and serial from /sys/class/scsi_host/hostN: model_name, model_desc,
# serial_num; vendor id from the PCI device; one port per FC host) and leaves the port lines
#   ZARVPORT|hostN|node wwn|port wwn|port type|speed|supported speeds
# in ../aproc/shell/all_port_send.out. Without FC hosts both are empty. WWNs are printed
# without their "0x".
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
ports=../aproc/shell/all_port_send.out
tmp="$ports.$$"
: > "$tmp" || exit 1
field() { # field <file>: the file's first line, "-" when missing or empty, "|" made blank
  v=$(head -n 1 "$1" 2>/dev/null | tr '|' ' ')
  [ -n "$v" ] || v=-
  printf '%s' "$v"
}
for h in "$root"/sys/class/fc_host/host*; do
  [ -d "$h" ] || continue
  name=${h##*/}
  s="$root/sys/class/scsi_host/$name"
  node=$(field "$h/node_name"); node=${node#0x}
  port=$(field "$h/port_name"); port=${port#0x}
  vendor=$(field "$h/device/../vendor"); vendor=${vendor#0x}
  printf 'ZARVCARD|%s|%s|%s|%s|%s|1|%s\n' "$name" "$(field "$s/model_name")" "$(field "$s/model_desc")" \
    "$vendor" "$(field "$s/serial_num")" "$port"
  printf 'ZARVPORT|%s|%s|%s|%s|%s|%s\n' "$name" "$node" "$port" "$(field "$h/port_type")" \
    "$(field "$h/speed")" "$(field "$h/supported_speeds")" >> "$tmp"
done
mv -f "$tmp" "$ports" || { rm -f "$tmp"; exit 1; }
exit 0
