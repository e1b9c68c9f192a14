#!/usr/bin/env bash
# cc_pxj_node.sh ROOT BUILD CHECKER NPROC DECK [all]: runs DECK (a CCSD(T) deck whose pool lies
# between the needs of the two iterations: the node-based one) on NPROC processes against its
# expect file, and the same deck with MWORDS=100 (the process-based iterations) against the
# node-based run's CCSD, CCSD[T] and CCSD(T) energies (1e-9), and against the expect file of the
# deck it then is, where there is one. With "all", for DECK
# cc_water3_ccsdt_pxj_node, also on as many processes: an IREST=3 restart
# from the node-based run's CCREST through the node-based iterations (the same CCSD energy), the
# node-based iterations without extrapolation (MXDIIS=0: the same energy), $CCINP NWORD below
# the node-based need (the stop for too little replicated memory), and a check run (EXETYP=CHECK:
# the node-based form chosen, nothing computed).
set -uo pipefail
root=$1 build=$2 checker=$3 np=$4 node=$5 all=${6:-}
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ccpxjnode.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
# check EXPECT NAME STATUS: NAME.out against EXPECT, or the output printed and the script failed.
check() {
  if ! "$checker" "$1" "$2.out" "$2.dat" "$3"; then
    echo "---- $2 ----"; cat "$2.out"; exit 1
  fi
}
run() {  # DECK NAME: DECK on NPROC processes into NAME.out; the status in $status
  "$root/korvid-run" "$1" "$np" >"$2.out" 2>&1
  status=$?
}
# The energies both iterations must agree on, as value lines of an expect file.
energies() {
  awk '/^ +CCSD +CORRELATION ENERGY:/ {print "value energy|   CCSD    CORRELATION ENERGY:|" $NF "|1e-9"}
       /^ +CCSD\[T\] ENERGY:/ {print "value energy|       CCSD[T] ENERGY:|" $3 "|1e-9"}
       /COUPLED-CLUSTER ENERGY E\(   CCSD\(T\)\) =/ {print "value energy|COUPLED-CLUSTER ENERGY E(   CCSD(T)) =|" $NF "|1e-9"}' "$1"
}

run "$decks/$node.inp" node
check "$decks/$node.expect" node "$status"
want=$(energies node.out)
if [ "$(printf '%s\n' "$want" | grep -c .)" -ne 3 ] || [ ! -s "scr/$node.F70" ]; then
  echo "the node-based run printed no energies or left no restart file"; exit 1
fi
ccsd=$(printf '%s\n' "$want" | grep 'CORRELATION ENERGY')

sed -E 's/(MEMORY|MWORDS)=[0-9]+/MWORDS=100/' "$decks/$node.inp" >process.inp
# Where the process-based form is a deck of its own (DECK without _node), it is that deck: its
# expect file is checked here too, and the deck lists leave its run on NPROC processes to this test.
own=$decks/${node%_node}
[ -f "$own.inp" ] && [ -f "$own.expect" ] && cmp -s process.inp "$own.inp" || own=
run process.inp process
{ echo "status 0"; echo "line  RUNNING PROCESS-BASED CCSD ITERATIONS"; echo "absent RUNNING NODE-BASED";
  printf '%s\n' "$want"; } >process.expect
check process.expect process "$status"
[ -z "$own" ] || check "$own.expect" process "$status"
[ "$all" = all ] || exit 0

restart=cc_water3_ccsd_pxj_node_restart
cp "scr/$node.F70" "scr/$restart.F70"
run "$decks/$restart.inp" restart
{ cat "$decks/$restart.expect"; printf '%s\n' "$ccsd"; } >restart.expect
check restart.expect restart "$status"

sed -e 's/CCTYP=CCSD(T)/CCTYP=CCSD/' -e 's/ICONV=9 \$END/ICONV=9 MXDIIS=0 MAXCC=60 $END/' "$decks/$node.inp" >plain.inp
run plain.inp plain
{ echo "status 0"; echo "line  RUNNING NODE-BASED CCSD ITERATIONS"; echo "line      THE    CCSD     ITERATIONS HAVE CONVERGED";
  printf '%s\n' "$ccsd"; } >plain.expect
check plain.expect plain "$status"

sed -e 's/ICONV=9 \$END/ICONV=9 NWORD=200000 $END/' "$decks/$node.inp" >short.inp
run short.inp short
{ echo "status 143"; echo "line  ERROR: NOT ENOUGH REPLICATED MEMORY FOR PARALLEL CCSD,";
  echo "line  NEED=       213111 AVAILABLE=       200000"; echo "absent RUNNING NODE-BASED"; echo "absent INITIALIZING INTEGRALS FOR CCSD"; } >short.expect
check short.expect short "$status"

sed -e 's/RUNTYP=ENERGY/RUNTYP=ENERGY EXETYP=CHECK/' "$decks/$node.inp" >check.inp
run check.inp check
{ echo "status 0"; echo "line  CHECK RUN SHOWS SUFFICIENT DISTRIBUTED MEMORY EXISTS."; echo "line  RUNNING NODE-BASED CCSD ITERATIONS";
  echo "absent INITIALIZING INTEGRALS FOR CCSD"; echo "absent ITER:"; echo "absent RUNNING PROCESS-BASED"; } >check.expect
check check.expect check "$status"
