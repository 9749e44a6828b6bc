#!/bin/sh
# PLU_filesend_stop.sh: run by the file-transfer labor after a failed transfer. The labor ends
# the whole session of a transfer client itself, so nothing of the transfer is left to stop.
exit 0
