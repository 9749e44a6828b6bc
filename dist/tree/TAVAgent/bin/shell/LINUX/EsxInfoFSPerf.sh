#!/bin/sh
# Writes the ESX host's VMFS volumes, as VMWare_FS.sh lists them, to
# ../aproc/shell/EsxInfoFSPerf.dat_ (relative to the agent's bin folder), whole, for the VMware
# labor's thread to copy. Without the hypervisor's vdf on the PATH it writes nothing and exits
# 1 with one line on standard error.
exec ./shell/LINUX/VMWare_FS.sh ../aproc/shell/EsxInfoFSPerf.dat_
