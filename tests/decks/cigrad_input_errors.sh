#!/usr/bin/env bash
# cigrad_input_errors.sh ROOT BUILD CHECKER: the GUGA CI gradient runs that stop, a table of cases
# made from cigrad_water_cisd_fc: a table that leaves orbitals out, SOCI, FOCI with external
# orbitals, a state average without WTSOK, an ROHF reference (past the input's refusal with
# GRDTST=.TRUE.). Each must end abnormally with its message and without a gradient.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cigerr
failed=0
base=$decks/cigrad_water_cisd_fc.inp
# name | sed script applied to the base deck | the message that must be printed
cases=(
  "orbitals_out|s/NVAL=8/NVAL=7/|CI GRADIENT REQUIRES ALL ORBITALS TO BE OCCUPIED."
  "soci|s/IEXCIT=2 NFZC=1 NDOC=4 NVAL=8/SOCI=.TRUE. NFZC=1 NDOC=4 NEXT=8/|CI GRADIENT REQUIRES USE OF -IEXCIT- AND -NVAL-"
  "foci|s/IEXCIT=2 NFZC=1 NDOC=4 NVAL=8/FOCI=.TRUE. NFZC=1 NDOC=4 NVAL=1 NEXT=7/|CI GRADIENT REQUIRES USE OF -IEXCIT- AND -NVAL-"
  "state_average|s/CVGTOL=1.0E-9/CVGTOL=1.0E-9 NSTATE=2/;s/^ \$SCF/ \$GUGDM2 WSTATE(1)=1.0,1.0 \$END\n \$SCF/|THIS IS IMPOSSIBLE WHILE STATE AVERAGING."
  "rohf|s/SCFTYP=RHF/SCFTYP=ROHF/;s/ICUT=11 \$END/ICUT=11\n  ICHARG=1 MULT=2 GRDTST=.TRUE. \$END/;s/NDOC=4 NVAL=8/NDOC=3 NALP=1 NVAL=8/|CPHF PROGRAMMED FOR RHF+CI GRADIENTS ONLY"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name script message <<<"$c"
  sed "$script" "$base" >"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  status=$?
  if [ $status -eq 0 ] || ! grep -qF -- "$message" "$name.out" || grep -q "GRADIENT OF THE ENERGY" "$name.out"; then
    echo "---- $name: status $status, expected [$message] and no gradient ----"; tail -30 "$name.out"; failed=1
  fi
done
exit $failed
