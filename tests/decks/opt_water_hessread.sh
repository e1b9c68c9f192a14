#!/usr/bin/env bash
# opt_water_hessread.sh ROOT BUILD CHECKER: runs opt_water_sto3g_c2v, then starts the same search
# again with HESS=READ and the approximate $HESS that the first run punched at its end, and checks
# that the second search reads it and reaches the same minimum.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch opthess
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/opt_water_sto3g_c2v.inp" 1 >first.txt 2>&1
# The group after the caution line of the final report.
hess=$(awk '/CAUTION, APPROXIMATE HESSIAN!/ {on = 1; next} on {print} on && /^ \$END/ {exit}' opt_water_sto3g_c2v.dat)
if [ -z "$hess" ]; then
  echo "the first run punched no final \$HESS"; cat first.txt; exit 1
fi
{
  sed 's/OPTTOL=1.0E-5/OPTTOL=1.0E-5 HESS=READ/' "$decks/opt_water_sto3g_c2v.inp"
  printf '%s\n' "$hess"
} >opt_water_hessread.inp
"$root/korvid-run" opt_water_hessread.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/opt_water_hessread.expect" output.txt opt_water_hessread.dat "$status"
rc=$?
[ $rc -ne 0 ] && { cat output.txt; cat stderr.txt; }
exit $rc
