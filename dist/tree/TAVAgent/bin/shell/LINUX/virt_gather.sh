# Sourced by the hypervisor gather scripts after they set err (their error file) and tmp (the
# prefix of their temporary files under ../aproc/shell): the C locale, so that commands answer
# in the words the scripts look for; the removal of the temporary files at exit; and the
# error-file helpers.
LC_ALL=C
export LC_ALL
trap 'rm -f "$tmp".*' EXIT

# Replaces the error file whole with the text (empty: no error).
set_error() {
  printf '%s' "$1" > "$tmp.errfile" && mv -f "$tmp.errfile" "$err"
}
# Leaves the text as the error, the data files as they were, and ends the script with 1.
fail() {
  set_error "$1
"
  exit 1
}
