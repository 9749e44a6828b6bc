#!/bin/sh
# Prints the NFS client's RPC call count, the first number of the "rpc" line of
# /proc/net/rpc/nfs; nothing when the file or the line is missing (no NFS client).
# ORV_HOST_ROOT, when set, is prefixed to the path (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
[ -r "$root/proc/net/rpc/nfs" ] || exit 0
awk '$1 == "rpc" && $2 ~ /^[0-9]+$/ { print $2; exit }' "$root/proc/net/rpc/nfs"
exit 0
