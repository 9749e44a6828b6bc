#!/bin/sh
# Prints chrony's tracking report ("chronyc -n tracking", under a 5-second limit) for
# ntpq.sh, with the chronyc that comes first on the PATH.
PATH=$PATH:/usr/sbin:/usr/bin:/sbin:/bin
exec timeout 5 chronyc -n tracking
