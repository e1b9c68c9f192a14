#!/usr/bin/env bash
# efp_hessian.sh ROOT BUILD: the semi-numerical Hessian (RUNTYP=HESSIAN, METHOD=SEMINUM) of a QM
# water beside one effective fragment against central differences of korvid's energies, with NVIB=1
# and 2, the one-pass two-electron route of RHF against complete gradients at displaced points,
# restarts from the punched $VIB entries (stopped part-way, a point stored with energy 0, all
# points given), and 2 processes with and without the shared task counter.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efphessian
fail=0
py="python3 $root/tests/decks/efp_hessian.py"
names=$($py decks) || exit 2
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  case $1 in
    hess[12] | restart_*) KORVID_SCRATCH=$PWD/scr_$1 deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
    *) deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
  esac
}
runs hess2 hess1 $names
[ $fail = 0 ] || exit 1
restarts=$($py restart .) || exit 2
runs $restarts
[ $fail = 0 ] || exit 1
$py check . || fail=1
exit $fail
