#!/usr/bin/env bash
# efp_efopt_alone.sh ROOT BUILD: the fragment sub-iterations (POSITION=EFOPT) of a minimum search
# of three built-in H2ORHF waters alone (tests/decks/efp_efopt_alone.py; no Debian program has
# fragments, the checks are korvid's own single points):
# - the search reaches "EQUILIBRIUM GEOMETRY LOCATED" after sub-iterations whose steps compute no
#   energy; the located energy is below the start and equals a single point at the printed
#   fragments, and every central difference of single points about them (each fragment moved and
#   turned by 1e-3) is below 2e-5;
# - the normal modes of a semi-numerical Hessian there (fragments weighted by their masses and
#   inertia tensors) are six rigid motions below 10 cm-1 and twelve real vibrations above 50,
#   the vibrations with Sayvetz totals below 0.2, the rigid modes with the whole mass moving;
# - POSITION=OPTIMIZE finds the same minimum (energy within 2e-8, O-O distances within 2e-3 bohr);
# - 4 processes take the one-process path.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpefoptalone
fail=0
gen="python3 $root/tests/decks/efp_efopt_alone.py"
$gen deck OPTIMIZE >opt.inp || exit 2
$gen deck EFOPT >efopt.inp || exit 2
cp efopt.inp efopt_np4.inp
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" $np "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"
}
runs opt efopt efopt_np4
[ $fail = 0 ] || exit 1
names=$($gen located .) || exit 2
[ -n "$names" ] || { echo "FAIL: efopt located no minimum"; exit 1; }
runs $names
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
