#!/usr/bin/env bash
# efp2_qm_hessian.sh ROOT BUILD CHECKER: the semi-numerical Hessian of a QM ammonia (RHF/6-31G(d))
# beside two moving waters whose potential RUNTYP=MAKEFP writes (examples/water_makefp.inp, run
# here first), every term on: the exchange repulsion of the fragments answers the molecule's
# orbitals, so the two-electron gradient of every displaced fragment point needs its response
# density. Each Hessian run is held to efp2_qm_hessian.expect; then its $HESS against central
# differences of korvid's own analytic gradients (efp2_qm_hessian.py): the user's deck with the
# default step (its QM-fragment block), the central NVIB=2 one (all elements), and that on 2
# processes.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2qmhess
fail=0
py="python3 $root/tests/decks/efp2_qm_hessian.py"
deck_makefp_water
names=$($py decks water_makefp.efp) || exit 2
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names
[ $fail = 0 ] || exit 1
for h in hess hess2 hess2_np2; do
  "$checker" "$root/tests/decks/efp2_qm_hessian.expect" "$h.out" "$h.dat" 0 || { echo "FAIL: $h.out"; fail=1; }
done
$py check . || fail=1
exit $fail
