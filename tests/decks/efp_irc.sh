#!/usr/bin/env bash
# efp_irc.sh ROOT BUILD: RUNTYP=IRC (PACE=GS2) of two built-in H2ORHF waters alone, from the
# saddle point the saddle search of tests/decks/efp_sadpoint.py locates, with the $HESS of a
# Hessian run there (tests/decks/efp_irc.py; no Debian program has fragments, the checks are
# independent of the path code):
# - six points downhill from the saddle, each step's mass-weighted length measured from the
#   motion of the fragments' atoms equal to the printed STEP DISTANCE and to STRIDE;
# - each step equal to -STRIDE/2 (g_A + g_C), the unit mass-weighted gradients of single-point
#   runs at its two ends (translations weighted by the fragment's mass, turns by its inertia
#   tensor, the path's GCUT and RCUT tightened so that the points lie on it), the energies of
#   those runs equal to the path's;
# - FORWRD=.FALSE. leaves the saddle the other way; 4 processes take the same path; the restart
#   groups punched after point 3 (the fragments' gradient rows, the updated $HESS and the
#   fragment cards of $EFRAG, which place the fragments where the trajectory file has them)
#   continue the path with points 4 and 5;
# - an RHF/STO-3G water beside one fragment (tests/decks/fmo_efp_search.py), from a point off
#   the minimum with the $HESS of a Hessian run there: three points downhill, the printed step
#   lengths those of the atoms of both (the fragment's moving rigidly), the atoms' steps along
#   -STRIDE/2 (g_A + g_C) of the packets' unit gradients, the restart from the groups punched
#   after point 2 ($DATA, fragment cards, $IRC, $HESS) gives point 3; PACE=LINEAR steps the atoms alone: the
#   energy of its last point is that of its atoms beside the fragment as given.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpirc
fail=0
sad="python3 $root/tests/decks/efp_sadpoint.py"
gen="python3 $root/tests/decks/efp_irc.py"
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  KORVID_SCRATCH=$work/scr_$1 deck_run "$1" $np "NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not run"
}
$sad start SADPOINT NSTEP=60 OPTTOL=1.0E-5 HESS=CALC >calc.inp || exit 2
python3 "$root/tests/decks/fmo_efp_search.py" plain1 HESSIAN | sed '/\$STATPT/d' >qhess.inp || exit 2
runs calc qhess
[ $fail = 0 ] || exit 1
$sad located calc.out >hess.inp || { echo "FAIL: calc prints no located geometry"; exit 1; }
runs hess
[ $fail = 0 ] || exit 1
$gen irc hess.inp hess.dat NPOINT=6 GCUT=1.0E-6 RCUT=1.0E-4 MXOPT=40 >irc.inp || exit 2
$gen irc hess.inp hess.dat NPOINT=1 FORWRD=.FALSE. >back.inp || exit 2
$gen qirc qhess.inp qhess.dat >qirc.inp || exit 2
cp irc.inp irc_np4.inp
sed 's/PACE=GS2/PACE=LINEAR/' qirc.inp >qlin.inp
runs irc back qirc irc_np4 qlin
[ $fail = 0 ] || exit 1
cp scr_irc/irc.irc scr_back/back.irc scr_qirc/qirc.irc scr_qlin/qlin.irc . || { echo "FAIL: no IRCDATA"; exit 1; }
$gen points irc.irc pt || exit 2
$gen restart irc.irc irc.dat 3 >again.inp || exit 2
$gen qlast qhess.inp qlin.irc >qlast.inp || exit 2
$gen qrestart qhess.inp 2 qirc.dat >qagain.inp || exit 2
runs pt_1 pt_2 pt_3 pt_4 pt_5 pt_6 again qlast qagain
cp scr_again/again.irc scr_qagain/qagain.irc . || { echo "FAIL: no IRCDATA of the restarts"; exit 1; }
[ $fail = 0 ] || exit 1
$gen check . || fail=1
$gen qcheck . || fail=1
exit $fail
