#!/usr/bin/env bash
# ceeis_inputs.sh ROOT BUILD: the $CEEIS and $CEDATA checks, one run a row of the table below on
# water 6-31G (13 orbitals, C2v; $CIDET NCORE=1 NACT=12 NELS=8, $ORMAS MOs 2-5 with 8 electrons
# and the virtuals with none, so MMIN is at least 10), each against its exit status and the
# lines it must print. Rows: name | $CEEIS body | further cards | exit status (0, or 143 for
# exit(911)) | lines, each a fixed string that some output line must contain (or, after a leading
# "!", no line may contain), separated by ";;". Four rows run at a time.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch ceeisinp
run_row() {
  local name=$1 ceeis=$2 extra=$3 status=$4 lines=$5
  {
    printf ' $CONTRL SCFTYP=RHF CITYP=ORMAS UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n'
    printf ' $CIDET NCORE=1 NACT=12 NELS=8 $END\n $ORMAS NSPACE=2 MSTART(1)=2,6 MINE(1)=8,0 MAXE(1)=8,0 $END\n'
    printf ' $CEEIS %s $END\n' "$ceeis"
    [ -n "$extra" ] && printf '%b\n' "$extra"
    printf ' $DATA\nWATER 6-31G, $CEEIS CHECK %s\nCNV 2\n\nO 8.0 0.0 0.0 -0.12\nH 1.0 0.0 1.43 0.98\n $END\n' "$name"
  } >"$name.inp"
  deck_verdict "$name" "$status" "$lines"
}
names=()
while IFS='|' read -r name ceeis extra status lines; do
  [ -z "$name" ] && continue
  case $name in \#*) continue ;; esac
  names+=("$name")
  run_row "$name" "$ceeis" "$extra" "$status" "$lines" &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
done <<'TABLE'
# Each option check, and several collected before the one stop.
istpex_below_quadruples|ISTPEX=3||143|ISTPEX IS AT LEAST 4, QUADRUPLE;;LOGIC MISTAKE.   1;;!CALCULATIONS FOR EXCITATION LEVEL
istpex_above_limit|ISTPEX=51||143|ISTPEX MUST BE LESS THAN
mmin_below_floor|MMIN=9||143|ERROR: $CEEIS KEYWORD   MMIN WAS GIVEN AN ILLEGAL VALUE        9.
ideltm_zero|IDELTM=0||143|ERROR: $CEEIS KEYWORD IDELTM WAS GIVEN AN ILLEGAL VALUE        0.
cemem_not_available|CEMEM=.TRUE.||143|CURRENTLY CEMEM AND CEMXPN ARE NOT AVAILABLE
enref_positive|ENREF=1.0||143|ERROR: $CEEIS KEYWORD  ENREF WAS GIVEN AN ILLEGAL VALUE 1.00000000.
xtrtol_missing|ISTPEX=10||143|ERROR: $CEEIS KEYWORD XTRTOL WAS GIVEN AN ILLEGAL VALUE 0.00000000.
ischme_bad|ISCHME=3||143|ISCHME MUST BE 1 OR 2
smrci_needs_its_steps|SMRCI=.TRUE.||143|IF SMRCI IS TRUE, IDELTM AND ISTPEX MUST BE 2 AND 4
nsext_bad|NSEXT(1)=2||143|NSEXT(1) MUST BE 0 OR 1
all_collected|ISTPEX=3 MMIN=9 CEMEM=.TRUE.||143|ISTPEX IS AT LEAST 4, QUADRUPLE;;ILLEGAL VALUE        9.;;CURRENTLY CEMEM AND CEMXPN ARE NOT AVAILABLE;;LOGIC MISTAKE.   3
typing_error|BOGUS=1||143|TYPING ERROR IN $CEEIS INPUT - CHECK NEAR $ MARKER
# The lists of orbital counts.
delimiter_missing|ISTPEX=4 M1M2EX(1)=5,10,-12,0,10,-12,0||143|DELIMITER MUST BE 0
first_below_mmin|ISTPEX=4 M1M2EX(1)=0,10,-12,0,10,-12,0 MMIN=11||143|FIRST ELEMENT MUST BE MORE THAN
single_value_list|ISTPEX=4 M1M2EX(1)=0,11,0,11,-12,0||143|IS 0 THOUGH PREV VALUE IS OTHER THAN 0
range_backwards|ISTPEX=4 M1M2EX(1)=0,12,-11,0,11,-12,0||143|IS SMALLER THAN THE PREVIOUS VALUE
redundant_number|ISTPEX=4 M1M2EX(1)=0,10,-11,0,10,-12,0||143|REDUNDANT NUMBER;;LOGIC MISTAKE.   1
recursive_mixed|ISTPEX=5 M1M2EX(1)=0,10,-12,0,10,-12,0,0,0,0||143|IF YOU USE RECURSIVE CEEIS, M1M2EX(1)
list_beyond_orbitals|ISTPEX=4 M1M2EX(1)=0,10,-14,0,10,-12,0||143|ORBITAL COUNT;;EXCEEDS THE
# The restart table.
restart_without_table|ISTPEX=4 M1M2EX(1)=0,10,-12,0,10,-12,0 RESTRT=.TRUE.||143|NO $CEDATA INPUT FOUND - STOP
restart_short_table|ISTPEX=4 M1M2EX(1)=0,10,-12,0,10,-12,0 RESTRT=.TRUE.| $CEDATA\n10    -76.04892302    -76.04940586    -76.05066892\n $END|143|*** ERROR: PREMATURE END OF CEDATA INPUT ENCOUNTERED;;LOOKING FOR ELEMENT  11
restart_wrong_row|ISTPEX=4 M1M2EX(1)=0,10,-12,0,10,-12,0 RESTRT=.TRUE.| $CEDATA\n10    -76.04892302    -76.04940586    -76.05066892\n12    -76.09622834    -76.09710508    -76.10128778\n $END|143|*** ERROR READING THE ORMAS ENERGY MATRIX AT  11;;THE INPUT VALUES WERE  12
# The automatic scheme: the first range of level 4 stops at the 13 orbitals there are.
automatic_ranges|ISTPEX=4 ENREF=-75.9841451638||0|ENERGIES USED FOR LINEAR FIT M=  10-  13;;DELTA E(3) = E(3) - E(2)  =;;!ORMAS CALCULATION FOR REFERENCE ENERGY;;TOTAL ENERGY                   :
# Expansion vectors traded for memory: the level-4 CI over 13 orbitals fits 450000 words with 9.
memory_fit|ISTPEX=4 M1M2EX(1)=0,12,-13,0,12,-13,0 ENREF=-75.9841451638| $SYSTEM MEMORY=450000 $END|0|(EXTRA ORMAS STORAGE INCLUDES THAT FOR MXXPAN = 10);;(EXTRA ORMAS STORAGE INCLUDES THAT FOR MXXPAN =  9);;CEEIS ENERGY MATRIX ELEMENT EMAT( 13, 4)=
# Paired levels: level 5 is skipped, level 6 is fitted against levels 2 and 3.
paired_levels|ISTPEX=6 ISCHME=2 ENREF=-75.9841451638||0|DEMAT(M,56);;CALCULATIONS FOR EXCITATION LEVEL   6;;!CALCULATIONS FOR EXCITATION LEVEL   5;;CONTRIBUTION FROM EXCITATION LEVEL  5:    0.0000000000;;E( 6)-E( 4) =
TABLE
wait
verdicts "${names[@]}"
