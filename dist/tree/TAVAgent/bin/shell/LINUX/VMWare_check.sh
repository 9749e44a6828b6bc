#!/bin/sh
# Tells the monitoring agent whether it runs on an ESX host: writes "Esxtop" to
# ../aproc/shell/VMWare_check.dat (relative to the agent's bin folder) when the hypervisor's
# esxtop command is on the PATH. Elsewhere it removes that file, so no earlier answer stays,
# and exits 1 with one line on standard error.
out=../aproc/shell/VMWare_check.dat
if ! command -v esxtop > /dev/null 2>&1; then
  rm -f "$out"
  echo "VMWare_check.sh: esxtop not found: not an ESX host" >&2
  exit 1
fi
echo "Esxtop" > "$out.$$" && mv -f "$out.$$" "$out"
