#!/bin/bash
# Wall time and parallel efficiency of one direct Fock build at 1, 2, 4 and 8 processes on about
# 150, 300 and 600 basis functions (chains of 8, 16 and 32 water molecules, 6-31G(d)), with the
# shared task counter (the program's default split).
# Usage: bench/scf_direct_fock.sh BUILD_DIR [process counts...]
# ROUNDS (default 3) passes over all process counts are interleaved, so that a slow spell of a
# shared machine hits every count alike; each count keeps its fastest build. WATERS (default
# "8 16 32") chooses the chains.
set -euo pipefail
build=${1:?build directory}
shift || true
counts=${*:-1 2 4 8}
rounds=${ROUNDS:-3}
waters=${WATERS:-8 16 32}
prog=$build/bench/scf_direct_fock_bench
kick=$build/bin/pxjkick
printf '%6s %4s %10s %10s\n' NBF NP WALL/S EFFICIENCY
for nw in $waters; do
  declare -A best=()
  nbf=
  for ((r = 0; r < rounds; r++)); do
    for np in $counts; do
      line=$("$kick" "$np" "$prog" "$nw" 2 | grep '^NP ')
      nbf=$(echo "$line" | awk '{print $4}')
      wall=$(echo "$line" | awk '{print $6}')
      if [ -z "${best[$np]:-}" ] || awk -v a="$wall" -v b="${best[$np]}" 'BEGIN{exit !(a < b)}'; then
        best[$np]=$wall
      fi
    done
  done
  t1=
  for np in $counts; do
    wall=${best[$np]}
    [ -z "$t1" ] && t1=$(awk -v w="$wall" -v p="$np" 'BEGIN{print w*p}')
    eff=$(awk -v t="$t1" -v w="$wall" -v p="$np" 'BEGIN{printf "%.2f", t/(w*p)}')
    printf '%6s %4s %10s %10s\n' "$nbf" "$np" "$wall" "$eff"
  done
  unset best
done
