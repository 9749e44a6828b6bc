#!/bin/sh
# hosts_update.sh ADDRESS NAMES
# Makes NAMES (host names parted by single blanks) name ADDRESS in /etc/hosts: every one of the
# names is removed from the other lines (a line left without a name goes), then the line
# "ADDRESS<TAB>NAMES" is added at the end. Comments and blank lines stay. The file is replaced
# whole, or rewritten in place where it is a mount point (a container's bind mount).
# ORV_HOST_ROOT, when set, is prefixed to /etc (tests).
# Exit status: 0, or 2 on a wrong call or when the file can't be written.
# Three programs run: this shell, awk (mawk where it is installed: it starts faster than other
# awks) and one that renames the copy over the file (rename.ul where it is installed: it loads
# no library but the C library, else mv); the copy is made by the shell itself. Messages and
# matching are those of the C locale, which also spares the programs loading another.
root="${ORV_HOST_ROOT:-}"
LC_ALL=C
export LC_ALL
fail() {
  echo "hosts_update.sh: $*" >&2
  exit 2
}
[ "$#" -eq 2 ] || fail "usage: hosts_update.sh ADDRESS NAMES"
addr=$1
names=$2
case $addr in
  '' | -* | *[!0-9A-Fa-f.:]*) fail "not an address: $addr" ;;
esac
case $names in
  '' | ' '* | *' ' | *'  '* | *'#'*) fail "names refused: $names" ;;
esac
case $names in
  *[[:cntrl:]]*) fail "names refused: $names" ;;
esac

file="$root/etc/hosts"
src=$file
[ -e "$file" ] || src=/dev/null
# The copy is made by the shell itself (no existing name is followed or reused), 0644.
tmp="$root/etc/.hosts.$$"
umask 022
set -C
if ! { :; } 2> /dev/null > "$tmp"; then
  rm -f -- "$tmp"
  { :; } 2> /dev/null > "$tmp" || fail "copy of $file not made"
fi
set +C
awk=awk
[ -x /usr/bin/mawk ] && awk=/usr/bin/mawk
# One pass: the names to drop in a table, each line's names before any "#" kept unless dropped;
# a line is split only when one of the names occurs in it.
# The values reach awk through its environment, where no backslash is read as an escape.
if ! HOSTS_ADDR=$addr HOSTS_NAMES=$names "$awk" '
  BEGIN {
    addr = ENVIRON["HOSTS_ADDR"]; names = ENVIRON["HOSTS_NAMES"]; n = split(names, drop, " ")
    # near: a pattern matching every line that holds one of the names, and few others (each
    # character other than a letter, digit, "_" or "-" matches any character there).
    for (i = 1; i <= n; i++) {
      gone[drop[i]] = 1
      w = drop[i]
      gsub(/[^A-Za-z0-9_-]/, ".", w)
      near = near (i > 1 ? "|" : "") w
    }
  }
  # Most lines hold none of the names anywhere: they go out as they are, unsplit.
  $0 !~ near { print; next }
  {
    line = $0
    comment = ""
    at = index(line, "#")
    if (at > 0) { comment = substr(line, at); line = substr(line, 1, at - 1) }
    count = split(line, f, /[ \t]+/)
    first = 1
    while (first <= count && f[first] == "") first++
    if (first > count) { print $0; next }
    kept = ""
    dropped = 0
    for (i = first + 1; i <= count; i++) {
      if (f[i] == "") continue
      if (f[i] in gone) { dropped = 1; continue }
      kept = kept " " f[i]
    }
    if (!dropped) { print $0; next }
    if (kept == "") next
    print f[first] "\t" substr(kept, 2) (comment != "" ? " " comment : "")
  }
  END { print addr "\t" names }
' "$src" > "$tmp"; then
  rm -f -- "$tmp"
  fail "$file not read"
fi
# rename.ul renames a file by replacing a part of its last name: ".hosts.PID" by "hosts".
if [ -x /usr/bin/rename.ul ]; then
  rename.ul -- ".hosts.$$" hosts "$tmp" 2> /dev/null
else
  mv -f -- "$tmp" "$file" 2> /dev/null
fi
# A bind-mounted hosts file (containers) can't be renamed over: it is rewritten in place then.
if [ -e "$tmp" ]; then
  cat "$tmp" > "$file" || { rm -f -- "$tmp"; fail "$file not rewritten"; }
  rm -f -- "$tmp"
fi
exit 0
