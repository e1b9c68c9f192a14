#!/usr/bin/env bash
# Installs the Debian packages korvid needs, only those that are missing: the compiler, CMake,
# Ninja, ccache and BLAS/LAPACK to build and run the program; with KORVID_TEST_DEPS=1 also what
# only the tests use (GoogleTest, the comparison libraries libint2 and libxc, the peers' basis
# libraries, Python with mpmath and numpy (the pi-SCF reference), OpenMM's Python bindings for the force-field references, clang
# for the fuzz build, strace, FLTK and a virtual display for
# jobstacker's window, tcsh for its run script, and what the test hosts of several-host runs are
# made of: network namespaces, nftables, ssh).
set -euo pipefail
need=()
# korvid links OpenBLAS and the Fortran run-time it needs from their static archives (the latter
# from libgfortran-12-dev, g++ 12's): a shared OpenBLAS cost every start of the program milliseconds.
want=(cmake ninja-build g++ ccache libopenblas-dev liblapack-dev libgfortran-12-dev)
if [ "${KORVID_TEST_DEPS:-0}" = 1 ]; then
  want+=(libgtest-dev libgmock-dev libbenchmark-dev libint2-dev libeigen3-dev pkgconf python3 python3-mpmath
         nwchem-data psi4-data openmolcas-data python3-simtk libopenmm-plugins python3-numpy python3-sympy clang libclang-rt-14-dev strace libxc-dev
         libfltk1.3-dev tcsh xvfb xdotool xclip imagemagick iproute2 openssh-server openssh-client nftables procps)
fi
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "korvid: installing ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi
