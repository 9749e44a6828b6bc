#!/bin/sh
# hosts_update.sh ADDRESS NAMES
# Makes NAMES (host names parted by single blanks) name ADDRESS in /etc/hosts: every one of the
# names is removed from the other lines (a line left without a name goes), then the line
# "ADDRESS<TAB>NAMES" is added at the end. Comments and blank lines stay. The file is replaced
# whole, or rewritten in place where it is a mount point (a container's bind mount).
# ORV_HOST_ROOT, when set, is prefixed to /etc (tests).
# Exit status: 0, or 2 on a wrong call or when the file can't be written.
root="${ORV_HOST_ROOT:-}"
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
if ! (set -C && : > "$tmp") 2> /dev/null; then
  rm -f -- "$tmp"
  (set -C && : > "$tmp") 2> /dev/null || fail "copy of $file not made"
fi
# One pass: the names to drop in a table, each line's names before any "#" kept unless dropped;
# a line is split only when one of the names occurs in it.
# The values reach awk through its environment, where no backslash is read as an escape.
if ! HOSTS_ADDR=$addr HOSTS_NAMES=$names LC_ALL=C awk '
  BEGIN { addr = ENVIRON["HOSTS_ADDR"]; names = ENVIRON["HOSTS_NAMES"]; n = split(names, drop, " "); for (i = 1; i <= n; i++) gone[drop[i]] = 1 }
  {
    # Most lines hold none of the names anywhere: they go out as they are, unsplit.
    hit = 0
    for (i = 1; i <= n && !hit; i++) if (index($0, drop[i]) > 0) hit = 1
    if (!hit) { print; next }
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
# A bind-mounted hosts file (containers) can't be renamed over: it is rewritten in place then.
if ! mv -f -- "$tmp" "$file" 2> /dev/null; then
  cat "$tmp" > "$file" || { rm -f -- "$tmp"; fail "$file not rewritten"; }
  rm -f -- "$tmp"
fi
exit 0
