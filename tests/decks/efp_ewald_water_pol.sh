#!/usr/bin/env bash
# efp_ewald_water_pol.sh ROOT BUILD: two H2ORHF waters across a face of the box with charges,
# dipoles and induced dipoles in Ewald sums (LEVEL=2, EWLDPL): the energy is the same at two
# values of BETA, and the fragment gradient is the central difference of the energies
# (tests/decks/efp_ewald_water_pol.py writes the decks and compares).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpewaldwaterpol
fail=0
py="python3 $root/tests/decks/efp_ewald_water_pol.py"
names=$($py decks) || exit 2
run() { deck_run "$1" 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"; }
runs $names
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
