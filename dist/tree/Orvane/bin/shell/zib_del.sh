#!/bin/sh
# zib_del.sh OLD_FOLDER/zib_status.d
# Removes the status sender's scheduled entry, /etc/cron.d/orvane_zib_status (absent already
# counts as removed). Prints ZARV_CRONEDIT_SUCCESS or ZARV_CRONEDIT_FAIL. ORV_HOST_ROOT, when
# set, is prefixed to /etc (tests).
# Exit status: 0 on success, 1 on failure, 2 on a wrong call.
if [ "$#" -ne 1 ]; then
  echo "usage: zib_del.sh OLD_FOLDER/zib_status.d" >&2
  echo ZARV_CRONEDIT_FAIL
  exit 2
fi
file="${ORV_HOST_ROOT:-}/etc/cron.d/orvane_zib_status"
if rm -f -- "$file" && [ ! -e "$file" ]; then
  echo ZARV_CRONEDIT_SUCCESS
  exit 0
fi
echo ZARV_CRONEDIT_FAIL
exit 1
