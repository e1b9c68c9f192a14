#!/usr/bin/env bash
# grad_h2_gshell_restart.sh ROOT BUILD CHECKER: runs grad_h2_gshell_memory, which stops inside the
# two-electron gradient after writing the one-electron gradient and restart stage 4, hands its
# dictionary file to grad_h2_gshell_restart (IREST=4, room for the derivative arrays) and checks
# the second run against its expect file.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradrestart
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/grad_h2_gshell_memory.inp" 1 >first.txt 2>&1
if ! grep -q "NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT" first.txt || [ ! -f scr/grad_h2_gshell_memory.F10 ]; then
  echo "the first run did not stop in the two-electron gradient with a dictionary file"; cat first.txt; exit 1
fi
cp scr/grad_h2_gshell_memory.F10 scr/grad_h2_gshell_restart.F10
"$root/korvid-run" "$decks/grad_h2_gshell_restart.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/grad_h2_gshell_restart.expect" output.txt grad_h2_gshell_restart.dat "$status"
rc=$?
[ $rc -ne 0 ] && { cat output.txt; cat stderr.txt; }
exit $rc
