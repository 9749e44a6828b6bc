#!/bin/sh
# Prints the distribution's name and version, the PRETTY_NAME of os-release (/etc/os-release,
# else /usr/lib/os-release), as one line "ZARV|<name>|", which the OS labor takes as the OS
# version. Prints nothing when neither file names it. The file is read, never run.
# ORV_HOST_ROOT, when set, is prefixed to the host paths (tests point it at a fixture tree).
root="${ORV_HOST_ROOT:-}"
for f in "$root/etc/os-release" "$root/usr/lib/os-release"; do
  [ -r "$f" ] || continue
  # The value without its quotes; \" \\ \$ \` inside double quotes stand for the character.
  name=$(sed -n 's/^PRETTY_NAME=//p' "$f" | head -n 1 |
    sed -e 's/^"\(.*\)"$/\1/' -e 's/\\\(["\\$`]\)/\1/g' -e "s/^'\(.*\)'\$/\1/")
  [ -n "$name" ] || continue
  printf 'ZARV|%s|\n' "$name"
  exit 0
done
exit 0
