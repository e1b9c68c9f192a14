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
# - the $GRAD group of that punch (atoms only, none here) does not stand for the fragments'
#   forces: the saddle search and a minimum search given it compute their first point (before,
#   the minimum search stopped at once with "EQUILIBRIUM GEOMETRY LOCATED");
# - that minimum search punches the Hessian of every point (NPRTHS=1) with the fragments' rows:
#   the first is the guess, 0.01 on the translations and 0.03 on the rotations (before, a bogus
#   read of a Hessian of the atoms only, here none).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpsad
fail=0
gen="python3 $root/tests/decks/efp_sadpoint.py"
run() { deck_run "$1" 1 "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"; }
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
{ $gen start OPTIMIZE NSTEP=1 OPTTOL=1.0E-5 NPRTHS=1; sed -n '/^ \$GRAD/,/^ \$END/p' hstart.dat; } >opt_grad.inp
{ $qm SADPOINT 3 | sed 's/NSTEP=3/NSTEP=3 HESS=READ/'; sed -n '/^ \$GRAD/,/^ \$END/p;/^ \$HESS/,/^ \$END/p' qhess.dat; } >qread.inp
$gen located calc.out >final.inp || { echo "FAIL: calc prints no located geometry"; exit 1; }
runs read opt_grad final qread
[ $fail = 0 ] || exit 1
$gen check . || fail=1
exit $fail
