#!/bin/sh
# Prints chrony's tracking report ("chronyc -n tracking", under a 5-second limit) for
# ntpq.sh, with the installed chronyc program /usr/bin/chronyc, for hosts where another
# chronyc comes first on the PATH. LINUX_CHRONYC_EXE 2 makes the OS labor put this script in
# place of ntpq_chronyc.sh.
exec timeout 5 /usr/bin/chronyc -n tracking
