#!/usr/bin/env bash
# Installs the Debian packages that building and testing the agents need.
# Later parts of the project add their packages to PACKAGES.
set -euo pipefail

PACKAGES=(
  build-essential cmake python3 openssl
  zlib1g-dev libssl-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libjsonparser-dev
  pciutils procps sysstat
  procps sysstat util-linux
  python3-fusepy
  libtirpc-dev rpcbind
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
