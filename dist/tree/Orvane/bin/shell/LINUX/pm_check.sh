#!/bin/sh
# pm_check.sh
# Tells whether this host is a virtualisation host managed by the hypervisor daemon: counts
# the processes whose name is exactly "vdsm" into ../aproc/shell/ps_vdsm_cnt.dat and writes
# "RHEV" (one or more of them) or nothing into ../aproc/shell/pm_type.dat (paths seen from the
# master's bin folder, where it runs). Each file is replaced whole; the count file is written
# first, because the caller waits for the type file and then reads both.
# Exit status: 0, or 2 when a file can't be written.
dir=../aproc/shell

# Replaces file $1 with the text $2 (a line end added when the text is not empty).
put() {
  tmp=$(mktemp "$1.XXXXXX") || return 1
  if [ -n "$2" ]; then
    printf '%s\n' "$2" > "$tmp"
  else
    : > "$tmp"
  fi
  if ! chmod 644 "$tmp" || ! mv -f -- "$tmp" "$1"; then
    rm -f -- "$tmp"
    return 1
  fi
}

count=$(ps -e -o comm= 2> /dev/null | awk '$0 == "vdsm" { n++ } END { print n + 0 }')
type=""
[ "$count" -gt 0 ] && type=RHEV
put "$dir/ps_vdsm_cnt.dat" "$count" || exit 2
put "$dir/pm_type.dat" "$type" || exit 2
exit 0
