#!/usr/bin/env bash
# globop.sh ROOT BUILD: RUNTYP=GLOBOP on four built-in water fragments. tests/decks/globop.py
# writes the walks (annealing, one fixed temperature, derived schedules, a refilled batch, fixed
# fragments with ALPHA, movie frames, AVESTEP weights, local minimisations during and after the
# walk, a random start, a QM water among three fragment waters, and among three polarisable ones
# with local minimisations) and the refusals of $GLOBOP; the
# annealing walk and the QM walk run again on 4 processes and must take the same walk. Each
# walk's printed best and final geometries are then run as single points, whose energies must be
# the walk's best and final energies. The QM walk with the RHF, UHF, ROHF and GVB drivers at the
# default NPRT=2 must print no SCF output, and take the same walk as at NPRT=1.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch globop
fail=0
py="python3 $root/tests/decks/globop.py"
names=$($py decks) || exit 2
run() {
  local np=1 status
  case $1 in *_np4) np=4 ;; esac
  local walks=" walk const derived same_t refill fixed movie mcmin optn rndini avestep qm qm_pol walk_np4 qm_np4 "
  if [ "${walks/ $1 /}" != "$walks" ] || [ "${1#quiet_}" != "$1" ] || [ "${1#loud_}" != "$1" ]; then
    KORVID_SCRATCH=$PWD/$1_scr deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
  elif [ "${1%_best}" != "$1" ] || [ "${1%_final}" != "$1" ]; then
    deck_run "$1" 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
  else
    "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1
    status=$?
    if [ $status -eq 0 ]; then echo "FAIL: $1 ended normally"; fail=1; fi
  fi
}
runs $names
points=$($py points) || exit 2
runs $points
$py check . || fail=1
exit $fail
