#!/bin/bash
# Wall time and parallel efficiency of one direct Fock build at 1, 2, 4 and 8 processes on about
# 150 and 300 basis functions (chains of 8 and 16 water molecules, 6-31G(d)).
# Usage: bench/scf_direct_fock.sh BUILD_DIR [process counts...]
set -euo pipefail
build=${1:?build directory}
shift || true
counts=${*:-1 2 4 8}
prog=$build/bench/scf_direct_fock_bench
kick=$build/bin/pxjkick
printf '%6s %4s %10s %10s\n' NBF NP WALL/S EFFICIENCY
for nw in 8 16; do
  t1=
  for np in $counts; do
    line=$("$kick" "$np" "$prog" "$nw" 2 | grep '^NP ')
    nbf=$(echo "$line" | awk '{print $4}')
    wall=$(echo "$line" | awk '{print $6}')
    [ -z "$t1" ] && t1=$(awk -v w="$wall" -v p="$np" 'BEGIN{print w*p}')
    eff=$(awk -v t="$t1" -v w="$wall" -v p="$np" 'BEGIN{printf "%.2f", t/(w*p)}')
    printf '%6s %4s %10s %10s\n' "$nbf" "$np" "$wall" "$eff"
  done
done
