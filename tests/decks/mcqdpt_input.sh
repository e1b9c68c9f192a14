#!/usr/bin/env bash
# mcqdpt_input.sh ROOT BUILD: the $MCQDPT reader and the front of the MC-QDPT driver over the
# singlet CH2 CAS(2,2) deck of mcscf_ch2_s_cas22 (NCORE=3 with one chemical core orbital,
# NACT=2, 19 orbitals, so 14 externals, 8 electrons).
# RDVECS in an energy run takes the orbitals of the dictionary file as they stand (no check);
# with NOSYM=-1 they are then orthonormalised block by block after the sort. NOSYM=-1 without
# RDVECS projects the MCSCF orbitals onto their irreps first; they are clean already, so the MRMP2
# energy stays that of detmrpt_ch2_s_cas22 (psi4-based reference -38.978349072135). $CASCI is read
# in an MCSCF run too: IVOCAS=.FALSE. changes nothing, IVOCAS=.TRUE. runs the IVO-CAS front end
# on the MCSCF orbitals when the MC-QDPT reads its input. The orbital graph
# of CAS(2,2) under three doubly occupied orbitals has 8 rows: MAXROW=7 stops, 8 runs. Over the
# A1 and B1 active orbitals the one open-shell configuration is B1: ISTSYM=3 keeps it alone,
# ISTSYM=2 (A2) keeps nothing and stops.
# Input faults stop in the input phase, before the MCSCF, after every check has been made: each
# message is printed exactly once. The driver's own refusals come after the MCSCF. Runs that pass
# the input end normally with the MRMP2 table.
set -uo pipefail
root=$1 build=$2
base=$root/tests/decks/mcscf_ch2_s_cas22.inp
. "$root/tests/decks/lib/deck.sh"
deck_scratch mcqdpt
rc=0
done_line="###   MRMP2 RESULTS   ###"
# name | deck (base, or novec: no $VEC, Huckel guess) | added cards ('^' starts a new card) | expected ('='-prefixed:
# exactly once; '!'-prefixed: absent; ';' separates) | mcscf (ran or not)
while IFS='|' read -r name deck cards want mcscf; do
  [ -z "$name" ] && continue
  {
    echo ' $CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 $END'
    echo ' $MRMP MRPT=MCQDPT $END'
    [ -n "$cards" ] && echo " $cards" | sed 's/\^/\n /g'
    if [ "$deck" = novec ]; then
      sed -n '2,/^ \$END/p' "$base" | sed 's/GUESS=MOREAD NORB=19/GUESS=HUCKEL/'
    else
      sed -n '2,$p' "$base"
    fi
  } >"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  status=$?
  # A run that reaches the result table ends normally; every other one stops.
  if grep -qF -- "$done_line" "$name.out"; then
    [ $status -eq 0 ] || { echo "$name: exit status $status after the result table"; rc=1; }
  elif [ $status -ne 143 ] && [ $status -ne 911 ]; then
    echo "$name: exit status $status, expected the abnormal stop"; rc=1
  fi
  IFS=';' read -ra lines <<<"$want"
  for w in "${lines[@]}"; do
    case $w in
      =*) n=$(grep -cF -- "${w#=}" "$name.out"); [ "$n" = 1 ] || { echo "$name: '${w#=}' printed $n times"; rc=1; } ;;
      !*) grep -qF -- "${w#!}" "$name.out" && { echo "$name: unexpected line '${w#!}'"; rc=1; } ;;
      *) grep -qF -- "$w" "$name.out" || { echo "$name: no line '$w'"; tail -15 "$name.out"; rc=1; } ;;
    esac
  done
  ran=no
  grep -q "ITER     TOTAL ENERGY" "$name.out" && ran=ran
  [ "$ran" = "$mcscf" ] || { echo "$name: the MCSCF $ran, expected $mcscf"; rc=1; }
done <<'CASES'
faults|base|$MCQDPT NEL=7 MULT=3 WSTATE(1)=0.0 $END|=ERROR, MCQDPT MOLECULAR CHARGE IS INCONSISTENT;=ERROR, $MCQDPT -MULT- DOES NOT MATCH $CONTRL;=$MCQDPT WSTATE CONTAINS NO WEIGHTS;!ERROR, MCQDPT HAS NO ACTIVE ELECTRONS.;!WARNING! DEFAULT VALUES|no
no_active|base|$MCQDPT NMODOC=3 $END|=ERROR, MCQDPT HAS NO ACTIVE ELECTRONS.;!MOLECULAR CHARGE|no
istsym|base|$MCSCF CISTEP=ORMAS $END^$ORMAS NSPACE=1 MSTART(1)=4 MINE(1)=2 MAXE(1)=2 $END^$MCQDPT NMODOC=2 NMOACT=2 $END|=ERROR: SPATIAL STATE SYMMETRY WAS NOT INPUT,;=AND WAS NOT INHERITED FROM $DET OR $DRT.;=PLEASE PROVIDE -ISTSYM- IN YOUR $MCQDPT INPUT.;!WARNING! DEFAULT VALUES;!ERROR, $MCQDPT NEEDS NMOACT|no
counts|base|$MCSCF CISTEP=ORMAS $END^$ORMAS NSPACE=1 MSTART(1)=4 MINE(1)=2 MAXE(1)=2 $END^$MCQDPT ISTSYM=1 $END|=ERROR, $MCQDPT NEEDS NMOACT > 0 AND NMOFZC, NMODOC, NMOFZV NOT NEGATIVE.;!SPATIAL STATE SYMMETRY WAS NOT INPUT|no
rdvecs|novec|$MRMP RDVECS=.TRUE. $END|=YOU HAVE RDVECS=.TRUE., BUT NO  $VEC   !!|no
nelact|base|$MCQDPT NMODOC=4 $END|=ERROR, $MCQDPT ACTIVE ELECTRONS DO NOT FIT THE ACTIVE ORBITALS.;!HAS NO ACTIVE ELECTRONS|no
nelact_big|base|$MCQDPT NMOFZC=0 NMODOC=0 NMOACT=3 $END|=ERROR, $MCQDPT ACTIVE ELECTRONS DO NOT FIT THE ACTIVE ORBITALS.|no
edshft_neg|base|$MCQDPT EDSHFT(1)=-0.02 $END|=ERROR, $MCQDPT -EDSHFT- MUST NOT BE NEGATIVE.|no
iforb_neg|base|$MCQDPT IFORB=-1 $END|=ERROR, $MCQDPT -IFORB- MUST NOT BE NEGATIVE.|no
too_many|base|$MCQDPT NMOACT=17 $END|=ERROR, $MCQDPT ORBITAL COUNTS EXCEED THE    19 ORBITALS OF THE MOLECULE.|no
bad_value|base|$MCQDPT NSTATE=ABC $END|*** ERROR READING MRPT/MCQDPT INPUT GROUP ***;NOTE: KEYWORD -INORB- HAS BECOME THE FLAG -RDVECS- IN $MRMP|no
iforb4|base|$MCQDPT IFORB=4 $END|IFORB=4 IS NOT SUPPORTED;MC-QDPT2 (MR-MP2);!$done_line|ran
nosym_clean|base|$MCQDPT NOSYM=-1 $END|***** CPU TIME FOR MQCLMO =;E(MP2)=      -38.9783490719;          0         T         T         F;###   MRMP2 RESULTS   ###|ran
rdvecs_dict|base|$MRMP RDVECS=.TRUE. $END|***** CPU TIME FOR MQREMO =;!ORTHONORMALITY CHECK;THE SYMMETRY OF EACH ORBITAL IS;###   MRMP2 RESULTS   ###|ran
rdvecs_clean|base|$MRMP RDVECS=.TRUE. $END^$MCQDPT NOSYM=-1 $END|=PURIFIED ORBITALS ARE ORTHOGONAL.;THE RESULTS OF REARRANGING THE ORBITALS BY SYMMETRY TYPE ARE;###   MRMP2 RESULTS   ###|ran
maxrow|base|$MCQDPT MAXROW=7 $END|*** ERROR STOP IN SUB.MQCNDR ***;MAXROW =    7;!NUMBER OF SPACE ORBITAL PRODUCTS|ran
maxrow_ok|base|$MCQDPT MAXROW=8 $END|TOTAL NUMBER OF CSFS (ALL SYMMETRIES) =         3;!SUB.MQCNDR|ran
b1|base|$MCQDPT ISTSYM=3 $END|TOTAL NUMBER OF SYMMETRY ADAPTED CSFS =         1|ran
a2|base|$MCQDPT ISTSYM=2 $END|TOTAL NUMBER OF SYMMETRY ADAPTED CSFS =         0;*** ERROR STOP IN SUB.MQSYM *** # OF SYMMETRY ADAPTED CSFS MUST BE GREATER THAN 0.|ran
casci_off|base|$CASCI IVOCAS=.FALSE. $END|E(MP2)=      -38.9783490719;!IVO-CAS MRMP/MCQDPT INPUT PARAMETERS;!HV-MBPT;###   MRMP2 RESULTS   ###|ran
casci_on|base|$CASCI IVOCAS=.TRUE. $END|=IVO-CAS MRMP/MCQDPT INPUT PARAMETERS;# EXECUTE IVO-CASCI CALCULATION    =     T;...... END OF HV-MBPT  CALCULATION ......;###   MRMP2 RESULTS   ###|ran
defaults|base||WARNING! DEFAULT VALUES ARE USED FOR MCQDPT   INPUT.;YOU MIGHT THINK ABOUT KSTATE, WSTATE, AND ISTSYM.;   1=  1.000000;###   MRMP2 RESULTS   ###|ran
CASES

# A check run walks the same stages without the arithmetic: the counts print, the coupling
# constant files stay empty.
scr=$work/scrcheck
{ head -1 "$base" | sed 's/ \$END/ MPLEVL=2 EXETYP=CHECK $END/'; echo ' $MRMP MRPT=MCQDPT $END'; sed -n '2,$p' "$base"; } >check.inp
KORVID_SCRATCH=$scr "$root/korvid-run" check.inp 1 >check.out 2>&1
for w in "THE SYMMETRY OF EACH ORBITAL IS" "TOTAL NUMBER OF CSFS (ALL SYMMETRIES) =         3" \
  "TOTAL NUMBER OF SYMMETRY ADAPTED CSFS =         2" "$done_line"; do
  grep -qF -- "$w" check.out || { echo "check: no line '$w'"; rc=1; }
done
for f in F51 F52; do
  [ -f "$scr/check.$f" ] && [ ! -s "$scr/check.$f" ] || { echo "check: MCQD${f#F} is not an empty file"; rc=1; }
done
[ -s "$scr/check.F64" ] || { echo "check: no configuration listing"; rc=1; }

# The work files: DELSCR=.FALSE. keeps all of them; DELSCR=.TRUE. deletes the scratch files and
# keeps MCQD50, the transformation's files 55, 57-59, MCQD60 and the configuration list 64. The
# transformation's own scratch file 56 (the half-transformed integrals) goes with DELSCR.
for delscr in F T; do
  scr=$work/scr$delscr
  { head -1 "$base" | sed 's/ \$END/ MPLEVL=2 $END/'; echo ' $MRMP MRPT=MCQDPT $END'; echo " \$MCQDPT DELSCR=.$delscr. \$END"
    sed -n '2,$p' "$base"; } >files$delscr.inp
  KORVID_SCRATCH=$scr "$root/korvid-run" files$delscr.inp 1 >files$delscr.out 2>&1
  grep -qF "$done_line" files$delscr.out || { echo "files$delscr: the run did not reach the driver's end"; rc=1; }
  got=$(cd "$scr" && ls | sed -n 's/^files.\.\(F5[0-9]\|F6[0-4]\)$/\1/p' | tr '\n' ' ')
  if [ $delscr = F ]; then
    want="F50 F51 F52 F53 F54 F55 F56 F57 F58 F59 F60 F61 F62 F63 F64 "
  else
    want="F50 F55 F57 F58 F59 F60 F64 "
  fi
  [ "$got" = "$want" ] || { echo "DELSCR=.$delscr.: work files '$got', expected '$want'"; rc=1; }
  # The configuration listing of CAS(2,2) over orbitals 4 and 5, kept on MCQD64 either way.
  printf '%s\n' " *** SPIN FUNCTION ***" "   LEVEL ---------    1    2" "     1:    1-    1    +    -  " \
    " *** ORBITAL CONFIGURATION ***" "   LEVEL ---------    4    5" "     1:    1-    1    ++      " \
    "     2:    2-    2    +    +  " "     3:    3-    3         ++ " >listing.want
  cmp -s listing.want "$scr/files$delscr.F64" || { echo "DELSCR=.$delscr.: MCQD64 is not the listing"; rc=1; }
  if [ $delscr = F ]; then
    for f in F51 F52 F55 F56 F57 F58 F59; do [ -s "$scr/filesF.$f" ] || { echo "DELSCR=.F.: MCQD${f#F} is empty"; rc=1; }; done
  fi
done
exit $rc
