#!/usr/bin/env bash
# efp_gradient.sh ROOT BUILD: the gradient of a QM water beside one effective fragment
# (RHF/6-31G(d), POSITION=OPTIMIZE). tests/decks/efp_gradient.py writes the gradient decks (every
# multipole order with damping, and each order alone) and the energy decks of their central
# differences, and compares the QM-atom gradient, the fragment's TOTALS and TORQUE with them.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpgradient
fail=0
py="python3 $root/tests/decks/efp_gradient.py"
names=$($py decks) || exit 2
run() { deck_run "$1" 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"; }
runs $names
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
