#!/usr/bin/env bash
# efp2_fixed_search.sh ROOT BUILD CHECKER: minimum searches of a QM ammonia (RHF/6-31G(d)) beside
# two waters held in place (POSITION=FIXED), whose potential RUNTYP=MAKEFP writes
# (examples/water_makefp.inp, run here first), and beside built-in H2ORHF waters: each search is
# held to efp2_fixed_search.expect; then the two starts against each other and the located
# geometry against the energies of the molecule moved and turned as a whole about it
# (efp2_fixed_search.py).
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2fixed
fail=0
py="python3 $root/tests/decks/efp2_fixed_search.py"
deck_makefp_water
names=$($py decks water_makefp.efp) || exit 2
run() { deck_run "$1" 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"; }
runs $names
[ $fail = 0 ] || exit 1
for s in $names; do
  "$checker" "$root/tests/decks/efp2_fixed_search.expect" "$s.out" "$s.dat" 0 || { echo "FAIL: $s.out"; fail=1; }
done
[ $fail = 0 ] || exit 1
at=$($py located .) || exit 1
runs $at
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
