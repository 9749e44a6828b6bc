#!/bin/sh
# Usage: QodExeCmds_LINUX.sh
# The web monitor's hook for commands after its configuration is read; on Linux there are none.
exit 0
