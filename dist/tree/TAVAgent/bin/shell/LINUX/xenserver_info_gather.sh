#!/bin/sh
# Writes one line per domain of this XenServer host to ../aproc/shell/vm-perf.dat (relative to
# the agent's bin folder, where the agent's command scheduler runs it) for the XenServer labor
# "4.50": eighteen fields separated by ", ":
#    1 the line's number      2 the VM's UUID           3 xentop's state letters
#    4 VCPUS                  5 CPU(%)                  6 MEM(k)
#    7 MEM(%)                 8 NETS                    9 the MAC addresses of its VIFs, "/" between
#   10 NETTX(k)              11 NETRX(k)               12 VBDS
#   13 VBD_OO                14 VBD_RD                 15 VBD_WR
#   16 start-time            17 last shutdown time     18 the domain's name
# from one batch sample of `xentop -b -i 1 -f` (full names: xentop cuts them to ten characters
# otherwise) and the VM and VIF lists of `xe`; a value that
# is not known is "-", and ", " inside a name becomes "," so that the line keeps its fields.
# Times are xe's "20230105T10:20:30Z" form. `xe host-cpu-list` checks the connection first; its
# error text, or "<command> not found", goes to ../aproc/shell/xe_host-cpu-list.err, which is
# left empty on success. The data file is replaced whole (a temporary file, then a rename) and
# stays as it was after an error. Exit status 0, or 1 after an error.
dir=../aproc/shell
err=$dir/xe_host-cpu-list.err
tmp=$dir/.xenserver_gather.$$
. "${0%/*}/virt_gather.sh"

for c in xe xentop; do
  command -v "$c" > /dev/null 2>&1 || fail "$c not found"
done
xe host-cpu-list --minimal > /dev/null 2> "$tmp.stderr" || fail "$(cat "$tmp.stderr")"
xe vm-list params=uuid,name-label,dom-id,start-time,other-config > "$tmp.vms" 2> "$tmp.stderr" ||
  fail "$(cat "$tmp.stderr")"
xe vif-list params=vm-uuid,MAC > "$tmp.vifs" 2> "$tmp.stderr" || fail "$(cat "$tmp.stderr")"
xentop -b -i 1 -f > "$tmp.top" 2> "$tmp.stderr" || fail "$(cat "$tmp.stderr")"

# xe lists records as blocks of "key ( RO)    : value" lines with blank lines between them.
awk -v out="$tmp.dat" '
  # The value: what follows the colon after the access mark "( RO)" of the key.
  function value(line) { line = substr(line, index(line, ")") + 1); sub(/^ *: ?/, "", line); return line }
  function key(line) { sub(/^ +/, "", line); sub(/ *\(.*$/, "", line); return line }
  # A column of the current xentop line by its header name, "-" when xentop has no such column.
  function top(name) { return (name in col) ? clean(f[b + col[name]]) : "-" }
  function clean(text) { gsub(/, /, ",", text); gsub(/[\003\037]/, "", text); return text == "" ? "-" : text }
  # One xe record ends: keep what the list needs of it.
  function vm_end() {
    if (uuid != "") {
      if (name != "") by_name[name] = uuid
      if (domid != "" && domid != "-1") by_dom[domid] = uuid
      start[uuid] = st
      stop[uuid] = sd
    }
    uuid = ""; name = ""; domid = ""; st = ""; sd = ""
  }
  FILENAME == ARGV[1] {
    if (NF == 0) { vm_end(); next }
    k = key($0); v = value($0)
    if (k == "uuid") uuid = v
    else if (k == "name-label") name = v
    else if (k == "dom-id") domid = v
    else if (k == "start-time") st = v
    else if (k == "other-config" && match(v, /last_shutdown_time: [^;]*/)) sd = substr(v, RSTART + 20, RLENGTH - 20)
    next
  }
  # A VIF record gives its VM and its MAC address, in either order.
  function vif_end() {
    if (vif_vm != "" && vif_mac != "") {
      joined = (vif_vm in macs) ? macs[vif_vm] "/" vif_mac : vif_mac
      macs[vif_vm] = joined
    }
    vif_vm = ""; vif_mac = ""
  }
  FILENAME == ARGV[2] {
    if (NF == 0) { vif_end(); next }
    k = key($0); v = value($0)
    if (k == "vm-uuid") vif_vm = v
    else if (k == "MAC") vif_mac = v
    next
  }
  FNR == 1 { vm_end(); vif_end() }
  # xentop: a header row of column names, then one line per domain whose last columns are the
  # columns of the header after NAME; the name is what stands before them. "no limit" is one value.
  /^ *NAME +STATE / {
    cols = split($0, hdr, " ") - 1
    for (i = 2; i <= cols + 1; i++) col[hdr[i]] = i - 1
    next
  }
  cols > 0 {
    line = $0
    gsub(/no limit/, "no_limit", line)
    n = split(line, f, " ")
    if (n <= cols) next
    b = n - cols
    nm = ""
    for (i = 1; i <= b; i++) nm = nm (i > 1 ? " " : "") f[i]
    u = (nm in by_name) ? by_name[nm] : ""
    if (u == "" && nm == "Domain-0" && ("0" in by_dom)) u = by_dom["0"]
    mac = (u != "" && (u in macs)) ? macs[u] : "-"
    row++
    printf "%d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s\n", row, clean(u), top("STATE"),
      top("VCPUS"), top("CPU(%)"), top("MEM(k)"), top("MEM(%)"), top("NETS"), clean(mac), top("NETTX(k)"),
      top("NETRX(k)"), top("VBDS"), top("VBD_OO"), top("VBD_RD"), top("VBD_WR"), clean(u != "" ? start[u] : ""),
      clean(u != "" ? stop[u] : ""), clean(nm) > out
  }
  END { if (row == 0) printf "" > out }
' "$tmp.vms" "$tmp.vifs" "$tmp.top" || fail "xe and xentop output could not be turned into lines"

mv -f "$tmp.dat" "$dir/vm-perf.dat" || fail "vm-perf.dat could not be put in place"
set_error ""
exit 0
