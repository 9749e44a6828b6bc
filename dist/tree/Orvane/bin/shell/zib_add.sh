#!/bin/sh
# zib_add.sh FOLDER OLD_FOLDER/zib_status.d
# Installs the status sender's scheduled entry: /etc/cron.d/orvane_zib_status, replaced whole,
# becomes the one line that runs this installation's zib_status_sender (by its absolute path)
# with FOLDER as its argument every minute; an entry installed before for another folder goes
# with it. Prints ZARV_CRONEDIT_SUCCESS or ZARV_CRONEDIT_FAIL. Runs from the master's bin
# folder; ORV_HOST_ROOT, when set, is prefixed to /etc (tests).
# Exit status: 0 on success, 1 on failure, 2 on a wrong call.
if [ "$#" -lt 1 ] || [ -z "$1" ]; then
  echo "usage: zib_add.sh FOLDER OLD_FOLDER/zib_status.d" >&2
  echo ZARV_CRONEDIT_FAIL
  exit 2
fi
case $1 in
  /*) ;;
  *)
    echo ZARV_CRONEDIT_FAIL
    exit 2
    ;;
esac
dir=$(cd ../../utils/zib_status.d 2>/dev/null && pwd) || { echo ZARV_CRONEDIT_FAIL; exit 1; }
crondir="${ORV_HOST_ROOT:-}/etc/cron.d"
file="$crondir/orvane_zib_status"
tmp=$(mktemp "$crondir/.orvane_zib_status.XXXXXX") || { echo ZARV_CRONEDIT_FAIL; exit 1; }
if printf '* * * * * root %s %s\n' "$dir/zib_status_sender" "$1" > "$tmp" && chmod 644 "$tmp" &&
  mv -f -- "$tmp" "$file"; then
  echo ZARV_CRONEDIT_SUCCESS
  exit 0
fi
rm -f -- "$tmp"
echo ZARV_CRONEDIT_FAIL
exit 1
