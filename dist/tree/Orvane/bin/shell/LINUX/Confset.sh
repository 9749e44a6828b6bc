#!/bin/sh
# Confset.sh KEY=VALUE FILE
# Sets KEY to VALUE in the key=value file FILE through the setter utils/ETC/Confset of this
# tree: every line that begins with "KEY=" (after blanks and tabs, which stay) becomes
# "KEY=VALUE"; when none does, that line is appended. The file is replaced whole under its
# lock "FILE_lock" by a copy that takes its mode and owner.
# VALUE is data: no shell and no pattern reads it.
# Exit status: 0 done; 1 wrong arguments (no "=" or an empty key, a line end in KEY=VALUE)
# or FILE missing; 2 when the lock or the copy could not be made (FILE is left as it was).
if [ "$#" -ne 2 ]; then
  echo "Usage : $0 <var-string:variable=value> <text file name>" >&2
  exit 1
fi
nl='
'
cr=$(printf '\r')
case $1 in
  *"$nl"* | *"$cr"*)
    echo "Confset: the setting holds a line end" >&2
    exit 1
    ;;
  *=*) ;;
  *)
    echo "Confset: the setting has no '='" >&2
    exit 1
    ;;
esac
if [ -z "${1%%=*}" ]; then
  echo "Confset: the setting has no name before '='" >&2
  exit 1
fi
if [ ! -f "$2" ]; then
  echo "Confset: no file $2" >&2
  exit 1
fi
# This script stands in Orvane/bin/shell/LINUX of the tree, the setter in utils/ETC.
here=$(dirname -- "$0")
exec "$here/../../../../utils/ETC/Confset" "$1" "$2" > /dev/null
