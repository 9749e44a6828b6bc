#!/bin/sh
# Usage: Router.sh
# Prints the kernel's IPv4 routing table (/proc/net/route) in the columns of `route -n`: a title
# line, the column headings, then per route destination, gateway, genmask, flags, metric, ref,
# use and interface. Prints the two heading lines alone when the table can't be read.
# ORV_HOST_ROOT, when set, is prefixed to the host path (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
echo "Kernel IP routing table"
echo "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface"
[ -r "$root/proc/net/route" ] || exit 0
awk '
function hex(s,    i, n, c) {
  n = 0
  s = toupper(s)
  for (i = 1; i <= length(s); i++) {
    c = index("0123456789ABCDEF", substr(s, i, 1))
    if (c == 0) return -1
    n = n * 16 + c - 1
  }
  return n
}
# An address as the kernel prints it: eight digits of a little-endian 32-bit word.
function addr(s) {
  if (length(s) != 8 || hex(s) < 0) return "?"
  return hex(substr(s, 7, 2)) "." hex(substr(s, 5, 2)) "." hex(substr(s, 3, 2)) "." hex(substr(s, 1, 2))
}
function bit(n, b) { return int(n / b) % 2 }
function flags(s,    n, f) {
  n = hex(s)
  if (n < 0) return "?"
  f = ""
  if (bit(n, 1)) f = f "U"
  if (bit(n, 2)) f = f "G"
  if (bit(n, 512)) f = "!"
  if (bit(n, 4)) f = f "H"
  if (bit(n, 8)) f = f "R"
  if (bit(n, 16)) f = f "D"
  if (bit(n, 32)) f = f "M"
  return f
}
NR > 1 && NF >= 8 {
  printf "%-15s %-15s %-15s %-5s %-6s %-3s %6s %s\n", addr($2), addr($3), addr($8), flags($4), $7, $5, $6, $1
}' "$root/proc/net/route"
exit 0
