#!/usr/bin/env bash
# trudge_timlim_restart.sh ROOT BUILD CHECKER: runs trudge_water_timlim, whose time limit ends the
# search early, checks that ending, and continues the search without the limit from the last
# $TRUDGE restart data and the $TRURST group the stopped run printed: the second run must reach
# the minimum of the uninterrupted search. Where the limit falls moves with the load of the
# machine (CPU seconds of the same work grow when other processes share the cores): when it falls
# inside the two-electron integrals of an energy's first Fock build, the integral code's own
# check ends the job there (trudge_water_timlim_integrals.expect), with no $TRURST group, and the
# search continues from the last restart data with the deck's own $TRURST.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch trudge-timlim
cp "$decks/trudge_water_timlim.inp" first.inp
KORVID_SCRATCH=$work/scr1 "$root/korvid-run" first.inp 1 >first.txt 2>&1
status=$?
ending=trudge_water_timlim
grep -q '^ *(WHILE COMPUTING 2E- INTEGRALS)' first.txt && ending=trudge_water_timlim_integrals
"$checker" "$decks/$ending.expect" first.txt first.dat $status || { tail -40 first.txt; exit 1; }
# The last restart data block and the $TRURST group printed at the end.
trudge=$(awk '/TRUDGE RESTART DATA AT NSTEP/ {blk = ""; on = 1; next}
              on && /^ \$TRUDGE/ {grab = 1}
              grab {blk = blk $0 "\n"; if ($1 == "$END") {grab = 0; on = 0; last = blk}}
              END {printf "%s", last}' first.txt)
trurst=$(awk '/^ \$TRURST/ {blk = ""; grab = 1}
              grab {blk = blk $0 "\n"; if ($1 == "$END") {grab = 0; last = blk}}
              END {printf "%s", last}' first.txt)
[ $ending = trudge_water_timlim_integrals ] && trurst=$(grep '^ \$TRURST' first.inp)
if [ -z "$trudge" ] || [ -z "$trurst" ]; then echo "no \$TRUDGE or \$TRURST group to restart from"; exit 1; fi
{ grep -v '^ \$SYSTEM\|^ \$TRUDGE\|^ \$TRURST' first.inp | sed '/^ \$DATA/,$d'
  printf '%s\n%s\n' "$trudge" "$trurst"
  sed -n '/^ \$DATA/,$p' first.inp | sed 's/SEARCH STOPPED BY ITS TIME LIMIT/SEARCH CONTINUED/'; } >trudge_timlim_restart.inp
KORVID_SCRATCH=$work/scr2 "$root/korvid-run" trudge_timlim_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/trudge_timlim_restart.expect" output.txt trudge_timlim_restart.dat "$status"
rc=$?
[ $rc -ne 0 ] && { cat trudge_timlim_restart.inp; tail -40 output.txt; cat stderr.txt; }
exit $rc
