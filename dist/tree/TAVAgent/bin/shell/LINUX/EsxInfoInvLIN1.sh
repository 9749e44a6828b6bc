#!/bin/sh
# Writes the ESX host's hardware to ../aproc/shell/EsxInfoInv1.dat (relative to the agent's bin
# folder), whole, as the hypervisor program `hvinfo 1` prints it: "KEYWORD:value" lines with
# the keywords VENDOR, MODEL, PHYCPU, LOGICPU, MemSize (bytes), vendorid, TYPE, model and
# CLOCK (MHz). Without hvinfo on the PATH it writes nothing and exits 1 with one line on
# standard error.
out=../aproc/shell/EsxInfoInv1.dat
if ! command -v hvinfo > /dev/null 2>&1; then
  echo "EsxInfoInvLIN1.sh: hvinfo not found: not an ESX host" >&2
  exit 1
fi
tmp="$out.$$"
hvinfo 1 > "$tmp" 2> /dev/null
mv -f "$tmp" "$out"
