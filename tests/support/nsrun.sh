#!/bin/sh
# Runs a test program in namespaces of its own: nsrun.sh <program> [argument...]
#
# The program gets a mount, UTS and network namespace (`unshare --mount --uts --net`) with:
#   - the host name "orvt-ns";
#   - /sys mounted again, so /sys/class/net shows the namespace's interfaces;
#   - a tmpfs on /run;
#   - `lo` up and a veth pair orvt0/orvt1, both up, without addresses;
#   - overlays on /etc and /var/lib whose upper folders are in a temporary folder of this run
#     (the environment variable ORV_NS_DIR names it), so the program may write there while the
#     real /etc and /var/lib stay as they are.
# The temporary folder is removed when the program ends; the program's exit status is ours.
# Where namespaces are refused (not root, no unshare, no ip, a mount refused) it prints why on
# standard error and exits 77, which CTest counts as a skip (SKIP_RETURN_CODE 77).
# Listing the tests of a GoogleTest program (--gtest_list_tests) needs no namespace: that runs
# the program as it is, so tests can be discovered where namespaces are refused.

if [ $# -lt 1 ]; then
  echo "usage: nsrun.sh <program> [argument...]" >&2
  exit 2
fi

for a in "$@"; do
  case "$a" in
    --gtest_list_tests) exec "$@" ;;
  esac
done

skip() {
  echo "nsrun: skipped, $*" >&2
  exit 77
}

[ "$(id -u)" = 0 ] || skip "namespaces need root"
command -v unshare > /dev/null 2>&1 || skip "no unshare (util-linux)"
command -v ip > /dev/null 2>&1 || skip "no ip (iproute2)"
why=$(unshare --mount --uts --net true 2>&1) || skip "unshare --mount --uts --net refused: $why"

ORV_NS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orv-ns.XXXXXX") || skip "no temporary folder"
export ORV_NS_DIR
trap 'rm -rf "$ORV_NS_DIR"' EXIT
trap 'exit 143' TERM INT HUP

# Set up inside the namespaces, then replace the shell with the program. A failed step exits 77
# with the reason. The overlays' upper folders live in $ORV_NS_DIR; where the file system there
# can't hold an upper folder (an overlay itself, in some containers) a tmpfs mounted at
# $ORV_NS_DIR/ovl in the namespace holds them instead.
unshare --mount --uts --net --propagation private sh -c '
  fail() { echo "nsrun: skipped, $*" >&2; exit 77; }
  overlay() { # overlay <folder> <name> <base>
    mkdir -p "$3/$2.upper" "$3/$2.work" &&
      mount -t overlay overlay -o "lowerdir=$1,upperdir=$3/$2.upper,workdir=$3/$2.work" "$1" 2> /dev/null
  }
  hostname orvt-ns || fail "host name not set"
  mount -t sysfs sysfs /sys || fail "/sys not mounted"
  mount -t tmpfs -o mode=0755 tmpfs /run || fail "tmpfs not mounted on /run"
  ip link set lo up || fail "lo not up"
  ip link add orvt0 type veth peer name orvt1 || fail "veth pair orvt0/orvt1 not made"
  ip link set orvt0 up && ip link set orvt1 up || fail "orvt0/orvt1 not up"
  base=$ORV_NS_DIR
  if ! overlay /etc etc "$base"; then
    base=$ORV_NS_DIR/ovl
    mkdir -p "$base" && mount -t tmpfs tmpfs "$base" || fail "no room for the overlays"
    overlay /etc etc "$base" || fail "overlay on /etc refused"
  fi
  overlay /var/lib varlib "$base" || fail "overlay on /var/lib refused"
  exec "$@"
' nsrun "$@"
