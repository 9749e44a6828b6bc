#!/bin/sh
# ifconfig.sh [FILE]: lists the network interfaces from /sys/class/net in the block layout of
# the old net-tools ifconfig, into FILE (replaced whole) or on standard output. Each block: the
# name line with "Link encap" and "HWaddr <address>", the flags line with "MTU:<mtu>", the RX
# and TX lines, collisions, byte counts and a blank line.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
out="$1"

counter() { v=$(cat "$1/statistics/$2" 2>/dev/null) && [ -n "$v" ] && echo "$v" || echo 0; }

list() {
  for d in "$root"/sys/class/net/* "$root"/sys/class/net/.[!.]*; do
    [ -e "$d" ] || continue
    name=${d##*/}
    addr=$(cat "$d/address" 2>/dev/null)
    mtu=$(cat "$d/mtu" 2>/dev/null)
    flags=$(cat "$d/flags" 2>/dev/null)
    case "$flags" in 0x[0-9a-fA-F]*) ;; *) flags=0 ;; esac
    flags=$((flags))
    if [ "$(cat "$d/type" 2>/dev/null)" = 772 ]; then
      printf '%-9s Link encap:Local Loopback  \n' "$name"
    else
      printf '%-9s Link encap:Ethernet  HWaddr %s  \n' "$name" "$addr"
    fi
    words=""
    [ $((flags & 0x1)) -ne 0 ] && words="$words UP"
    [ $((flags & 0x2)) -ne 0 ] && words="$words BROADCAST"
    [ $((flags & 0x8)) -ne 0 ] && words="$words LOOPBACK"
    [ "$(cat "$d/operstate" 2>/dev/null)" = up ] && words="$words RUNNING"
    [ $((flags & 0x1000)) -ne 0 ] && words="$words MULTICAST"
    printf '         %s  MTU:%s  Metric:1\n' "$words" "${mtu:-0}"
    printf '          RX packets:%s errors:%s dropped:%s overruns:%s frame:%s\n' \
      "$(counter "$d" rx_packets)" "$(counter "$d" rx_errors)" "$(counter "$d" rx_dropped)" \
      "$(counter "$d" rx_fifo_errors)" "$(counter "$d" rx_frame_errors)"
    printf '          TX packets:%s errors:%s dropped:%s overruns:%s carrier:%s\n' \
      "$(counter "$d" tx_packets)" "$(counter "$d" tx_errors)" "$(counter "$d" tx_dropped)" \
      "$(counter "$d" tx_fifo_errors)" "$(counter "$d" tx_carrier_errors)"
    printf '          collisions:%s txqueuelen:%s \n' "$(counter "$d" collisions)" \
      "$(cat "$d/tx_queue_len" 2>/dev/null || echo 0)"
    printf '          RX bytes:%s  TX bytes:%s\n\n' "$(counter "$d" rx_bytes)" "$(counter "$d" tx_bytes)"
  done
}

if [ -z "$out" ]; then
  list
  exit 0
fi
tmp=$(mktemp "$out.XXXXXX") || exit 1
list > "$tmp"
mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
