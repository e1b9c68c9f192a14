#!/usr/bin/env bash
# run-deck.sh ROOT BUILD CHECKER DECK [NPROC]: runs DECK.inp through korvid-run with the freshly
# built binaries in a scratch directory and checks the run against DECK.expect (DECK.npN.expect
# when NPROC is given and that file exists: a deck whose checks hold on any process count keeps
# one expect file).
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=${5:-1}
. "$root/tests/decks/lib/deck.sh"
deck_scratch deck
name=${deck##*/}
"$root/korvid-run" "$deck.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
expect=$deck.expect
[ $# -ge 5 ] && [ -e "$deck.np$nproc.expect" ] && expect=$deck.np$nproc.expect
"$checker" "$expect" output.txt "$name.dat" "$status"
rc=$?
if [ $rc -ne 0 ]; then
  echo "---- output of $name (exit status $status) ----"
  cat output.txt
  echo "---- standard error ----"
  cat stderr.txt
fi
exit $rc
