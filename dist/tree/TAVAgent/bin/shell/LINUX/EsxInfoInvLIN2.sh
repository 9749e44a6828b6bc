#!/bin/sh
# Writes the ESX host's VMFS volumes, as VMWare_FS.sh lists them ("device total used available
# use% mount-point", sizes in KB), to ../aproc/shell/EsxInfoInv2.dat (relative to the agent's
# bin folder), whole. Without the hypervisor's vdf on the PATH it writes nothing and exits 1
# with one line on standard error.
exec ./shell/LINUX/VMWare_FS.sh ../aproc/shell/EsxInfoInv2.dat
