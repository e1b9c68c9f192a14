#!/usr/bin/env bash
# aimpac_wavefunctions.sh ROOT BUILD CHECKER: the AIMPAC file of correlated and multi-configuration
# wave functions (CASSCF, GUGA CISD, MP2 with its density, one-pair GVB). Each deck is checked
# against its expect file, and the density that its natural orbitals and occupations on the
# AIMPAC file give at the $POINTS of the run (aimpac_density.py, from the file alone) must be the
# density that the property step prints from the wave function's own density matrix.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch aimpac
fail=0
for deck in aimpac_water_mcscf aimpac_water_cisd aimpac_water_mp2 aimpac_ch2_gvb; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >$deck.out 2>&1
  status=$?
  "$checker" "$decks/$deck.expect" $deck.out $deck.dat $status || { echo "$deck: expect file"; fail=1; }
  python3 "$decks/aimpac_density.py" $deck.dat $deck.out >$deck.density || {
    echo "$deck: the AIMPAC density"; cat $deck.density; fail=1; }
done
[ $fail = 0 ] && echo "ok"
exit $fail
