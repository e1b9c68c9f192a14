#!/usr/bin/env bash
# opt_water_restart.sh ROOT BUILD CHECKER: runs opt_water_nstep (stopped by NSTEP=2 after points
# 0 to 2), then restarts the search with RESTAR=.TRUE. (and IREST=1, which keeps the dictionary
# file and starts from its orbitals) at the next
# predicted coordinates it printed, and checks that NSERCH goes on from 3 to the same minimum.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch optrestart
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/opt_water_nstep.inp" 1 >first.txt 2>&1
if [ ! -f scr/opt_water_nstep.F10 ]; then
  echo "the first run left no dictionary file"; cat first.txt; exit 1
fi
cp scr/opt_water_nstep.F10 scr/opt_water_restart.F10
# The next predicted coordinates: the last table of all atoms (angstrom) of the first run.
atoms=$(awk '/COORDINATES OF ALL ATOMS ARE/ {n = 0; delete a; next}
             /^ [A-Z]+ +[0-9]+\.[0-9] / {a[++n] = $0}
             END {for (i = 1; i <= n; i++) print a[i]}' first.txt)
if [ "$(printf '%s\n' "$atoms" | wc -l)" -ne 3 ]; then
  echo "no final coordinates in the first run"; cat first.txt; exit 1
fi
{
  echo ' $CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE IREST=1 $END'
  echo ' $BASIS GBASIS=STO NGAUSS=3 $END'
  echo ' $SCF NCONV=8 $END'
  echo ' $STATPT RESTAR=.TRUE. NSTEP=20 $END'
  echo ' $DATA'
  echo 'WATER RHF/STO-3G, THE INTERRUPTED SEARCH CONTINUED'
  echo 'C1'
  printf '%s\n' "$atoms" | awk '{printf "%s %s %s %s %s\n", $1, $2, $3, $4, $5}'
  echo ' $END'
} >opt_water_restart.inp
"$root/korvid-run" opt_water_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/opt_water_restart.expect" output.txt opt_water_restart.dat "$status"
rc=$?
[ $rc -ne 0 ] && { cat output.txt; cat stderr.txt; }
exit $rc
