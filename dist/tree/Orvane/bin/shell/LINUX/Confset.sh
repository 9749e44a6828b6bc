#!/bin/sh
# Confset.sh KEY=VALUE FILE
# Sets KEY to VALUE in the key=value file FILE: every line that begins with "KEY=" becomes
# "KEY=VALUE"; when none does, that line is appended. The file is replaced whole: the new text
# is written to a copy beside it ("FILE_" and six characters), which takes the file's mode and
# owner and is then renamed over it. This happens under the file's lock "FILE_lock", taken as
# the agents' configuration reader takes it: created exclusively, holding the taker's pid,
# waited for in 1-second steps, and taken over when the same lock file has stood through ten
# waits (its holder died); it is removed only while flock(1) holds it and it is still the
# file it was judged to be.
# VALUE is data: no shell and no pattern reads it. The file is replaced even when the value
# is unchanged, so a caller that waits for the file to change sees it change.
# Exit status: 0 done; 1 wrong arguments (no "=" or an empty key, a line end in KEY=VALUE)
# or FILE missing; 2 when the lock or the copy could not be made (FILE is left as it was).
if [ "$#" -ne 2 ]; then
  echo "Usage : $0 <var-string:variable=value> <text file name>" >&2
  exit 1
fi
setting=$1
file=$2
nl='
'
cr=$(printf '\r')
case $setting in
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
key=${setting%%=*}
if [ -z "$key" ]; then
  echo "Confset: the setting has no name before '='" >&2
  exit 1
fi
if [ ! -f "$file" ]; then
  echo "Confset: no file $file" >&2
  exit 1
fi

lock=${file}_lock
mine=""
copy=""

# Identity of a path itself (not what a link names): device, inode, modification time.
ident() { stat -c '%d:%i:%.9Y' -- "$1" 2>/dev/null; }
# Identity of the file open on descriptor 8 of this shell.
ident8() { stat -L -c '%d:%i:%.9Y' -- "/proc/$$/fd/8" 2>/dev/null; }

# Creates the lock exclusively, already holding our pid: the pid is written to a private file
# that is then linked under the lock's name (link(2) fails when the name exists).
create_lock() {
  pidfile=$(mktemp "${lock}.XXXXXX") || return 1
  printf '%s' "$$" > "$pidfile" && chmod 644 "$pidfile" && ln -- "$pidfile" "$lock" 2> /dev/null
  made=$?
  rm -f -- "$pidfile"
  [ "$made" -eq 0 ] || return 1
  mine=$(ident "$lock")
  return 0
}

# Removes the lock when, under flock, it is still the file with identity $1. 0 when removed.
remove_lock_if() {
  if [ -L "$lock" ] || [ ! -f "$lock" ]; then
    # Not a lock any of us made and not one to guard: removed when it is still that entry.
    [ "$(ident "$lock")" = "$1" ] && rm -f -- "$lock"
    return
  fi
  { command exec 8< "$lock"; } 2> /dev/null || return 1
  removed=1
  if flock -n 8 && [ "$(ident8)" = "$1" ] && [ "$(ident "$lock")" = "$1" ]; then
    rm -f -- "$lock" && removed=0
  fi
  exec 8<&-
  return "$removed"
}

take_lock() {
  seen=""
  waits=0
  vanished=0
  while :; do
    create_lock && return 0
    current=$(ident "$lock")
    if [ -z "$current" ]; then
      # Released meanwhile, or the lock can't be made here at all.
      vanished=$((vanished + 1))
      [ "$vanished" -lt 50 ] || return 1
      continue
    fi
    if [ "$current" != "$seen" ]; then
      # Another holder's lock: it gets its own ten waits.
      seen=$current
      waits=0
    fi
    if [ "$waits" -lt 10 ]; then
      sleep 1
      waits=$((waits + 1))
      continue
    fi
    # Stale: taken over when no other taker is at it, then made ours.
    if remove_lock_if "$seen"; then
      create_lock && return 0
    fi
    seen=""
  done
}

finish() {
  [ -n "$copy" ] && rm -f -- "$copy"
  [ -n "$mine" ] && remove_lock_if "$mine"
}
trap finish EXIT
trap 'exit 2' HUP INT TERM

if ! take_lock; then
  echo "Confset: the lock $lock can't be taken" >&2
  exit 2
fi
if [ ! -f "$file" ]; then
  echo "Confset: no file $file" >&2
  exit 1
fi
copy=$(mktemp "${file}_XXXXXX") || exit 2
if ! CONFSET_KEY=$key CONFSET_LINE=$setting awk '
      BEGIN { k = ENVIRON["CONFSET_KEY"] "="; n = length(k); line = ENVIRON["CONFSET_LINE"]; done = 0 }
      substr($0, 1, n) == k { print line; done = 1; next }
      { print }
      END { if (!done) print line }' "$file" > "$copy"; then
  echo "Confset: the copy of $file can't be written" >&2
  exit 2
fi
# The owner first: a change of owner may clear mode bits.
chown --reference="$file" -- "$copy" 2> /dev/null
if ! chmod --reference="$file" -- "$copy" || ! mv -f -- "$copy" "$file"; then
  echo "Confset: $file can't be replaced" >&2
  exit 2
fi
copy=""
exit 0
