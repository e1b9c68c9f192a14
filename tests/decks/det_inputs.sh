#!/usr/bin/env bash
# det_inputs.sh ROOT BUILD: the $CIDET checks, one run a row of the table below on water STO-3G
# (seven orbitals, ten electrons; C2v, or C1 for the rows named c1_*), each against its exit
# status and the lines it must print. Rows: name | $CONTRL additions | $CIDET body | exit status
# (0, or 143 for exit(911)) | lines, each a fixed string that some output line must contain,
# separated by ";;". Four rows run at a time.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch detinp
molecule_c2v='CNV 2

O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98'
molecule_c1='C1
O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98
H 1.0 0.0 -1.43 0.98'
run_row() {
  local name=$1 contrl=$2 cidet=$3 status=$4 lines=$5 mol=$molecule_c2v
  case $name in c1_*) mol=$molecule_c1 ;; esac
  printf ' $CONTRL SCFTYP=RHF CITYP=ZEDET UNITS=BOHR %s $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n' "$contrl" >"$name.inp"
  printf ' $CIDET %s $END\n $DATA\nWATER STO-3G, $CIDET CHECK %s\n%s\n $END\n' "$cidet" "$name" "$mol" >>"$name.inp"
  deck_verdict "$name" "$status" "$lines"
}
names=()
while IFS='|' read -r name contrl cidet status lines; do
  [ -z "$name" ] && continue
  case $name in \#*) continue ;; esac
  names+=("$name")
  run_row "$name" "$contrl" "$cidet" "$status" "$lines" &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
done <<'TABLE'
group_unknown||GROUP=XYZ NCORE=1 NACT=4 NELS=8|143|$DET POINT GROUP IS UNRECOGNIZED!
state_irrep_c1||GROUP=C1 ISTSYM=2 NCORE=1 NACT=4 NELS=8|143|$DET STATE SYMM IS NOT CORRECT IRREP
irrep_too_large||ISTSYM=5 NCORE=1 NACT=4 NELS=8|143|$DET STATE SYMMETRY IS TOO LARGE FOR THIS GROUP
no_active||NCORE=1 NACT=0 NELS=8|143|**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY THE FULL CI SPACE;;CHECK $CIDET    INPUT: NCORE=   1 NACT=   0 NELS=   8
nels_charge||NCORE=1 NACT=4 NELS=7|143|**** ERROR, $ZEDET INPUT NCORE=   1 NELS=   7 SZ= 0.000;; IS INCONSISTENT WITH $CONTRL INPUT ICH=   0 MULT=   1
sz_half||NCORE=1 NACT=4 NELS=8 SZ=0.5|143|**** ERROR, $ZEDET INPUT NCORE=   1 NELS=   8 SZ= 0.500
nstate_101||NCORE=1 NACT=4 NELS=8 NSTATE=101|143|***** ERROR, REQUESTED NUMBER OF CI ROOTS=  101;;EXCEEDS THE DIMENSION LIMIT FOR NUMBER OF STATES  100
iroot_above_nstate||NCORE=1 NACT=4 NELS=8 NSTATE=2 IROOT=3|143|**** ERROR, YOUR STATE SELECTED FOR PROPERTIES=    3;;EXCEEDS THE NUMBER OF ROOTS YOU REQUESTED=    2
wstate_negative||NCORE=1 NACT=4 NELS=8 NSTATE=2 WSTATE(1)=1.0,-0.5|143|**** ERROR, NEGATIVE VALUE FOR -WSTATE- ???
wstate_above_nstate||NCORE=1 NACT=4 NELS=8 NSTATE=2 WSTATE(3)=1.0|143|**** ERROR, WEIGHTS ASSIGNED TO STATES HIGHER THAN NSTATE=    2
c1_one_operation||GROUP=D2H ISTSYM=5 NCORE=1 NACT=6 NELS=8|0|THE POINT GROUP                  =   C1;;THE STATE SYMMETRY               =   A;;IN POINT GROUP C1   WITH SZ=  0.0 IS            225
reader_error||NCORE=1 NACT=4 NELS=8 BOGUS=1|143|**** ERROR, THIS RUN REQUIRES INPUT OF A $CIDET    GROUP
# Refusals that keep a run from going on wrongly.
weights_all_zero||NCORE=1 NACT=4 NELS=8 IROOT=0 WSTATE(1)=0.0|143|**** ERROR, EVERY -WSTATE- WEIGHT IS ZERO, NO STATE TO AVERAGE OVER
maxexp_above_nhgss||NCORE=1 NACT=4 NELS=8 MXXPAN=20 NHGSS=10|143|***** ERROR, MAX. NO. OF CI EXPANSION VECTORS=   20;;EXCEEDS THE SIZE OF THE INITIAL CI GUESS MATRIX NHGSS=   10
iroot_none||NCORE=1 NACT=4 NELS=8 IROOT=0|143|**** ERROR, YOUR STATE SELECTED FOR PROPERTIES=    0;;IS NOT A ROOT OF THIS CI, THE FIRST ROOT IS    1
orbitals_short||NCORE=1 NACT=7 NELS=8|143|**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY THE FULL CI SPACE;;CHECK $CIDET    INPUT: NCORE=   1 NACT=   7 NELS=   8
electrons_overflow||NCORE=0 NACT=4 NELS=10|143|**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY THE FULL CI SPACE;;CHECK $CIDET    INPUT: NCORE=   0 NACT=   4 NELS=  10
orbitals_wrap||NCORE=1 NACT=2147483647 NELS=8|143|**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY THE FULL CI SPACE;;CHECK $CIDET    INPUT: NCORE=   1 NACT=**** NELS=   8
TABLE
wait
verdicts "${names[@]}"
