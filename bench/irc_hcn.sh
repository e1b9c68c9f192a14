#!/usr/bin/env bash
# irc_hcn.sh [BUILD]: the HCN/HNC isomerisation path at RHF/3-21G in both directions, korvid's
# GS2 (STRIDE 0.3, from the deck's saddle point and $HESS) against psi4's optking IRC (step 0.3,
# the same saddle point, Hessian computed by psi4). Prints for each program and direction the
# energy-and-gradient evaluations, the path length reached (bohr amu^1/2), the evaluations per
# unit of path length, and the wall time; then the totals over both directions.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench-irc.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
for n in hnc hcn; do
  t0=$(date +%s.%N)
  "$root/korvid-run" "$root/tests/decks/irc_hcn_gs2_$n.inp" 1 >k_$n.out 2>&1 || { echo "korvid $n failed"; exit 1; }
  t1=$(date +%s.%N)
  grad=$(grep -c 'END OF 2-ELECTRON GRADIENT' k_$n.out)
  len=$(grep 'AT PATH DISTANCE STOTAL =' k_$n.out | tail -1 | awk '{print $6}')
  echo "korvid $n $grad $len $(echo "$t1 - $t0" | bc)" >>results
done
for dir in forward backward; do
  cat >p_$dir.in <<PSI
memory 500 mb
molecule hcn {
0 1
C       0.034567936811       0.057544319648       0.000000000000
N       2.265539274472      -0.075688068275       0.000000000000
H       0.874632679486       2.191328792903       0.000000000000
units bohr
no_reorient
no_com
symmetry c1
}
set basis 3-21G
set puream false
set scf_type pk
set e_convergence 1e-10
set d_convergence 1e-9
set opt_type irc
set irc_direction $dir
set irc_step_size 0.3
set full_hess_every 0
set geom_maxiter 400
optimize('scf')
PSI
  t0=$(date +%s.%N)
  psi4 -n 1 p_$dir.in p_$dir.out >/dev/null 2>&1 || { echo "psi4 $dir failed"; exit 1; }
  t1=$(date +%s.%N)
  grad=$(grep -c 'Total Gradient' p_$dir.out)
  len=$(grep '@IRC    Arc path distance' p_$dir.out | tail -1 | awk '{print $5}')
  echo "psi4 $dir $grad $len $(echo "$t1 - $t0" | bc)" >>results
done
awk '{printf "%-7s %-9s evaluations %4d  path %8.4f  per unit %7.2f  wall %7.2f s\n", $1, $2, $3, $4, $3 / $4, $5;
      g[$1] += $3; l[$1] += $4; w[$1] += $5}
     END {for (p in g) printf "%-7s total     evaluations %4d  path %8.4f  per unit %7.2f  wall %7.2f s\n", p, g[p], l[p], g[p] / l[p], w[p]}' results
