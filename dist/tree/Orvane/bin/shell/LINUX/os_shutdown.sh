#!/bin/sh
# os_shutdown.sh SHUTDOWN|REBOOT
# Powers this host off (SHUTDOWN) or restarts it (REBOOT) at once, through `shutdown`.
# Exit status: that of shutdown, or 2 for any other word.
case $1 in
  SHUTDOWN) exec shutdown -h now ;;
  REBOOT) exec shutdown -r now ;;
esac
echo "usage: os_shutdown.sh SHUTDOWN|REBOOT" >&2
exit 2
