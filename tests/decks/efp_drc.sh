#!/usr/bin/env bash
# efp_drc.sh ROOT BUILD: RUNTYP=DRC of an RHF/STO-3G water beside one fragment, which stays
# where it is (tests/decks/efp_drc.py; no Debian program has fragments, the check is the work of
# the forces): thirty steps in which potential plus kinetic energy, taken from the SCF energies
# and the velocities of the restart groups, holds within 2e-6 while the potential energy moves
# by 4e-3; POSITION=FIXED runs the same trajectory.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpdrc
fail=0
gen="python3 $root/tests/decks/efp_drc.py"
run() { deck_run "$1" 1 "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"; }
$gen deck OPTIMIZE >drc.inp || exit 2
$gen deck FIXED >fixed.inp || exit 2
runs drc fixed
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
