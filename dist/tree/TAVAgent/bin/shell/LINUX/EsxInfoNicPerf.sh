#!/bin/sh
# Writes the figures of the ESX host's physical NICs to ../aproc/shell/EsxInfoNicPerf.dat_
# (relative to the agent's bin folder), whole, for the VMware labor's thread to copy: one line
# per NIC, "vmnicN|v1|...|v13", from one esxtop sample of the NIC's network port:
#   1 and 2   packets transmitted and received per second
#   3 and 4   MBits transmitted and received per second
#   5 and 6   multicast packets transmitted and received per second
#   7 and 8   broadcast packets transmitted and received per second
#   9 and 10  bytes per transmitted and per received packet
#   11 and 12 percent of outbound and of received packets dropped
#   13        percent of the link's speed in use (speed from ../aproc/shell/vmnicinfo.dat)
# A counter the sample lacks counts 0. Without the hypervisor's esxtop on the PATH it writes
# nothing and exits 1 with one line on standard error.
out=../aproc/shell/EsxInfoNicPerf.dat_
if ! command -v esxtop > /dev/null 2>&1; then
  echo "EsxInfoNicPerf.sh: esxtop not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
esxtop -b -n 1 2> /dev/null | awk -v speeds=../aproc/shell/vmnicinfo.dat '
  BEGIN {
    FS = "\",\""
    while ((getline line < speeds) > 0) {
      split(line, f, ",")
      speed[f[1]] = f[4] + 0
    }
    split("Packets Transmitted/sec,Packets Received/sec,MBits Transmitted/sec,MBits Received/sec," \
          "Multicast Packets Transmitted/sec,Multicast Packets Received/sec," \
          "Broadcast Packets Transmitted/sec,Broadcast Packets Received/sec,,," \
          "% Outbound Packets Dropped,% Received Packets Dropped", names, ",")
    for (k in names) if (names[k] != "") slot[names[k]] = k
  }
  { sub(/^"/, ""); sub(/"\r?$/, "") }
  NR == 1 { for (i = 1; i <= NF; i++) head[i] = $i; columns = NF; next }
  NR == 2 {
    for (i = 1; i <= columns && i <= NF; i++) {
      c = head[i]
      if (c !~ /\\Network Port\(/) continue
      port = c
      sub(/.*\\Network Port\(/, "", port)
      counter = port
      sub(/\).*/, "", port)
      sub(/^[^)]*\)\\/, "", counter)
      nic = port
      sub(/.*:/, "", nic)
      if (nic !~ /^vmnic/ || !(counter in slot)) continue
      if (!(nic in seen)) { seen[nic] = 1; order[++count] = nic }
      value[nic, slot[counter]] = $i + 0
    }
    exit
  }
  END {
    for (n = 1; n <= count; n++) {
      nic = order[n]
      for (k = 1; k <= 12; k++) v[k] = value[nic, k] + 0
      v[9] = v[1] > 0 ? v[3] * 125000 / v[1] : 0
      v[10] = v[2] > 0 ? v[4] * 125000 / v[2] : 0
      mbit = speed[nic] / 1000
      v[13] = mbit > 0 ? (v[3] + v[4]) * 100 / mbit : 0
      line = nic
      for (k = 1; k <= 13; k++) line = line sprintf("|%.2f", v[k])
      print line
    }
  }' > "$tmp"
mv -f "$tmp" "$out"
