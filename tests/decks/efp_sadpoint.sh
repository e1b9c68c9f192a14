#!/usr/bin/env bash
# efp_sadpoint.sh ROOT BUILD: RUNTYP=SADPOINT of two built-in H2ORHF waters alone
# (tests/decks/efp_sadpoint.py; no Debian program has fragments, the checks are korvid's own):
# - from a twisted cyclic pair, HESS=CALC reaches "SADDLE POINT LOCATED"; a separate Hessian run
#   at the located point shows a first-order saddle (one negative eigenvalue, six zero for the
#   rigid motions of the pair, five positive);
# - HESS=READ of the $HESS punched by a Hessian run at the start takes the same points (1e-8);
#   also for an RHF/STO-3G water beside one fragment (three steps; each point's gradient block,
#   atoms and the fragment's force and torque, the same to the printed digit: HESS=CALC puts the
#   reference point's fragment forces after the atoms');
# - the $GRAD group of that punch carries each fragment's force and torque after the atoms: the
#   saddle searches given it (HESS=READ, fragments alone and the QM water, the latter on 1 and 4
#   processes) and a minimum search given it start from it ("THE GRADIENT AT THE INITIAL GEOMETRY
#   IS KNOWN") and take the points of the searches that compute their first gradient (before, a
#   group without the fragments' rows stopped a minimum search at once with "EQUILIBRIUM GEOMETRY
#   LOCATED");
# - the same group with the fragments' rows cut out stops with "ERROR READING $GRAD GROUP";
# - the minimum search punches the Hessian of every point (NPRTHS=1) with the fragments' rows:
#   the first is the guess, 0.01 on the translations and 0.03 on the rotations.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpsad
fail=0
gen="python3 $root/tests/decks/efp_sadpoint.py"
run() {
  case $1 in
    nofrag) "$root/korvid-run" nofrag.inp 1 >nofrag.out 2>&1 && { echo "FAIL: nofrag ran to its end"; fail=1; }
            grep -q 'ERROR READING \$GRAD GROUP' nofrag.out || { echo "FAIL: nofrag: no \$GRAD error"; fail=1; } ;;
    *4) deck_run "$1" 4 "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run" ;;
    *) deck_run "$1" 1 "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run" ;;
  esac
}
$gen start SADPOINT NSTEP=60 OPTTOL=1.0E-5 HESS=CALC >calc.inp || exit 2
$gen start HESSIAN >hstart.inp || exit 2
# A QM water beside the fragment (RHF/STO-3G, tests/decks/fmo_efp_search.py): three steps.
qm="python3 $root/tests/decks/fmo_efp_search.py plain1"
$qm SADPOINT 3 | sed 's/NSTEP=3/NSTEP=3 HESS=CALC/' >qcalc.inp || exit 2
$qm HESSIAN | sed '/\$STATPT/d' >qhess.inp || exit 2
runs calc hstart qcalc qhess
[ $fail = 0 ] || exit 1
grep -q '^ \$HESS' hstart.dat || { echo "FAIL: the Hessian run at the start punched no \$HESS"; exit 1; }
{ $gen start SADPOINT NSTEP=60 OPTTOL=1.0E-5 HESS=READ; sed -n '/^ \$GRAD/,/^ \$END/p;/^ \$HESS/,/^ \$END/p' hstart.dat; } >read.inp
{ $gen start OPTIMIZE NSTEP=4 OPTTOL=1.0E-5 NPRTHS=1; sed -n '/^ \$GRAD/,/^ \$END/p' hstart.dat; } >opt_grad.inp
$gen start OPTIMIZE NSTEP=4 OPTTOL=1.0E-5 NPRTHS=1 >opt_calc.inp
{ $gen start OPTIMIZE NSTEP=4 OPTTOL=1.0E-5; sed -n '/^ \$GRAD/,/^ \$END/p' hstart.dat | grep -v '^FRAG'; } >nofrag.inp
{ $qm SADPOINT 3 | sed 's/NSTEP=3/NSTEP=3 HESS=READ/'; sed -n '/^ \$GRAD/,/^ \$END/p;/^ \$HESS/,/^ \$END/p' qhess.dat; } >qread.inp
cp qread.inp qread4.inp
$gen located calc.out >final.inp || { echo "FAIL: calc prints no located geometry"; exit 1; }
runs read opt_grad opt_calc final qread qread4 nofrag
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
