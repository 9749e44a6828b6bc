#!/bin/sh
# pwdchange.sh USER
# Sets the password of the local account USER to the first line of standard input, through
# `chpasswd`. The password never is a word of a command: the shell's own printf hands
# "USER:password" to chpasswd's standard input. ORV_HOST_ROOT, when set, is the root whose
# account files chpasswd changes (`chpasswd -R`, tests).
# It writes "0" (changed) or "-1" (not changed) to ../aproc/shell/pwd_result.exit, seen from the
# master's bin folder, where it runs. Exit status: 0 changed, 1 not changed, 2 a wrong call.
root="${ORV_HOST_ROOT:-}"
result=../aproc/shell/pwd_result.exit
rm -f -- "$result"
done_with() { # done_with <result> <status> [why]
  [ -z "$3" ] || echo "pwdchange.sh: $3" >&2
  printf '%s\n' "$1" > "$result"
  exit "$2"
}
[ "$#" -eq 1 ] || done_with -1 2 "usage: pwdchange.sh USER (password on standard input)"
user=$1
case $user in
  '' | -* | *:*) done_with -1 2 "user name refused" ;;
esac
case $user in
  *[[:cntrl:]]*) done_with -1 2 "user name refused" ;;
esac
IFS= read -r password || [ -n "$password" ] || done_with -1 2 "no password on standard input"
[ -n "$password" ] || done_with -1 2 "empty password"
if [ -n "$root" ]; then
  printf '%s:%s\n' "$user" "$password" | chpasswd -R "$root"
else
  printf '%s:%s\n' "$user" "$password" | chpasswd
fi
status=$?
password=""
[ "$status" -eq 0 ] || done_with -1 1 "chpasswd failed for $user"
done_with 0 0
