#!/usr/bin/env bash
# rhf_water_restart.sh ROOT BUILD CHECKER: runs rhf_water_sto3g, hands its dictionary file to
# rhf_water_restart (GUESS=MOSAVED, IREST=1) and checks the second run against its expect file.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch restart
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/rhf_water_sto3g.inp" 1 >first.txt 2>&1
if [ ! -f scr/rhf_water_sto3g.F10 ]; then
  echo "the first run left no dictionary file"; cat first.txt; exit 1
fi
cp scr/rhf_water_sto3g.F10 scr/rhf_water_restart.F10
"$root/korvid-run" "$decks/rhf_water_restart.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/rhf_water_restart.expect" output.txt rhf_water_restart.dat "$status"
rc=$?
[ $rc -ne 0 ] && { cat output.txt; cat stderr.txt; }
exit $rc
