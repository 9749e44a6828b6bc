#!/bin/sh
# Prints the kernel's partition table ("major minor #blocks name" lines under a heading), which
# the disk reader's device scan reads to list the disks and their sizes.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
exec cat "$root/proc/partitions"
