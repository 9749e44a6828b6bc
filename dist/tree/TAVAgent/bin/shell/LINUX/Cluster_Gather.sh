#!/bin/sh
# Usage: Cluster_Gather.sh
# Prints the cluster's status as lines marked "ZARV|" for the cluster labor: each line of
# Pacemaker's one-shot status (crm_mon -1). Prints nothing on a host without cluster software.
command -v crm_mon > /dev/null 2>&1 || exit 0
crm_mon -1 2>/dev/null | sed 's/^/ZARV|/'
exit 0
