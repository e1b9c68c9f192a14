#!/usr/bin/env bash
# Installs the Debian packages korvid needs to build and test, only those that are missing.
set -euo pipefail
need=()
for p in cmake ninja-build g++ ccache libopenblas-dev liblapack-dev libgtest-dev libgmock-dev libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${KORVID_TEST_DEPS:-0}" = 1 ]; then
  for p in libint2-dev libeigen3-dev pkgconf python3 python3-mpmath nwchem-data psi4-data clang libclang-rt-14-dev strace libxc-dev \
      libfltk1.3-dev tcsh xvfb xdotool xclip imagemagick iproute2 openssh-server openssh-client nftables procps; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "korvid: installing ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi
