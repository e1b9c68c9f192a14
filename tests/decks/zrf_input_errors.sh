#!/usr/bin/env bash
# zrf_input_errors.sh ROOT BUILD CHECKER: the refusals of $SCRF and of the runs the Onsager model
# cannot serve, one case a row of the table below. Each case changes one small deck (water, STO-3G,
# bohr) and checks that the expected lines are printed, in order, and that the run ends with the
# expected status.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch zrferr

water='O 8.0 0.0 0.0 -0.1294
H 1.0 0.0 -1.4941 1.0274
H 1.0 0.0 1.4941 1.0274'

# name | $CONTRL words | $SCRF words | further groups | status | expected lines ('~')
cases=(
"keyword||DIELEC=78.39 NOSUCH=1||143|ERROR IN \$SCRF INPUT"
"negative_radius||DIELEC=78.39 RADIUS=-1.0||143|ERROR IN \$SCRF INPUT"
"mp2|MPLEVL=2|DIELEC=78.39||143|*** ERROR *** SCRF COMPUTATIONS ARE NOT POSSIBLE FOR~     MP2 RUNS~     CI RUNS~     SEMI-EMPIRICAL RUNS, OR~     ANALYTIC HESSIAN RUNS."
"ci|CITYP=CIS|DIELEC=78.39||143|*** ERROR *** SCRF COMPUTATIONS ARE NOT POSSIBLE FOR~     MP2 RUNS"
"cc|CCTYP=CCSD|DIELEC=78.39||143|*** ERROR *** SCRF COMPUTATIONS ARE NOT POSSIBLE FOR~     MP2 RUNS"
"hessian_analytic|RUNTYP=HESSIAN|DIELEC=78.39| \$FORCE METHOD=ANALYTIC \$END|143|         **** ERROR IN DIFFERENTIATION METHOD ****~YOUR INPUT MISTAKENLY REQUESTED METHOD=ANALYTIC"
"hessian_default|RUNTYP=HESSIAN|DIELEC=78.39||0|    METHOD=SEMINUM    NVIB  =       1   VIBSIZ= 0.01000~    FREQUENCIES IN CM**-1, IR INTENSITIES IN DEBYE**2/AMU-ANGSTROM**2,"
"two_models||DIELEC=78.39| \$PCM SOLVNT=WATER \$END|143|ERROR: MULTIPLE SOLVENT MODELS SELECTED.~NO MORE THAN ONE OF THE SCRF/PCM/EFP/COSMO/SVP"
"svp_too||DIELEC=78.39| \$SVP ISHAPE=1 \$END|143|ERROR: MULTIPLE SOLVENT MODELS SELECTED."
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name contrl scrf groups status expected <<<"$row"
  runtyp=ENERGY
  case $contrl in RUNTYP=*) runtyp=${contrl#RUNTYP=}; contrl= ;; esac
  cat >"$name.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$runtyp UNITS=BOHR $contrl \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$SCRF $scrf \$END
$groups
 \$DATA
SCRF INPUT CHECK $name
C1
$water
 \$END
DECK
  {
    echo "status $status"
    IFS='~' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do [ -n "$l" ] && echo "line  $l"; done
    case $name in hessian_*) ;; *) echo "absent FINAL RHF ENERGY IS" ;; esac
    echo "absent NaN"
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>"$name.err"
  st=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$st"; then
    echo "case $name failed"; cat "$name.out" | tail -30; failed=1
  fi
done
exit $failed
