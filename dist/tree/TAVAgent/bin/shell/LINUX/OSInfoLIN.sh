#!/bin/sh
# Writes the distribution's point release to ../aproc/shell/OSInfoLIN.dat (one line, replaced
# whole), which the OS labor adds to the kernel release with PROJECT_NAME 1: Debian's
# /etc/debian_version ("12.8"); elsewhere the version of os-release when it extends its
# VERSION_ID ("22.04.3" for "22.04"), else VERSION_ID ("9.4"). An empty line when none is known.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
out=../aproc/shell/OSInfoLIN.dat

# The unquoted value of KEY in os-release.
field() {
  for f in "$root/etc/os-release" "$root/usr/lib/os-release"; do
    if [ -r "$f" ]; then
      sed -n "s/^$1=//p" "$f" | head -n 1 | sed -e 's/^"\(.*\)"$/\1/' -e "s/^'\(.*\)'\$/\1/"
      return
    fi
  done
}

release=
if [ "$(field ID)" = debian ] && [ -r "$root/etc/debian_version" ]; then
  release=$(head -n 1 "$root/etc/debian_version")
else
  id=$(field VERSION_ID)
  first=$(field VERSION | sed 's/ .*//')
  case $first in
    "$id".*) release=$first ;;
    *) release=$id ;;
  esac
fi
tmp=$(mktemp "$out.XXXXXX") || exit 1
printf '%s\n' "$release" > "$tmp" && mv -f "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
