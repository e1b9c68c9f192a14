#!/usr/bin/env bash
# efp_drc.sh ROOT BUILD: RUNTYP=DRC of an RHF/STO-3G water beside one fragment, which stays
# where it is (tests/decks/efp_drc.py; no Debian program has fragments, the check is the work of
# the forces): thirty steps in which potential plus kinetic energy, taken from the SCF energies
# and the velocities of the restart groups, holds within 2e-6 while the potential energy moves
# by 4e-3; POSITION=FIXED runs the same trajectory. The modes of a DRC start come from the atoms'
# block of $HESS: the Hessian punched by a semi-numerical Hessian run of the same start (atoms and
# fragment rows) is refused with its reason, its atoms' block cut out gives the frequencies of
# that block mass-weighted (computed here). The Hessian run's normal-mode analysis weights the
# fragment's rows too: its 15 frequencies are those of the Hessian weighted by 1/sqrt(m) for the
# atoms, 1/sqrt(M) and I^-1/2 for the fragment (computed here, 0.05 cm-1), and its moments of
# inertia those of the atoms with the fragment's points.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpdrc
fail=0
gen="python3 $root/tests/decks/efp_drc.py"
run() { deck_run "$1" 1 "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"; }
$gen deck OPTIMIZE >drc.inp || exit 2
$gen deck FIXED >fixed.inp || exit 2
$gen hess >hess.inp || exit 2
runs drc fixed hess
[ $fail = 0 ] || exit 1
$gen vib . || exit 2
"$root/korvid-run" vib_full.inp 1 >vib_full.out 2>&1
run vib_atoms
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
