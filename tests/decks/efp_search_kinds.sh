#!/usr/bin/env bash
# efp_search_kinds.sh ROOT BUILD: minimum searches of an RHF/STO-3G water beside the built-in
# H2ORHF water that start from a read Hessian or step in internal coordinates
# (tests/decks/efp_search_kinds.py; no Debian program has fragments, the checks are korvid's own
# energies):
# - HESS=RDAB with the $HESS of a Hessian run of the water alone (9 rows), HESS=RDALL with that of
#   the water and a QM water on the fragment's three massive points (18 rows), and searches in the
#   water's internal coordinates ($ZMAT stretches and bend; delocalised) with the fragment's six
#   rigid moves, the $ZMAT one also with the fragment sub-iterations (POSITION=EFOPT): all reach
#   "EQUILIBRIUM GEOMETRY LOCATED" at the Cartesian HESS=GUESS search's minimum (energy 2e-8,
#   O-O distance 2e-3 bohr), and central differences (h = 1e-3) of the
#   energies about each located geometry, atoms and the fragment moved and turned about its
#   centre of mass, are below 2e-5;
# - RDAB's Hessian of the first point (NPRTHS=1) is the water's block with 0.01 on the fragment's
#   translations and 0.03 on its turns; RDALL punches the contracted 15-row Hessian as it reads
#   it, equal to T'AT made here (points moved by the translation and by theta x d); the internal
#   searches guess 0.1 on the fragment's rows and punch the water's 9-row Cartesian Hessian;
# - RDALL and the $ZMAT search on 2 processes take the one-process searches (same points, last
#   energy 1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpsrk
fail=0
py="python3 $root/tests/decks/efp_search_kinds.py"
run() { deck_run "$1" 1 "NOT AVAILABLE" "ERROR READING|NOT AVAILABLE|abnormal" "did not run"; }
names=$($py start) || exit 2
runs $names
[ $fail = 0 ] || exit 1
names=$($py reads .) || exit 1
runs $names
for s in rdall zmat; do
  cp $s.inp ${s}_np2.inp
  deck_run ${s}_np2 2 "NOT AVAILABLE" "ERROR READING|NOT AVAILABLE|abnormal" "did not run on 2 processes"
done
[ $fail = 0 ] || exit 1
located=$($py located .)
[ -n "$located" ] || { echo "FAIL: no search located a minimum to difference"; exit 1; }
runs $located
$py check . || fail=1
for s in rdall zmat; do
  e1=$(grep -c 'NSERCH=.*ENERGY=' $s.out) e2=$(grep -c 'NSERCH=.*ENERGY=' ${s}_np2.out)
  l1=$(awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' $s.out)
  l2=$(awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' ${s}_np2.out)
  if [ "$e1" != "$e2" ] || ! awk -v a="$l1" -v b="$l2" 'BEGIN {d = a - b; exit !(a != "" && d < 1e-9 && d > -1e-9)}'; then
    echo "FAIL: $s on 2 processes: $e2 points, last energy $l2; one process $e1, $l1"
    fail=1
  else
    echo "ok   $s on 2 processes: the same $e1 points, last energy $l2"
  fi
done
exit $fail
