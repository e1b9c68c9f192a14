#!/usr/bin/env bash
# cc_water_compare.sh ROOT BUILD CHECKER: the same CCSD from three inputs. cc_water_ccsd (C1) is
# the reference run; cc_water_ccsd_c2v (C2v input) must give its reference, MBPT(2) and CCSD
# energies to 1e-10 (one unit of the tenth printed decimal is allowed for the rounding of the two
# prints), and cc_water_ccsd_mxdiis0 (no extrapolation) its CCSD energy to 1e-9 in more
# iterations. Each deck's own expect file holds it to psi4 as well.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cccmp
failed=0
for deck in cc_water_ccsd cc_water_ccsd_c2v cc_water_ccsd_mxdiis0; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
  status=$?
  if ! "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status"; then
    echo "---- $deck ----"; cat "$deck.out"; failed=1
  fi
done
[ $failed -ne 0 ] && exit 1
# The number after a label on its first line.
num() { awk -v l="$2" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); print f[1]; exit}' "$1"; }
same() {  # same FILE1 FILE2 LABEL TOL
  local a b
  a=$(num "$1" "$3"); b=$(num "$2" "$3")
  if [ -z "$a" ] || [ -z "$b" ] || ! awk -v a="$a" -v b="$b" -v t="$4" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= t)}'; then
    echo "$2: [$3] $b differs from $a of $1 by more than $4"; failed=1
  fi
}
for label in "REFERENCE ENERGY:" "MBPT(2) ENERGY:" "COUPLED-CLUSTER ENERGY E(CCSD) ="; do
  same cc_water_ccsd.out cc_water_ccsd_c2v.out "$label" 1.5e-10
done
same cc_water_ccsd.out cc_water_ccsd_mxdiis0.out "COUPLED-CLUSTER ENERGY E(CCSD) =" 1e-9
diis=$(grep -c ' ITER:' cc_water_ccsd.out) plain=$(grep -c ' ITER:' cc_water_ccsd_mxdiis0.out)
if [ "$plain" -le "$diis" ]; then
  echo "without extrapolation $plain iterations, with it $diis: expected more without"; failed=1
fi
exit $failed
