#!/usr/bin/env bash
# mm_feldor_stops.sh ROOT BUILD: stops of the molecular-mechanics set-up, a table of decks made
# from mm_butane_imomm by one change each (a structure without cards, an atom count that is no
# number, a coordinate and an atom type that are no numbers, a bond listed one way only, a missing
# parameter file, a truncated octahedron with replicas, a restraint on an atom outside the model).
# Each must end with status 143, its reason, the package's stop line and then the run's abnormal
# termination line, with no QM energy and no normal termination before.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch mmstops
cp "$decks"/mm_*.prm .
failed=0
base=$decks/mm_butane_imomm.inp
# name | perl substitution applied to the base deck | the reason that must be printed
cases=(
  "no_cards|s/ \\\$FELXYZ\n.*?\\\$END\n \\\$FELKEY\nPARAMETERS mm_amber_alkanol\n \\\$END\n/ \\\$FELKEY\nPARAMETERS mm_amber_alkanol\n \\\$END\n \\\$FELXYZ\n/s| READXYZ  --  Error in Coordinate File at Atom     0"
  "count_word|s/^14 n-butane/xx n-butane/m| READXYZ  --  Error in Coordinate File at Atom     0"
  "coordinate|s/2\\.081242/2.08x242/| READXYZ  --  Error in Coordinate File at Atom     3"
  "type_word|s/-0\\.000014   1 2/-0.000014   Q 2/| READXYZ  --  Error in Coordinate File at Atom     3"
  "one_way_bond|s/(0\\.907452   2) 1/\$1 3/| READXYZ  --  Check Connection of Atom     5 to Atom     1"
  "no_parameters|s/PARAMETERS mm_amber_alkanol/PARAMETERS no_such_file/|  SPECIFIED MM PARAMETER FILE DOES NOT EXIST"
  "octahedron|s/PARAMETERS mm_amber_alkanol/PARAMETERS mm_amber_alkanol\nA-AXIS 20.0\nOCTAHEDRON\nRATTLE/| LATTICE  --  Truncated Octahedron cannot be Replicated"
  "restraint|s/PARAMETERS mm_amber_alkanol/PARAMETERS mm_amber_alkanol\nRESTRAIN-DISTANCE 1 999/| RESTRAIN  --  Atom     999 is not in the Model :"
)
stop=" FELDOR is Unable to Continue; Terminating the Current Calculation"
for c in "${cases[@]}"; do
  IFS='|' read -r name script reason <<<"$c"
  perl -0pe "$script" "$base" >"$name.inp"
  if cmp -s "$base" "$name.inp"; then echo "---- $name: the change did not apply ----"; failed=1; continue; fi
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  status=$?
  # The reason, then the stop line, then the termination line, in this order.
  r=$(grep -nF -- "$reason" "$name.out" | head -1 | cut -d: -f1)
  s=$(grep -nxF -- "$stop" "$name.out" | head -1 | cut -d: -f1)
  t=$(grep -n "^ EXECUTION OF KORVID TERMINATED -ABNORMALLY-" "$name.out" | head -1 | cut -d: -f1)
  if [ $status -ne 143 ] || [ -z "$r" ] || [ -z "$s" ] || [ -z "$t" ] || [ "$r" -ge "$s" ] || [ "$s" -ge "$t" ] ||
     grep -q "FINAL RHF ENERGY\|TERMINATED NORMALLY" "$name.out"; then
    echo "---- $name: status $status, reason at [${r:-none}], stop at [${s:-none}], end at [${t:-none}] ----"
    tail -30 "$name.out"; failed=1
  fi
done
exit $failed
