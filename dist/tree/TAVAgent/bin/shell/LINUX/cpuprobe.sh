#!/bin/sh
# Prints the CPU inventory of this host on one line for gathrix:
#   vendor|model|type|MHz|physical CPUs|physical cores|logical CPUs|hyper-threading|FPU
# vendor and model from /proc/cpuinfo ("vendor_id", "model name"; "-" where absent), type the
# machine name, MHz the first processor's "cpu MHz" (else cpuinfo_max_freq under /sys), physical
# CPUs the distinct package ids, physical cores the distinct (package, core) pairs of the
# /sys topology (else of /proc/cpuinfo), logical CPUs the "processor" lines, hyper-threading
# "yes" when there are more logical CPUs than cores, FPU the "fpu" flag ("yes"/"no"). The last
# two always hold a lower-case letter, which gathrix looks for in a line.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
info="$root/proc/cpuinfo"
[ -r "$info" ] || exit 1
if [ -r "$root/proc/sys/kernel/arch" ]; then
  type=$(cat "$root/proc/sys/kernel/arch")
else
  type=$(uname -m)
fi
maxfreq=$(cat "$root/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq" 2>/dev/null)
# The package and core ids of each CPU from /sys, as lines "\001 <file>:<id>", then /proc/cpuinfo.
cpus="$root/sys/devices/system/cpu"
{
  grep -H '' "$cpus"/cpu[0-9]*/topology/physical_package_id "$cpus"/cpu[0-9]*/topology/core_id 2> /dev/null |
    sed 's/^/\001 /'
  cat "$info"
} | awk -F'\t*: *' -v type="$type" -v maxfreq="$maxfreq" '
  /^\001 / {
    line = substr($0, 3); i = index(line, ":"); path = substr(line, 1, i - 1); id = substr(line, i + 1)
    cpu = path; sub(/\/topology\/[a-z_]*$/, "", cpu)
    if (path ~ /core_id$/) coreof[cpu] = id; else pkgof[cpu] = id
    next
  }
  { v = $0; sub(/^[^:]*:[ \t]*/, "", v) }
  $1 == "processor" { logical++; if (pid != "" || cid != "") { ipc[pid " " cid] = 1 }; pid = ""; cid = "" }
  $1 == "vendor_id" && vendor == "" { vendor = v }
  $1 == "model name" && model == "" { model = v }
  $1 == "cpu MHz" && mhz == "" { mhz = v }
  $1 == "fpu" && fpu == "" { fpu = v }
  $1 == "physical id" { pid = v; ipkg[v] = 1 }
  $1 == "core id" { cid = v }
  END {
    if (pid != "" || cid != "") ipc[pid " " cid] = 1
    np = 0; nc = 0
    for (c in coreof) { pkg[pkgof[c]] = 1; core[pkgof[c] " " coreof[c]] = 1; sysn++ }
    if (sysn > 0) { for (k in pkg) np++; for (k in core) nc++ }
    else { for (k in ipkg) np++; for (k in ipc) nc++ }
    if (np == 0) np = 1
    if (nc == 0) nc = logical
    if (mhz == "" && maxfreq != "") mhz = int(maxfreq / 1000)
    if (mhz == "") mhz = "0"
    if (vendor == "") vendor = "-"
    if (model == "") model = "-"
    if (fpu != "yes" && fpu != "no") fpu = "-"
    gsub(/\|/, " ", vendor); gsub(/\|/, " ", model)
    printf "%s|%s|%s|%s|%d|%d|%d|%s|%s\n", vendor, model, type, mhz, np, nc, logical,
      (logical > nc ? "yes" : "no"), fpu
  }'
