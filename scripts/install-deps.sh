#!/usr/bin/env bash
# Installs the Debian packages that building and testing the agents need.
# Later parts of the project add their packages to PACKAGES.
set -euo pipefail

PACKAGES=(
  build-essential cmake python3 openssl
  python3-pyftpdlib
  zlib1g-dev libssl-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libjsonparser-dev
  pciutils procps sysstat util-linux dmidecode iproute2 ethtool logrotate net-tools
  libpcre2-dev
  python3-fusepy
  libtirpc-dev rpcbind
  bind9-dnsutils dnsmasq-base isc-dhcp-client
  iputils-ping
  libvirt-clients tzdata
  libc-bin
)

top="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Installed with its service kept off: the update tools' and the web monitor's tests run their own nginx on
# 127.0.0.1.
SERVICE_OFF=(nginx-light)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
# The package lists are read at most once, before the first install that needs them.
updated=0
update_lists() {
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -q; updated=1; fi
}
if [ "${#missing[@]}" -ne 0 ]; then
  update_lists
  $SUDO apt-get install -y -q "${missing[@]}"
fi

# chrony's programs for the time-synchronisation tests are unpacked into .deps/chrony of the
# source tree, never installed (installing chrony would remove systemd-timesyncd). Without
# them those tests skip, saying why.
chrony="$top/.deps/chrony"
if [ ! -x "$chrony/usr/sbin/chronyd" ]; then
  work="$(mktemp -d)"
  if (cd "$work" && { apt-get download -q chrony > /dev/null 2>&1 ||
                      { $SUDO apt-get update -q > /dev/null && apt-get download -q chrony > /dev/null; }; }) &&
     mkdir -p "$chrony" && dpkg-deb -x "$work"/chrony_*.deb "$chrony"; then
    echo "chrony unpacked into $chrony"
  else
    echo "chrony could not be fetched: the time-synchronisation tests will skip" >&2
  fi
  rm -rf "$work"
fi
# The Windows installer launcher is cross-built with MinGW-w64 and run under wine; without the
# recommended packages (fonts, desktop integration) they stay small.
CROSS=(g++-mingw-w64-x86-64 wine64)
mapfile -t missing_cross < <(for p in "${CROSS[@]}"; do installed "$p" || echo "$p"; done)
if [ "${#missing_cross[@]}" -ne 0 ]; then
  update_lists
  $SUDO apt-get install -y -q --no-install-recommends "${missing_cross[@]}"
fi
missing_off=()
for p in "${SERVICE_OFF[@]}"; do
  installed "$p" || missing_off+=("$p")
done
if [ "${#missing_off[@]}" -eq 0 ]; then
  exit 0
fi
update_lists
# policy-rc.d answering 101 keeps the packages' scripts from starting their services.
policy=/usr/sbin/policy-rc.d
made=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" > /dev/null
  $SUDO chmod 0755 "$policy"
  made=1
fi
$SUDO apt-get install -y -q "${missing_off[@]}"
if [ "$made" -eq 1 ]; then $SUDO rm -f "$policy"; fi
