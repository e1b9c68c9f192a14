#!/usr/bin/env bash
# hess_civectors.sh ROOT BUILD CHECKER DECK: the semi-numerical Hessian of an MCSCF deck keeps the
# reference point's CI vectors aside and puts them back before every displaced point and at the
# end: after the run, CIVECTR is byte for byte the file that a RUNTYP=GRADIENT run of the same
# deck leaves at the reference geometry (without the restore it would hold the last displaced
# point's vectors). The Hessian run is also checked against DECK.expect.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4
. "$root/tests/decks/lib/deck.sh"
deck_scratch civec
name=$(basename "$deck")
cp "$deck.inp" hess.inp
sed 's/RUNTYP=HESSIAN/RUNTYP=GRADIENT/' "$deck.inp" >grad.inp
KORVID_SCRATCH=$work/hs "$root/korvid-run" hess.inp 1 >hess.out 2>&1
status=$?
KORVID_SCRATCH=$work/gs "$root/korvid-run" grad.inp 1 >grad.out 2>&1 || { echo "the gradient run failed"; tail -20 grad.out; exit 1; }
"$checker" "$deck.expect" hess.out hess.dat $status || { tail -30 hess.out; exit 1; }
[ -s hs/hess.F17 ] || { echo "no CSFSAVE copy of the CI vectors"; exit 1; }
cmp hs/hess.F12 gs/grad.F12 || { echo "CIVECTR after the Hessian is not the reference point's"; exit 1; }
echo "ok: CIVECTR restored"
