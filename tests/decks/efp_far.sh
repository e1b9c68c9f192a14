#!/usr/bin/env bash
# efp_far.sh ROOT BUILD: the far-field limit. The water of efp_charges (RHF/6-31G, bohr) alone, its
# moments printed to octupoles ($ELMOM IEMOM=3), and beside a built-in H2ORHF water (NOPOL NOEXREP)
# whose oxygen lies 30, 40 and 60 bohr from the molecule's centre of mass: E(molecule + water) -
# E(molecule) approaches the classical energy of the water's points in the potential of the
# molecule's printed moments, each moment added taking the remainder down, the remainder falling
# as the first term left out (tests/decks/efp_far.py holds the water's points and the check).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpfar
fail=0
far="python3 $root/tests/decks/efp_far.py"
base=$root/tests/decks/efp_charges.inp
$far alone "$base" >alone.inp
for r in 30 40 60; do $far deck "$base" $r >far$r.inp; done
run() { deck_run "$1" 1 "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"; }
runs alone far30 far40 far60
[ $fail = 0 ] || exit 1
$far check alone.out "$base" 30 far30.out 40 far40.out 60 far60.out
