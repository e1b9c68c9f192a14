#!/usr/bin/env bash
# efp2_qm_pair_terms.sh ROOT BUILD: two hydrogen-bonded waters whose potential RUNTYP=MAKEFP writes
# (examples/water_makefp.inp, run here first), alone (COORD=FRAGONLY) and beside a QM water
# (RHF/6-31G):
#  - the fragments' terms with each other in the QM run's nuclear-energy table (electrostatics,
#    exchange repulsion, dynamic dispersion, charge transfer, their total) are those of the
#    fragments alone at the same positions;
#  - RUNTYP=GRADIENT: the QM atoms' gradient and each fragment's TOTALS and TORQUE against
#    four-point central differences of korvid's own energies; 2 processes the same;
#  - FMO2 of two waters beside the same fragments: the layer's PURE EFP-EFP CONTRIBUTION is the
#    fragments-alone FINAL EFP ENERGY;
#  - RUNTYP=MD from given velocities: the initial potential energy is the energy run's, and the
#    total energy's error over 2 fs falls fourfold with half the step.
# The decks, the checks and their references are tests/decks/efp2_qm_pair_terms.py.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2qmpairs
fail=0
py="python3 $root/tests/decks/efp2_qm_pair_terms.py"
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
