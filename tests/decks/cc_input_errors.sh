#!/usr/bin/env bash
# cc_input_errors.sh ROOT BUILD CHECKER: the checks of $CCINP and the branches of the coupled-
# cluster driver that stop, one case a row of the table below. Each case changes $CONTRL, $CCINP
# and the extra groups of one deck (water 6-31G(d), frozen core: 4 correlated occupied and 14
# virtual orbitals), runs it on the given number of processes and checks that every expected line
# is printed, in order (an entry beginning with ! is a text no line may hold), and that the run
# ends with the status of its row (143: it stops; the ground-state properties run to the end).
set -uo pipefail
root=$1 build=$2 checker=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ccinp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr

block() {  # the orbital-count error block for NO and NU
  printf ' *** ERROR IN CC CALCULATION ***; THE NUMBER OF CORRELATED OCCUPIED ORBITALS=%6d; THE NUMBER OF EMPTY, CORRELATING ORBITALS =%6d; NEITHER OF THESE SHOULD BE ZERO, AND YOU MUST RUN; WITH MORE EMPTY THAN OCCUPIED ORBITALS.' "$1" "$2"
}
# name | processes | $CONTRL words | $CCINP words | other groups | status | expected lines (';')
cases=(
"nu_zero|1|CCTYP=CCSD|NFZV=14||143|    $(block 4 0);!COUPLED-CLUSTER ENERGY E("
"nu_below_no|1|CCTYP=CCSD|NFZV=11||143|    $(block 4 3);!COUPLED-CLUSTER ENERGY E("
"no_zero|1|CCTYP=CCSD|NCORE=5||143|    $(block 0 14);!COUPLED-CLUSTER ENERGY E("
"bad_read|1|CCTYP=CCSD|NOSUCH=1||143| BAD \$CCINP READ;!COUPLED-CLUSTER ENERGY E("
"properties_triples|1|CCTYP=CCSD(T)|CCPRP=.TRUE.||143| *** ERROR IN CC CALCULATION ***; GROUND STATE PROPERTIES CAN BE COMPUTED ONLY FOR CCTYP=CCSD; OR FOR GROUND AND EXCITED STATES BY CCTYP=EOM-CCSD OR CR-EOM;!COUPLED-CLUSTER ENERGY E("
"properties_ccsd|1|CCTYP=CCSD|CCPRP=.TRUE.||0| NOTE:; YOUR REQUEST FOR CCTYP=CCSD HAS BEEN CHANGED TO A GROUND; STATE ONLY CCTYP=EOM-CCSD, IN ORDER TO OBTAIN PROPERTIES.; CCTYP=EOM-CCSD CALCULATION REQUIRES CONVERGED GROUND STATE CCSD AMPLTUDES.;     THE    CCSD     ITERATIONS HAVE CONVERGED; THE GROUND STATE CCSD HAS CONVERGED, NOW ENTERING THE EOMCCSD PROGRAM TO; CALCULATE EXCITED STATE(S) AND/OR PROPERTIES AND/OR CR-CC(2,3) ENERGIES...;     EQUATION-OF-MOTION PROGRAM; CARRYING OUT EOM-CCSD CALCULATION.; SOLVING FOR THE GROUND STATE'S LAMBDA VECTOR (LEFT EIGENSTATE) USING DIIS;                    GROUND STATE CCSD PROPERTIES;     CCSD PROPERTIES...FOR THE GROUND STATE; ...... END OF PROPERTY EVALUATION ......;!NOT AVAILABLE YET"
"eom_meom3|1|CCTYP=EOM-CCSD||\$EOMINP MEOM=3 \$END|143| THE EOM-CCSD POINT GROUP IS C1; MEOM CAN ONLY HAVE VALUES 0-4, MEOM=3,4 REQUIRES CHOOSING CCPRPE=.TRUE.;!RESULTS  OF  THE  EOM-CCSD"
"irest_forced|1|CCTYP=CCSD|IREST=1||143| IREST BEING FORCED TO 3...; CALCULATIONS RESTARTED FROM ITERATION:    3; RESTARTING USING PREVIOUS AMPLITUDES READ FROM A DISK FILE.; *** ERROR *** THE RESTART FILE CCREST HOLDS NO AMPLITUDES TO RESTART FROM.;!COUPLED-CLUSTER ENERGY E("
"unrecognized|1|RUNTYP=SURFACE||\$SURF IVEC1(1)=1,2 IGRP1(1)=2 DISP1=0.1 NDISP1=2 CCTYP1=NOSUCH \$END|143| CCINP: UNRECOGNIZED CCTYP=NOSUCH  ;!COUPLED-CLUSTER ENERGY E("
"quadruples|1|CCTYP=CCSD(TQ)|||143|                                                     CCSD;                                                     CCSD[T];                                                     CCSD(T);                                                   R-CCSD[T];                                                   R-CCSD(T);                                                  CR-CCSD[T];                                                  CR-CCSD(T); THE FOLLOWING ENERGY WILL BE CONSIDERED THE HIGHEST LEVEL:   CCSD(TQ);     THE    CCSD     ITERATIONS HAVE CONVERGED; THE QUADRUPLES CORRECTIONS (CCTYP=CCSD(TQ), CR-CC(Q)) IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.;!MEMORY REQUIRED FOR NONITERATIVE TRIPLES;!COUPLED-CLUSTER ENERGY E("
"rohf_crccl|1|SCFTYP=ROHF MULT=3 CCTYP=CR-CCL|||143|     THE CCSD ITERATIONS HAVE CONVERGED; THE OPEN-SHELL CR-CC(2,3) WITH LEFT EIGENSTATES (CCTYP=CR-CCL AFTER ROHF) IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.;!COUPLED-CLUSTER ENERGY E("
"parallel|2|CCTYP=CCSD|||143| THE DISTRIBUTED CCSD AND CCSD(T) ON SEVERAL PROCESSES IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.;!COUPLED-CLUSTER ENERGY E("
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name nproc contrl ccinp other status expected <<<"$row"
  case "$contrl" in *SCFTYP=*) ;; *) contrl="SCFTYP=RHF $contrl";; esac
  {
    echo " \$CONTRL $contrl UNITS=BOHR \$END"
    echo " \$SCF NCONV=8 \$END"
    [ -n "$ccinp" ] && echo " \$CCINP $ccinp \$END"
    [ -n "$other" ] && echo " $other"
    cat <<'DECK'
 $DATA
WATER 6-31G(D)
C1
O 8.0 0.0 0.0 -0.12
S 6
 1 5484.6717000 0.0018311
 2 825.2349500 0.0139501
 3 188.0469600 0.0684451
 4 52.9645000 0.2327143
 5 16.8975700 0.4701930
 6 5.7996353 0.3585209
L 3
 1 15.5396160 -0.1107775 0.0708743
 2 3.5999336 -0.1480263 0.3397528
 3 1.0137618 1.1307670 0.7271586
L 1
 1 0.2700058 1.0 1.0
D 1
 1 0.8 1.0

H 1.0 0.0 1.43 0.98
S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
S 1
 1 0.1612778 1.0

H 1.0 0.0 -1.43 0.98
S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
S 1
 1 0.1612778 1.0

 $END
DECK
  } >"$name.inp"
  {
    echo "status $status"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do
      case "$l" in
        '') ;;
        '!'*) echo "absent ${l#!}";;
        *) echo "line $l";;
      esac
    done
    [ "$status" = 143 ] && echo "prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
