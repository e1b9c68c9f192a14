#!/usr/bin/env bash
# efp2_qm_gradient.sh ROOT BUILD: a QM water (RHF/6-31G) beside waters whose potential RUNTYP=MAKEFP
# writes (examples/water_makefp.inp, run here first).
#  - the fragment with all its terms (polarisable points, exchange repulsion) at the positions a user
#    types: the run goes past the SCF and adds the exchange repulsion to its energy;
#  - RUNTYP=GRADIENT with one fragment and with two (mutually polarised), all terms on: the QM
#    atoms' components (all of them, and the hydrogen nearest the second fragment) against
#    four-point central differences of korvid's own energies, every fragment's TOTALS and TORQUE
#    against two-point ones (h = 1e-3 bohr and rad, 2e-7), atoms and fragments adding to zero;
#    2 processes the same;
#  - FMO2 of the QM water and a second one beside the two fragments, all terms on and with NOPOL:
#    the first water's atoms and the fragments' TOTALS and TORQUE against central differences of
#    E(2) (h = 5e-3, 5e-7), atoms and fragments adding to zero, an energy run's E(2) that of the
#    gradient run; 2 processes the same.
# The decks and the checks are tests/decks/efp2_qm_gradient.py.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2qmgrad
fail=0
py="python3 $root/tests/decks/efp2_qm_gradient.py"
deck_makefp_water
names=$($py decks water_makefp.efp) || exit 2
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
