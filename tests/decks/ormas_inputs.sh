#!/usr/bin/env bash
# ormas_inputs.sh ROOT BUILD: the $ORMAS checks, one run a row of the table below on water STO-3G
# (seven orbitals, ten electrons, C2v; $CIDET NCORE=1 NACT=6 NELS=8 and the row's additions), each
# against its exit status and the lines it must print. Rows: name | $CONTRL additions | $CIDET
# additions | $ORMAS body | exit status (0, or 143 for exit(911)) | lines, each a fixed string that
# some output line must contain (or, after a leading "!", no line may contain), separated by ";;".
# Four rows run at a time.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch ormasinp
molecule_c2v='CNV 2

O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98'
run_row() {
  local name=$1 contrl=$2 cidet=$3 ormas=$4 status=$5 lines=$6 mol=$molecule_c2v
  printf ' $CONTRL SCFTYP=RHF CITYP=ORMAS UNITS=BOHR %s $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n' "$contrl" >"$name.inp"
  printf ' $CIDET NCORE=1 NACT=6 NELS=8 %s $END\n $ORMAS %s $END\n' "$cidet" "$ormas" >>"$name.inp"
  printf ' $DATA\nWATER STO-3G, $ORMAS CHECK %s\n%s\n $END\n' "$name" "$mol" >>"$name.inp"
  deck_verdict "$name" "$status" "$lines"
}
names=()
while IFS='|' read -r name contrl cidet ormas status lines; do
  [ -z "$name" ] && continue
  case $name in \#*) continue ;; esac
  names+=("$name")
  run_row "$name" "$contrl" "$cidet" "$ormas" "$status" "$lines" &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
done <<'TABLE'
space_without_orbitals|||NSPACE=2 MSTART(1)=2,2 MINE(1)=0,8 MAXE(1)=0,8|143|NO. ORBITALS IN EACH SPACE MUST BE BIGGER THAN ZERO;;THESE WERE INPUT AS :   0   6
minimum_above_capacity|||NSPACE=2 MSTART(1)=2,6 MINE(1)=4,5 MAXE(1)=8,5|143|MINIMUM NO OF ELECTRONS IN SPACE    2;;IS LARGER THAN CAPACITY OF THIS SPACE;;INPUT MINIMUM        =    5;;INPUT NO OF ORBITALS =    2
minima_above_electrons|||NSPACE=2 MSTART(1)=2,6 MINE(1)=8,1 MAXE(1)=8,2|143|TOTAL NUMBER OF MINIMUM ELECTRONS IS LARGER THAN NUMBER OF ACTIVE ELECTRONS;;TOTAL NUMBER OF MINIMUM ELECTRONS =    9;;TOTAL NUMBER OF ACTIVE  ELECTRONS =    8
maxima_below_electrons|||NSPACE=2 MSTART(1)=2,6 MINE(1)=4,0 MAXE(1)=6,1|143|TOTAL NUMBER OF MAXIMUM ELECTRONS IS LESS THAN NUMBER OF ACTIVE ELECTRONS;;TOTAL NUMBER OF MAXIMUM ELECTRONS =    7
maximum_below_minimum|||NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=5,4|143|ERROR IN SPECIFICATION FOR SPACE    1;;MAXIMUM NUMBER OF ELECTRONS IS LESS THAN MINIMUM NUMBER.;;MAXI =    5;;MINI =    6
maximum_above_capacity|||NSPACE=2 MSTART(1)=2,6 MINE(1)=4,0 MAXE(1)=8,5|143|MAXIMUM NO OF ELECTONS IN SPACE    2;;IS LARGER THAN CAPACITY OF THIS SPACE
redundant_limits|||NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,4|0|REDUNCANCIES FOUND, MAXIMUM/MINIMUM NUMBERS OF ELECTRONS HAVE BEEN ADJUSTED.;;MAX NO OF ELECS IN EACH SPACE    =    8   2;;MIN NO OF ELECS IN EACH SPACE    =    6   0;;**** DAVIDSON + Q CORRECTION MEANINGLESS FOR CURRENT ORMAS PARITIONING.
four_spaces_no_qcorr|||NSPACE=4 MSTART(1)=2,4,6,7 MINE(1)=2,0,0,0 MAXE(1)=4,4,2,2|0|**** DAVIDSON + Q CORRECTION MEANINGLESS FOR CURRENT ORMAS PARITIONING.;;CALC. OF DAVIDSON Q CORRECTION   =    F
cisd_keeps_qcorr|||NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,2|0|CALC. OF DAVIDSON Q CORRECTION   =    T;;E(MRCISD + Q) =
three_spaces_keep_qcorr|||NSPACE=3 MSTART(1)=2,5,7 MINE(1)=4,0,0 MAXE(1)=6,4,2|0|CALC. OF DAVIDSON Q CORRECTION   =    T;;CALCULATION OF REFERENCE ENERGY;;MIN NO OF ELECS IN EACH SPACE    =   6   2;;E(MRCISD + Q) =
three_spaces_no_reference|||NSPACE=3 MSTART(1)=2,6,7 MINE(1)=6,0,0 MAXE(1)=8,2,2|0|**** DAVIDSON + Q CORRECTION MEANINGLESS FOR CURRENT ORMAS PARITIONING.;;CALC. OF DAVIDSON Q CORRECTION   =    F;;!CALCULATION OF REFERENCE ENERGY
several_roots_skip_qcorr||NSTATE=2|NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,2|0|CALC. OF DAVIDSON Q CORRECTION   =    T;;STATE   2  ENERGY=;;!DETERMINATION OF DAVIDSON + Q CORRECTION
reader_error|||NSPACE=2 BOGUS=1|143|ERROR READING ORMAS    INPUT GROUP, PLEASE FIX IT.
# Refusals that keep a run from going on wrongly.
too_many_spaces|||NSPACE=51|143|**** ERROR, $ORMAS NSPACE=  51 MUST LIE BETWEEN 1 AND  50
no_determinant_of_the_irrep||ISTSYM=2|NSPACE=2 MSTART(1)=2,6 MINE(1)=8,0 MAXE(1)=8,0|143|***** ERROR, THE ORMAS SPACES HOLD NO DETERMINANT OF STATE SYMMETRY A2
spaces_not_at_the_active_orbitals|||NSPACE=2 MSTART(1)=3,6 MINE(1)=6,0 MAXE(1)=8,2|143|**** ERROR, $ORMAS MSTART(1)=   3 MUST BE THE FIRST ACTIVE ORBITAL   2
# An unconverged CI stops after its printout; a check run writes zero vectors and energies.
not_converged||ITERMX=1 NHGSS=10 CVGTOL=1.0E-9|NSPACE=2 MSTART(1)=2,6 MINE(1)=4,0 MAXE(1)=8,4|143|DETERMINANT ORMAS CI CONVERGED ONLY   0 ROOTS.;;STATE   1  ENERGY=;;..... DONE WITH ORMAS-CI COMPUTATION .....;;CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE
check_run|EXETYP=CHECK||NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,2|0|TOTAL ORMAS CALCULATION REQUIRES;;STATE   1  ENERGY=         0.0000000000;;!ITERATION      ENERGY
TABLE
wait
verdicts "${names[@]}"
