#!/usr/bin/env bash
# detmrpt_input.sh ROOT BUILD: the $MRMP and $DETPT checks of the input phase, over the singlet
# CH2 CAS(2,2) deck of mcscf_ch2_s_cas22 (NCORE=3 with one chemical core orbital, NACT=2,
# 19 orbitals, so 14 externals). Each case changes the $CONTRL card and adds one group; every
# one must stop with status 911 before the MCSCF starts, printing its message.
set -uo pipefail
root=$1 build=$2
base=$root/tests/decks/mcscf_ch2_s_cas22.inp
. "$root/tests/decks/lib/deck.sh"
deck_scratch detmrpt
rc=0
# name | $CONTRL extras | added group | expected line (fixed string)
while IFS='|' read -r name contrl group want; do
  [ -z "$name" ] && continue
  { echo " \$CONTRL SCFTYP=MCSCF UNITS=BOHR MPLEVL=2 $contrl \$END"; echo " $group"; sed -n '2,$p' "$base"; } >"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  status=$?
  if [ $status -ne 143 ] && [ $status -ne 911 ]; then
    echo "$name: exit status $status, expected the abnormal stop"; rc=1
  fi
  grep -qF -- "$want" "$name.out" || { echo "$name: no line '$want'"; tail -15 "$name.out"; rc=1; }
  if grep -q "ITER     TOTAL ENERGY" "$name.out"; then echo "$name: the MCSCF ran"; rc=1; fi
done <<'CASES'
nval_neg|RUNTYP=ENERGY|$DETPT NVAL=-1 $END|**** ERROR, $DETPT INPUT NVAL =  -1  IS LESS THAN ZERO
nval_big|RUNTYP=ENERGY|$DETPT NVAL=4 $END|**** ERROR, $DETPT INPUT NVAL =   4  IS GREATER THAN NCOR=   3
next_neg|RUNTYP=ENERGY|$DETPT NEXT=-2 $END|**** ERROR, $DETPT INPUT NEXT =  -2  IS LESS THAN ZERO
next_big|RUNTYP=ENERGY|$DETPT NEXT=15 $END|**** ERROR, $DETPT INPUT NEXT =  15  IS TOO BIG. TOTAL NO. OF EXTERNALS =  14
no_pt|RUNTYP=ENERGY|$DETPT NVAL=0 NEXT=0 $END|**** ERROR, $DETPT INPUT NVAL =   0 NEXT =   0 IMPLIES NO PT TREATMENT
bad_value|RUNTYP=ENERGY|$DETPT NVAL=ABC $END|ERROR READING $DETPT INPUT GROUP
numdiff|RUNTYP=GRADIENT NUMGRD=.TRUE.|$DETPT NPTST=2 IPTST(1)=1,2 $END|FOR USE IN A NUMERICAL DIFFERENTIATION.
twice|RUNTYP=ENERGY|$DETPT NPTST=2 IPTST(1)=1,1 $END|**** ERROR, $DETPT INPUT IPTST LISTS CI STATE   1 TWICE
unset_root|RUNTYP=ENERGY|$DETPT NPTST=2 IPTST(1)=1 $END|**** ERROR, $DETPT INPUT IPTST =   0 IS NOT A CI STATE, NSTATE =   1
bad_method|RUNTYP=ENERGY|$MRMP MRPT=FOO $END|ILLEGAL MULTI-REFERENCE PERTURBATION METHOD FOO      CHOSEN.
gmcpt_transitn|RUNTYP=TRANSITN|$MRMP MRPT=GMCPT $END|SPIN-ORBIT PERTURBATION IS ONLY AVAILABLE IN THE MRPT=MCQDPT PROGRAM.
CASES
exit $rc
