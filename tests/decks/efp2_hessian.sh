#!/usr/bin/env bash
# efp2_hessian.sh ROOT BUILD: the semi-numerical NVIB=2 Hessian of two second-model waters alone
# (exchange repulsion, charge transfer, multipoles) against second differences of the FINAL EFP
# ENERGY, planted faults of a column or of the rotation factor failing that comparison, every
# point in IRCDATA (the undisplaced gradient to 10 digits: no net force or torque), restarts from
# its $VIB entries (stopped part-way, a point with energy 0, all points), and the Hessian on 2
# processes as on one (efp2_hessian.py).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2hess
fail=0
py="python3 $root/tests/decks/efp2_hessian.py"
names=$($py decks) || exit 2
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  case $1 in
    hess) KORVID_SCRATCH=$PWD/scr_$1 deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
    *) deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
  esac
}
runs $names
[ $fail = 0 ] || exit 1
restarts=$($py restart .) || exit 2
runs $restarts
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
