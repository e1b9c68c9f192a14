#!/usr/bin/env bash
# rocc_errors.sh ROOT BUILD CHECKER: the stops of the open-shell coupled-cluster program, one case
# a row of the table below, then a pool one word short of the CCSD need. Each row gives $CONTRL,
# $CCINP, the molecule (OH or H 6-31G, OH in STO-3G, or OH in cc-pVTZ in a pool of 3000000 words)
# and the expected lines, in order (an entry beginning with ! is a text no line may hold); every
# case stops (status 143).
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch roccerr
export KORVID_SCRATCH=$work/scr

classes() {  # the four-line class message for NOA NUA NOB NUB
  printf ' ERROR.  OPEN SHELL CCSD PROGRAM REQUIRES AT LEAST ONE ORBITAL; IN EACH OF THE FOUR CLASSES:; OCCUPIED ALPHA=%5d VIRTUAL ALPHA=%5d; OCCUPIED  BETA=%5d VIRTUAL  BETA=%5d' "$@"
}
# name | processes | $CONTRL words | $CCINP words | molecule | expected lines (';')
cases=(
# MULT=1 for the nine electrons of OH: the parity of the electron count is wrong.
"parity|1|MULT=2 CCTYP=CCSD|MULT=1|oh| MOLECULAR INPUT HAS MULT=  2 IMPLYING    5 ALPHA, AND    4 BETA E-;    \$CCINP INPUT HAS MULT=  1 IMPLYING    4 ALPHA, AND    4 BETA E-; PLEASE FIX THE DISCREPANCY IN THE TOTAL NUMBER OF ELECTRONS.;!OPEN SHELL CC INPUT PARAMETERS;!CCSD ENERGY:"
# The hydrogen atom has no beta electron.
"no_beta|1|MULT=2 CCTYP=CCSD||h|$(classes 1 1 0 2);!MEMORY NEEDED BY;!CCSD ENERGY:"
# More frozen cores (5) than beta electrons (4): negative class sizes.
"ncore|1|MULT=2 CCTYP=CCSD|NCORE=5|oh|     IMPLYING NO. OF OCCUP. ALPHA =    0, PLUS   5 FROZEN CORES;              NO. OF OCCUP.  BETA =   -1, PLUS   5 FROZEN CORES;$(classes 0 6 -1 7);!MEMORY NEEDED BY;!CCSD ENERGY:"
# OH in STO-3G, core frozen: four occupied alpha orbitals, one and two virtual ones.
"occupied|1|MULT=2 CCTYP=CCSD||ohsto| ERROR. THE NUMBER OF OCCUPIED ALPHA ORBITALS; CANNOT EXCEED THE NUMBER OF VIRTUAL BETA ORBITALS; OCCUPIED ALPHA=    4 VIRTUAL ALPHA=    1; OCCUPIED  BETA=    3 VIRTUAL  BETA=    2; TO RUN, INCREASE THE NUMBER OF VIRTUAL ORBITALS;!MEMORY NEEDED BY;!CCSD ENERGY:"
# Three iterations are not enough; nothing reports an energy as final.
"maxcc|1|MULT=2 CCTYP=CCSD|NCORE=0 MAXCC=3|oh| ITERATION:   3  CCSD CORR E=  -0.0994774154  CONV:    0.005326014;     THE CCSD ITERATIONS DID NOT CONVERGE;!SUMMARY OF CCSD RESULTS;!CCSD ENERGY:;!DONE WITH CCSD AMPLITUDE ITERATIONS"
# OH in cc-pVTZ with a pool of 3000000 words, which holds the disk code but not the in-memory
# one (rocc_ohtz_crccl_pool): IOPMET=1 takes code 1, prints its advice and stops in the
# reservation.
"iopmet1_short|1|MULT=2 CCTYP=CR-CCL|NCORE=0 IOPMET=1|ohtz| MEMORY NEEDED BY MM(2,3) :      3835678 WORDS, CODE=HIGH MEMORY VERSION (1); CHOOSING THE -HIGH MEMORY VERSION- FOR OPEN SHELL MM(2,3); NOT ENOUGH MEMORY FOR THE FASTEST HIGH MEMORY CR-CC(2,3) OPTION; MEMORY NEEDED =    3835678 MEMORY AVAILABLE =    2999900; PLEASE INCREASE THE MEMORY AND RESUBMIT OR, IF THE MEMORY REQUIRED; ***** ERROR: MEMORY REQUEST EXCEEDS AVAILABLE MEMORY;!CODE=HIGH DISK VERSION;!MAIN RESULTS"
# Seventeen iterations hold the CCSD but not the left equations without extrapolation (LMICRO=0,
# a cycle longer than the run, whose extrapolation space enters the OPENLEFT need).
"maxccl|1|MULT=2 CCTYP=CR-CCL|NCORE=0 MAXCC=17 LMICRO=0|oh|     THE CCSD ITERATIONS HAVE CONVERGED; MEMORY NEEDED BY OPENLEFT:        14609 WORDS; ITERATION:    17    CONV:     0.000001124; LAMBDA VECTOR ITERATIONS DID NOT CONVERGE;!DIIS EXTRAPOLATION (DIM.OF THE SPACE=  5);!LAMBDA VECTOR ITERATIONS HAVE CONVERGED;!DONE WITH LAMBDA AMPLITUDE ITERATIONS"
# \$CONTRL refuses other CCTYP values and parallel runs for ROHF.
"eom|1|MULT=2 CCTYP=EOM-CCSD||oh| ERROR: ROHF'S CCTYP MUST BE CCSD OR CR-CCL, WITH SERIAL EXECUTION;!OPEN-SHELL COUPLED-CLUSTER PROGRAM"
"parallel|2|MULT=2 CCTYP=CCSD||oh| ERROR: ROHF'S CCTYP MUST BE CCSD OR CR-CCL, WITH SERIAL EXECUTION;!OPEN-SHELL COUPLED-CLUSTER PROGRAM"
)
molecule() {
  case "$1" in
    oh) cat <<'M'
 $DATA
OH RADICAL 6-31G
C1
O 8.0 0.0 0.0 0.0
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
 1 0.2700058 1.0000000 1.0000000

H 1.0 0.0 0.0 1.83
 S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
 S 1
 1 0.1612778 1.0000000

 $END
M
    ;;
    ohsto) printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $DATA\nOH RADICAL STO-3G\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 0.0 1.83\n $END\n';;
    ohtz) printf ' $SYSTEM MEMORY=3000000 $END\n $BASIS GBASIS=CCT $END\n $DATA\nOH RADICAL CC-PVTZ\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 0.0 1.83\n $END\n';;
    h) printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $DATA\nHYDROGEN ATOM 6-31G\nC1\nH 1.0 0.0 0.0 0.0\n $END\n';;
  esac
}
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name nproc contrl ccinp mol expected <<<"$row"
  {
    echo " \$CONTRL SCFTYP=ROHF $contrl UNITS=BOHR \$END"
    echo " \$SCF NCONV=10 \$END"
    [ -n "$ccinp" ] && echo " \$CCINP $ccinp \$END"
    molecule "$mol"
  } >"$name.inp"
  {
    echo "status 143"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do
      case "$l" in
        '') ;;
        '!'*) echo "absent ${l#!}";;
        *) echo "line $l";;
      esac
    done
    echo "prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done

# A pool one word short of the CCSD need stops in its reservation, after its line; one more word
# runs. OH in cc-pVTZ, a check run with short integral buffers, so that the CCSD reservation is
# the largest of the run (the transformation takes its segmented passes in such a pool). A pool
# of the CCSD need alone tells the words in use before it: the pool's message gives their sum.
pool() {  # pool WORDS NAME
  cat >"$2.inp" <<EOP
 \$CONTRL SCFTYP=ROHF MULT=2 CCTYP=CCSD EXETYP=CHECK UNITS=BOHR \$END
 \$SYSTEM MEMORY=$1 \$END
 \$INTGRL NINTMX=100 \$END
 \$BASIS GBASIS=CCT \$END
 \$DATA
OH RADICAL CC-PVTZ, CHECK RUN
C1
O 8.0 0.0 0.0 0.0
H 1.0 0.0 0.0 1.83
 \$END
EOP
  "$root/korvid-run" "$2.inp" 1 >"$2.out" 2>"$2.err"
}
need=1578335  # 4 S1 + 2 S2 + 2 S3 + 9 S4 + S5 + S6 + S7 + 3 S8 + 49 + 14 with NO 4, NU 46
pool $need probe
required=$(sed -n 's/.*WORDS REQUIRED= *\([0-9]*\) .*/\1/p' probe.out | head -n 1)
if [ -z "$required" ] || [ "$required" -le "$need" ]; then
  echo "pool: no reservation failure in a pool of the CCSD need alone"; cat probe.out; failed=1
else
  pool $((required - 1)) short
  status=$?
  {
    echo "status 143"
    printf 'line  MEMORY NEEDED BY CCSD    : %12d WORDS\n' "$need"
    echo "line  ***** ERROR: MEMORY REQUEST EXCEEDS AVAILABLE MEMORY"
    printf 'line  PROCESS NO.    0 WORDS REQUIRED=%10d AVAILABLE=%10d\n' "$required" "$((required - 1))"
    echo "absent DONE WITH CCSD AMPLITUDE ITERATIONS"
  } >short.expect
  "$checker" short.expect short.out short.dat "$status" || { echo "case pool-short failed"; cat short.out; failed=1; }
  pool "$required" enough
  status=$?
  {
    echo "status 0"
    printf 'line  MEMORY NEEDED BY CCSD    : %12d WORDS\n' "$need"
    echo "line  ....... DONE WITH CCSD AMPLITUDE ITERATIONS ......."
    echo "absent EXCEEDS AVAILABLE MEMORY"
  } >enough.expect
  "$checker" enough.expect enough.out enough.dat "$status" || { echo "case pool-enough failed"; cat enough.out; failed=1; }
fi
exit $failed
