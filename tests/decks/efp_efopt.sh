#!/usr/bin/env bash
# efp_efopt.sh ROOT BUILD: the fragment sub-iterations of a minimum search (POSITION=EFOPT). An
# RHF/STO-3G water at the minimum of its pair with the built-in H2ORHF water, the fragment moved
# and turned away from it (tests/decks/efp_efopt.py), searched with POSITION=EFOPT and with
# POSITION=OPTIMIZE (korvid's own search, checked by differences in deck_fmo_efp_search and
# deck_efp_gradient; no Debian program has fragments):
# - both reach "EQUILIBRIUM GEOMETRY LOCATED", their minima's energies within 2e-8 (found 9e-10);
# - EFOPT steps the fragment alone between full points: each sub-iteration holds the atoms (those
#   of the next full point) and the energy, prints a molecular gradient of zero, recomputes the
#   fragment's forces at every sub-step (NSUBC 0, 1, ... at most 4), ends either at five sub-steps
#   or when the fragment is converged (both happen), and its first one takes the fragment downhill
#   on the frozen surface (its largest component falls by more than three);
# - 4 processes print the one-process search (energies, maxima, fragment rows);
# - the water beside two fragments, both moved and turned from a minimum of the three: EFOPT ends
#   at the minimum POSITION=OPTIMIZE finds (energy within 2e-8, O-O distances within 2e-3 bohr),
#   on 4 processes too (each sub-step makes the fragment pair's electrostatic terms at the moved
#   fragments; with those of the last energy the search does not converge in 80 steps).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpefopt
fail=0
gen="python3 $root/tests/decks/efp_efopt.py"
$gen deck OPTIMIZE >opt.inp || exit 2
$gen deck EFOPT >efopt.inp || exit 2
cp efopt.inp efopt_np4.inp
$gen pair OPTIMIZE >pair_opt.inp || exit 2
$gen pair EFOPT >pair_efopt.inp || exit 2
cp pair_efopt.inp pair_efopt_np4.inp
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" $np "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"
}
runs opt efopt efopt_np4 pair_opt pair_efopt pair_efopt_np4
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
